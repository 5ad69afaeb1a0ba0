/*
 * Builds the receipt-printer settings card. Administrators get two columns of fields, filled from
 * the saved settings, plus save and test buttons; other roles get only a note. Both get "Open
 * drawer". settings() reads the fields back into a ReceiptPrinterSettings, or loads the saved
 * settings when there are no fields, and save, the test print and the drawer all take their values
 * from it. The test print and the drawer run the printer work off the window's thread; _busy
 * disables the buttons until the coroutine resumes, and a QPointer stops it from touching the card
 * if the card was destroyed while it waited.
 */
#include "ui/reports_settings/receipt_printer_card.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>

#include "documents/counter_printer.h"
#include "documents/receipt_content.h"
#include "platform/counter_hardware.h"
#include "platform/off_thread.h"
#include "rules/stamps.h"
#include "ui/common/icons.h"
#include "ui/common/notice.h"
#include "ui/common/theme.h"

namespace qb {
namespace {

const QColor kLabel(0x4A, 0x55, 0x68);
const QColor kGrey(0x70, 0x80, 0x9A);

// Adds a bold caption and the field below it to the column, and gives the field an object name and
// an accessible name. The caption's parent is the field's parent, so the field must be created
// with one. It returns the field so a member can be set in the same expression.
template <typename Field>
Field* labelled(QVBoxLayout* column, const QString& label, const char* name, Field* field) {
  column->addWidget(makeLabel(label, 12, QFont::Bold, kLabel, field->parentWidget()));
  field->setObjectName(QString::fromLatin1(name));
  field->setAccessibleName(label);
  column->addWidget(field);
  return field;
}

QCheckBox* checkBox(QVBoxLayout* column, QWidget* parent, const QString& label, const char* name) {
  auto* box = new QCheckBox(label, parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setAccessibleName(label);
  column->addWidget(box);
  return box;
}

QPushButton* button(SettingsCard* card, const QString& label, const QString& icon, const char* name,
                    ButtonVariant variant) {
  // Filled buttons get a white icon, outlined ones a green icon, each 18 px.
  auto* pressed = new QPushButton(
      Icons::icon(icon,
                  variant == ButtonVariant::Filled ? QColor(Qt::white) : QColor(0x19, 0xB4, 0x7A),
                  18),
      label, card);
  pressed->setObjectName(QString::fromLatin1(name));
  pressed->setAccessibleName(label);
  Theme::setButtonVariant(pressed, variant);
  return pressed;
}

// A sale of one line that shows how the printer lays out a receipt.
Json testSale() {
  // One item of quantity 1 at 1.0, paid in full in cash with no balance due, stamped with the
  // current UTC time.
  Json entry = Json::object();
  entry["invoice_number"] = "TEST";
  entry["customer_name"] = "Walk-in customer";
  entry["created_at"] = rules::storedStamp(QDateTime::currentDateTimeUtc()).toStdString();
  entry["order_discount_percent"] = 0.0;
  entry["total"] = 1.0;
  entry["items"] = Json::array({Json{{"product_name", "Test receipt"},
                                     {"quantity", 1},
                                     {"unit_price", 1.0},
                                     {"discount_percent", 0.0},
                                     {"line_total", 1.0}}});
  entry["amount_paid"] = 1.0;
  entry["balance_due"] = 0.0;
  entry["payments"] = Json::array({Json{{"payment_method", "cash"}, {"amount", 1.0}}});
  return entry;
}

// The exception's what() text, read as UTF-8, becomes the message shown to the user.
QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

}  // namespace

// Only the exact role string "administrator" makes the card editable.
ReceiptPrinterCard::ReceiptPrinterCard(const QString& role, QString businessName, QString userName,
                                       QWidget* parent)
    : SettingsCard(QStringLiteral("Receipt printer"), QStringLiteral("print"), parent),
      _businessName(std::move(businessName)),
      _userName(std::move(userName)),
      _editable(role == QLatin1String("administrator")) {
  setObjectName(QStringLiteral("receiptPrinterCard"));
  if (_editable) {
    // The printer and how it prints on the left, what every receipt says on the right.
    auto* columns = new QHBoxLayout();
    columns->setSpacing(24);
    auto* device = new QVBoxLayout();
    auto* text = new QVBoxLayout();
    columns->addLayout(device, 1);
    columns->addLayout(text, 1);
    rows()->addLayout(columns);
    _printer = labelled(device, QStringLiteral("Printer"), "receiptPrinter", new QComboBox(this));
    // The default printer's item carries an empty string as data, so an empty saved name selects
    // it.
    _printer->addItem(QStringLiteral("System default printer"), QString());
    // Each installed printer carries its own name as data, which is what _fill matches and
    // settings() reads back.
    for (const QString& name : QPrinterInfo::availablePrinterNames()) _printer->addItem(name, name);
    _paper = labelled(device, QStringLiteral("Paper"), "receiptPaper", new QComboBox(this));
    // The paper, way and parity combos hold no data. _fill and settings() cast their indexes to
    // and from the enums, so the item order must follow the enum values.
    _paper->addItem(QStringLiteral("A4"));
    _paper->addItem(QStringLiteral("80 mm roll"));
    _paper->addItem(QStringLiteral("58 mm roll"));
    _way = labelled(device, QStringLiteral("Way"), "receiptWay", new QComboBox(this));
    _way->addItem(QStringLiteral("Printer driver"));
    _way->addItem(QStringLiteral("ESC/POS commands"));
    _serialPort = labelled(device, QStringLiteral("Serial port (ESC/POS, instead of the printer)"),
                           "receiptSerialPort", new QLineEdit(this));
    _serialPort->setPlaceholderText(QStringLiteral("COM3"));
    _serialBaud =
        labelled(device, QStringLiteral("Serial speed"), "receiptSerialBaud", new QComboBox(this));
    // Each speed item carries the baud number as data, for findData in _fill and toInt in
    // settings().
    for (const int baud : SerialLine::bauds()) {
      _serialBaud->addItem(QStringLiteral("%1 baud").arg(baud), baud);
    }
    _serialParity = labelled(device, QStringLiteral("Serial parity"), "receiptSerialParity",
                             new QComboBox(this));
    _serialParity->addItem(QStringLiteral("None"));
    _serialParity->addItem(QStringLiteral("Even"));
    _serialParity->addItem(QStringLiteral("Odd"));
    _printAfterSale = checkBox(device, this, QStringLiteral("Print automatically after each sale"),
                               "printAfterSale");
    _copies = labelled(device, QStringLiteral("Copies"), "receiptCopies", new QSpinBox(this));
    // Between 1 and 5 copies.
    _copies->setRange(1, 5);
    _openDrawerOnCash =
        checkBox(device, this, QStringLiteral("Open the drawer on cash sales"), "openDrawerOnCash");
    _shopName = labelled(text, QStringLiteral("Shop name on receipts"), "receiptShopName",
                         new QLineEdit(this));
    // The placeholder shows the business name, which is what an empty shop name leaves in its
    // place.
    _shopName->setPlaceholderText(_businessName);
    _address = labelled(text, QStringLiteral("Address"), "receiptAddress", new QLineEdit(this));
    _phone = labelled(text, QStringLiteral("Phone"), "receiptPhone", new QLineEdit(this));
    _taxNumber =
        labelled(text, QStringLiteral("Tax number"), "receiptTaxNumber", new QLineEdit(this));
    _footer = labelled(text, QStringLiteral("Footer line 1"), "receiptFooter", new QLineEdit(this));
    _footer2 =
        labelled(text, QStringLiteral("Footer line 2"), "receiptFooter2", new QLineEdit(this));
    device->addStretch(1);
    text->addStretch(1);
    // Filled only after every field exists, because _fill writes to all of them.
    _fill(ReceiptPrinterSettings::load());
  } else {
    auto* note = makeLabel(QStringLiteral("Only administrators can change the receipt printer."),
                           14, QFont::Normal, kGrey, this);
    note->setObjectName(QStringLiteral("receiptPrinterNote"));
    note->setWordWrap(true);
    rows()->addWidget(note);
  }

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(10);
  if (_editable) {
    _save = button(this, QStringLiteral("Save printer settings"), QStringLiteral("save"),
                   "saveReceiptPrinter", ButtonVariant::Filled);
    _test = button(this, QStringLiteral("Print test receipt"), QStringLiteral("receipt_long"),
                   "printTestReceipt", ButtonVariant::Outlined);
    buttons->addWidget(_save);
    buttons->addWidget(_test);
    // The lambda starts the coroutine and drops the returned task. The QPointer passed in is what
    // the coroutine checks after it resumes.
    connect(_save, &QPushButton::clicked, this, [this] { save(); });
    connect(_test, &QPushButton::clicked, this, [this] {
      auto run = [](QPointer<ReceiptPrinterCard> self) -> QCoro::Task<void> {
        // self is used before the first suspension, while the clicked card is still alive.
        auto printing = self->printTestReceipt();
        co_await std::move(printing);
      };
      run(QPointer<ReceiptPrinterCard>(this));
    });
  }
  // Built for every role that can see the card, including managers who have no fields.
  _drawer = button(this, QStringLiteral("Open drawer"), QStringLiteral("point_of_sale"),
                   "openDrawer", ButtonVariant::Outlined);
  buttons->addWidget(_drawer);
  buttons->addStretch(1);
  connect(_drawer, &QPushButton::clicked, this, [this] {
    auto run = [](QPointer<ReceiptPrinterCard> self) -> QCoro::Task<void> {
      auto opening = self->openDrawer();
      co_await std::move(opening);
    };
    run(QPointer<ReceiptPrinterCard>(this));
  });
  rows()->addSpacing(4);
  rows()->addLayout(buttons);
  // Managers open the drawer with the settings an administrator saved on this PC.
  setVisible(role == QLatin1String("administrator") || mayOpenDrawer(role));
}

void ReceiptPrinterCard::_fill(const ReceiptPrinterSettings& settings) {
  // An empty saved name finds the default item at index 0.
  const int printer = _printer->findData(settings.printer);
  if (printer >= 0) {
    _printer->setCurrentIndex(printer);
  } else {
    // A printer that is not installed now keeps its place rather than being lost on save.
    _printer->addItem(settings.printer + QStringLiteral(" (not found)"), settings.printer);
    _printer->setCurrentIndex(_printer->count() - 1);
  }
  _paper->setCurrentIndex(static_cast<int>(settings.paper));
  _way->setCurrentIndex(static_cast<int>(settings.way));
  _serialPort->setText(settings.serialPort);
  // findData returns -1 for a speed that is not listed, and max() then falls back to the first
  // item.
  _serialBaud->setCurrentIndex(std::max(0, _serialBaud->findData(settings.serial.baud)));
  _serialParity->setCurrentIndex(static_cast<int>(settings.serial.parity));
  _printAfterSale->setChecked(settings.printAfterSale);
  // QSpinBox clamps a stored count outside 1 to 5 into that range.
  _copies->setValue(settings.copies);
  _openDrawerOnCash->setChecked(settings.openDrawer);
  _shopName->setText(settings.shopName);
  _address->setText(settings.address);
  _phone->setText(settings.phone);
  _taxNumber->setText(settings.taxNumber);
  // Lines beyond the second (kept by an older version or by hand) stay with the second.
  _footer->setText(settings.footer.value(0));
  _footer2->setText(settings.footer.mid(1).join(QLatin1Char(' ')));
}

ReceiptPrinterSettings ReceiptPrinterCard::settings() const {
  // Without edit rights the fields were never created (the pointers stay null), so the saved
  // settings are returned instead.
  if (!_editable) return ReceiptPrinterSettings::load();
  ReceiptPrinterSettings read;
  // The item data is read, not the text, so the " (not found)" suffix is never stored and the
  // default printer is stored as an empty name.
  read.printer = _printer->currentData().toString();
  read.paper = static_cast<ReceiptPrinterSettings::Paper>(_paper->currentIndex());
  read.way = static_cast<ReceiptPrinterSettings::Way>(_way->currentIndex());
  read.serialPort = _serialPort->text().trimmed();
  read.serial.baud = _serialBaud->currentData().toInt();
  read.serial.parity = static_cast<SerialLine::Parity>(_serialParity->currentIndex());
  read.printAfterSale = _printAfterSale->isChecked();
  read.copies = _copies->value();
  read.openDrawer = _openDrawerOnCash->isChecked();
  read.shopName = _shopName->text().trimmed();
  read.address = _address->text().trimmed();
  read.phone = _phone->text().trimmed();
  read.taxNumber = _taxNumber->text().trimmed();
  for (const QLineEdit* line : {_footer, _footer2}) {
    if (!line->text().trimmed().isEmpty()) read.footer << line->text().trimmed();
  }
  return read;
}

void ReceiptPrinterCard::save() {
  if (!_editable) return;
  // Writes what the fields say now, then shows a short notice.
  settings().save();
  Notice::show(this, QStringLiteral("Receipt printer saved."));
}

void ReceiptPrinterCard::_updateEnabled() {
  // _save and _test stay null for non-administrators, so only the existing buttons are toggled.
  for (QPushButton* pressed : {_save, _test, _drawer}) {
    if (pressed) pressed->setEnabled(!_busy);
  }
}

QCoro::Task<void> ReceiptPrinterCard::printTestReceipt() {
  // A second click while busy, or a call from a card without edit rights, does nothing.
  if (_busy || !_editable) co_return;
  // Taken before the first suspension, so the card's destruction during the print can be detected
  // afterwards.
  QPointer<ReceiptPrinterCard> self(this);
  _busy = true;
  _updateEnabled();
  // The current fields are used rather than the saved settings, so changes can be tested before
  // they are saved.
  const ReceiptPrinterSettings chosen = settings();
  const ReceiptContent receipt =
      receiptContent(testSale(), true, _businessName, receiptHeader(chosen), _userName);
  const CounterHardware hardware = counterHardware();
  QString outcome = QStringLiteral("Test receipt sent to the printer.");
  try {
    // Everything the worker needs is captured by value, so the worker does not touch the card or
    // its widgets.
    auto printing = offThread([hardware, receipt, chosen] {
      CounterPrinter(hardware.raw, hardware.prepareDriver).print(receipt, chosen, false);
    });
    co_await std::move(printing);
  } catch (const std::exception& error) {
    outcome = errorText(error);
  }
  // If the card was destroyed while printing, nothing is reset and no notice is shown.
  if (!self) co_return;
  _busy = false;
  _updateEnabled();
  Notice::show(this, outcome);
}

QCoro::Task<void> ReceiptPrinterCard::openDrawer() {
  // No edit check here, so managers can open the drawer too. For them settings() loads the
  // settings saved on this PC.
  if (_busy) co_return;
  QPointer<ReceiptPrinterCard> self(this);
  _busy = true;
  _updateEnabled();
  const ReceiptPrinterSettings chosen = settings();
  const CounterHardware hardware = counterHardware();
  QString failure;
  try {
    auto opening = offThread([hardware, chosen] {
      CounterPrinter(hardware.raw, hardware.prepareDriver).openDrawer(chosen);
    });
    co_await std::move(opening);
  } catch (const std::exception& error) {
    failure = errorText(error);
  }
  if (!self) co_return;
  _busy = false;
  _updateEnabled();
  // A successful opening shows no notice; only a failure is reported.
  if (!failure.isEmpty()) Notice::show(this, failure);
}

}  // namespace qb
