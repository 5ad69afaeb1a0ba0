/*
 * Lets the user close a day. They pick a date no later than today, see the store's end-of-day
 * figures as receipt lines, type the cash counted, and print a sheet. _load asks the store for the
 * chosen day's figures, guarded by a generation counter. _showFigures rebuilds the lines and error
 * text whenever the figures or the typed cash change, and emits printableChanged so Print can
 * follow canPrint. print blocks repeat presses while the store prints. showEndOfDayDialog places
 * the panel in a form dialog with Close and Print buttons.
 */
#include "ui/reports_settings/end_of_day_panel.h"

#include <QDateEdit>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "api/errors.h"
#include "documents/end_of_day_report.h"
#include "rules/money.h"
#include "rules/typed_number.h"
#include "store/stock_store.h"
#include "ui/common/amount_field.h"
#include "ui/common/notice.h"
#include "ui/common/product_form_dialog.h"
#include "ui/common/receipt_row.h"
#include "ui/reports_settings/panel_card.h"

namespace qb {
namespace {

// API errors show only their message, and state errors get a "Bad state: " prefix. Any other
// exception shows its what() text.
QString failureText(const std::exception& error) {
  if (const auto* api = dynamic_cast<const ApiException*>(&error)) return api->message();
  if (const auto* state = dynamic_cast<const StateError*>(&error)) {
    return QStringLiteral("Bad state: ") + state->message();
  }
  return QString::fromUtf8(error.what());
}

}  // namespace

EndOfDayPanel::EndOfDayPanel(StockStore* store, QWidget* parent) : QWidget(parent), _store(store) {
  setObjectName(QStringLiteral("endOfDayPanel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  const QColor grey(0x70, 0x80, 0x9A);
  column->addWidget(makeLabel(QStringLiteral("Day"), 12, QFont::Bold, grey, this));
  _date = new QDateEdit(store->localToday(), this);
  _date->setObjectName(QStringLiteral("endOfDayDate"));
  _date->setAccessibleName(QStringLiteral("Day"));
  _date->setCalendarPopup(true);
  _date->setDisplayFormat(QStringLiteral("ddd d MMM yyyy"));
  // The latest day is fixed at construction, so a panel left open past midnight still stops at
  // that day.
  _date->setMaximumDate(store->localToday());
  column->addWidget(_date);

  _lines = new QWidget(this);
  _linesLayout = new QVBoxLayout(_lines);
  _linesLayout->setContentsMargins(0, 6, 0, 6);
  _linesLayout->setSpacing(6);
  column->addWidget(_lines);

  column->addWidget(
      makeLabel(QStringLiteral("Cash counted in the drawer"), 12, QFont::Bold, grey, this));
  _counted = new AmountField(this);
  _counted->setObjectName(QStringLiteral("countedCash"));
  _counted->setAccessibleName(QStringLiteral("Cash counted in the drawer"));
  column->addWidget(_counted);

  _error = makeLabel({}, 12, QFont::Normal, QColor(0xC6, 0x28, 0x28), this);
  _error->setObjectName(QStringLiteral("endOfDayError"));
  _error->setWordWrap(true);
  _error->hide();
  column->addWidget(_error);
  column->addStretch(1);

  // Changing the day fetches new figures. Typing only redraws the lines against the counted cash.
  connect(_date, &QDateEdit::dateChanged, this, [this] { _load(); });
  connect(_counted, &QLineEdit::textChanged, this, [this] { _showFigures(); });
  _load();
}

QDate EndOfDayPanel::day() const { return _date->date(); }
void EndOfDayPanel::setDay(QDate day) { _date->setDate(day); }
QString EndOfDayPanel::errorText() const { return _error->text(); }

namespace {

// The counted cash as people type it ("60,50", "1,250.00"), in minor units; none when it is
// not an amount at all ("." or "1.2.3"), which must never count as an empty drawer.
std::optional<std::int64_t> typedMinorUnits(const QString& text) {
  const std::optional<double> value = rules::readTypedNumber(text);
  // Negative amounts and amounts above kMaxAmount count as not an amount.
  if (!value || *value < 0 || *value > rules::kMaxAmount) return std::nullopt;
  return rules::roundedMinorUnits(*value);
}

}  // namespace

std::optional<std::int64_t> EndOfDayPanel::countedCash() const {
  // Empty text also gives none; countedValid tells empty apart from invalid.
  return typedMinorUnits(_counted->text().trimmed());
}

bool EndOfDayPanel::countedValid() const {
  const QString text = _counted->text().trimmed();
  // Empty text is valid (nothing counted yet), but text that isn't an amount blocks printing.
  return text.isEmpty() || typedMinorUnits(text).has_value();
}

bool EndOfDayPanel::canPrint() const {
  // Printing needs loaded figures, a valid or empty count, and no print already running.
  return _figures.has_value() && countedValid() && !_printing;
}

void EndOfDayPanel::_load() {
  const int generation = ++_generation;
  // Old figures are cleared at once, so the lines vanish and Print is disabled while the new day
  // loads.
  _figures.reset();
  _loadFailure.reset();
  _showFigures();
  QPointer<EndOfDayPanel> self(this);
  auto run = [](QPointer<EndOfDayPanel> self, StockStore* store, QDate day,
                int generation) -> QCoro::Task<void> {
    std::optional<QString> failure;
    std::optional<EndOfDay> figures;
    try {
      auto asked = store->endOfDay(day);
      figures = co_await std::move(asked);
    } catch (const std::exception& error) {
      failure = failureText(error);
    }
    // Results for a destroyed panel, or for a day that has since changed, are dropped.
    if (!self || self->_generation != generation) co_return;
    self->_figures = figures;
    self->_loadFailure = failure;
    self->_showFigures();
    emit self->loaded();
  };
  run(self, _store, _date->date(), generation);
}

void EndOfDayPanel::_showFigures() {
  // Every old line is removed, deleting both the row widget and its layout item.
  while (QLayoutItem* item = _linesLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // A load failure takes precedence over the message about the typed cash.
  std::optional<QString> problem = _loadFailure;
  if (!problem && !countedValid()) {
    problem = QStringLiteral("Enter the cash counted as an amount, such as 250.00.");
  }
  _error->setText(problem.value_or(QString()));
  _error->setVisible(problem.has_value());
  // This is emitted before the early return, so Print updates even when there are no figures.
  emit printableChanged();
  if (!_figures) return;
  // The lines get the counted cash, or none when the field is empty or invalid.
  for (const EndOfDayLine& line : endOfDayLines(*_figures, countedCash())) {
    QWidget* row = receiptRow(line.label, line.value, line.bold, _lines);
    row->setObjectName(QStringLiteral("endOfDayLine"));
    _linesLayout->addWidget(row);
  }
}

QCoro::Task<bool> EndOfDayPanel::print() {
  // One sheet per press: a press while the dialog of the last one is open does nothing.
  if (!canPrint()) co_return false;
  QPointer<EndOfDayPanel> self(this);
  const QDate date = _date->date();
  // The sheet is built before _printing is set, from the figures and count as they are at the
  // press.
  std::shared_ptr<QTextDocument> sheet =
      endOfDayDocument(*_figures, date, _store->companyName(), countedCash());
  // Setting _printing makes canPrint false, and the signal disables Print for the rest of the run.
  _printing = true;
  emit printableChanged();
  bool printed = false;
  std::exception_ptr failure;
  try {
    auto printing = _store->printDocument(std::move(sheet), endOfDayTitle(date));
    printed = co_await std::move(printing);
  } catch (...) {
    failure = std::current_exception();
  }
  // The panel may be destroyed while the print dialog is open, so it is touched only through the
  // QPointer.
  if (self) {
    self->_printing = false;
    emit self->printableChanged();
  }
  if (failure) std::rethrow_exception(failure);
  co_return printed;
}

QCoro::Task<void> showEndOfDayDialog(QWidget* context, StockStore* store) {
  QPointer<QWidget> owner(context);
  // The builder creates the whole dialog. The panel is reparented as the dialog body, and the
  // buttons follow its printableChanged signal.
  DialogBuilder build = [store]() {
    auto* frame = new ProductFormDialog(QStringLiteral("Close the day"));
    frame->setObjectName(QStringLiteral("endOfDayDialog"));
    frame->setLeadingIcon(QStringLiteral("point_of_sale"));
    auto* panel = new EndOfDayPanel(store);
    frame->setBody(panel);
    QPushButton* close = frame->addButton(QStringLiteral("Close"), ButtonVariant::Tonal);
    close->setObjectName(QStringLiteral("endOfDayClose"));
    QPushButton* print = frame->addButton(QStringLiteral("Print"), ButtonVariant::Filled);
    print->setObjectName(QStringLiteral("endOfDayPrint"));
    QObject::connect(close, &QPushButton::clicked, frame, [frame] { frame->dismiss(); });
    print->setEnabled(panel->canPrint());
    QObject::connect(panel, &EndOfDayPanel::printableChanged, print,
                     [panel, print] { print->setEnabled(panel->canPrint()); });
    QPointer<EndOfDayPanel> guarded(panel);
    // The QPointer keeps a press from reaching a panel that has already been deleted.
    QObject::connect(print, &QPushButton::clicked, frame, [guarded] {
      auto run = [](QPointer<EndOfDayPanel> panel) -> QCoro::Task<void> {
        try {
          auto printing = panel->print();
          const bool printed = co_await std::move(printing);
          // A false result with no error on the panel is taken as printing being unavailable.
          if (!printed && panel && panel->errorText().isEmpty()) {
            Notice::show(panel, QStringLiteral("Printing is unavailable on this device."));
          }
        } catch (const std::exception& error) {
          if (panel) Notice::show(panel, failureText(error));
        }
      };
      if (guarded) run(guarded);
    });
    return frame;
  };
  // If the calling widget is gone before the dialog opens, nothing is shown.
  if (!owner) co_return;
  auto shown = showAppFormDialogValue(owner.data(), std::move(build));
  co_await std::move(shown);
}

}  // namespace qb
