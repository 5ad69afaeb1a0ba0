/*
 * Builds the settings page: intro labels, the update card, the store profile form and team access
 * cards in one switchable box layout, the stock notifications card, and the receipt printer card
 * unless it hides itself. The profile fields are filled once from the store's settings when the
 * page is built. _render runs on each store change and refreshes the save button, the team list
 * and the alert count, but never rewrites the fields. save gathers the fields into JSON, awaits
 * the store, then shows a notice. While a save is running, _saving makes a second click return at
 * once.
 */
#include "ui/reports_settings/settings_page.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>

#include "api/errors.h"
#include "models/coercion.h"
#include "store/stock_store.h"
#include "ui/common/icons.h"
#include "ui/common/notice.h"
#include "ui/common/page_pad.h"
#include "ui/common/theme.h"
#include "ui/reports_settings/access_row.h"
#include "ui/reports_settings/receipt_printer_card.h"
#include "ui/reports_settings/settings_card.h"
#include "ui/reports_settings/team_member_dialog.h"

namespace qb {
namespace {

const QColor kInk(0x14, 0x1B, 0x2D);
const QColor kGrey(0x70, 0x80, 0x9A);

// Absent members give an empty string, so the field starts empty rather than with some text form
// of a missing value.
QString settingText(const Json& settings, const char* key) {
  const Json& value = detail::member(settings, key);
  return detail::present(value) ? detail::textForm(value) : QString();
}

QLineEdit* profileField(SettingsCard* card, const QString& label, const char* name,
                        const QString& text) {
  card->rows()->addWidget(makeLabel(label, 12, QFont::Bold, QColor(0x4A, 0x55, 0x68), card));
  auto* field = new QLineEdit(text, card);
  field->setObjectName(QString::fromLatin1(name));
  field->setAccessibleName(label);
  card->rows()->addWidget(field);
  return field;
}

}  // namespace

SettingsPage::SettingsPage(StockStore* store, QWidget* parent)
    : SettingsPage(store, UpdateCheckOptions::defaults(), parent) {}

SettingsPage::SettingsPage(StockStore* store, UpdateCheckOptions updates, QWidget* parent)
    : QWidget(parent), _store(store) {
  setObjectName(QStringLiteral("page-settings"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* pad = new PagePad(this);
  outer->addWidget(pad);
  QVBoxLayout* column = pad->column();
  column->setSpacing(0);
  QWidget* content = pad->widget();

  column->addWidget(
      makeLabel(QStringLiteral("Workspace settings"), 25, QFont::ExtraBold, kInk, content));
  column->addSpacing(4);
  column->addWidget(
      makeLabel(QStringLiteral("Manage your store, team access and live notifications."), 13,
                QFont::Normal, kGrey, content));
  column->addSpacing(18);
  column->addWidget(new WindowsUpdateCard(std::move(updates), content));
  column->addSpacing(22);

  _cards = new QBoxLayout(QBoxLayout::LeftToRight);
  _cards->setSpacing(16);
  _profile =
      new SettingsCard(QStringLiteral("Store profile"), QStringLiteral("storefront"), content);
  _profile->setObjectName(QStringLiteral("storeProfileCard"));
  const Json& settings = store->settings;
  const Json& company = detail::member(settings, "company_name");
  // Unlike the other fields, the business name falls back to fixed default text when company_name
  // is absent.
  _businessName = profileField(
      _profile, QStringLiteral("Business name"), "businessName",
      detail::present(company) ? detail::textForm(company) : QStringLiteral("Quillbase"));
  _email = profileField(_profile, QStringLiteral("Invoice email"), "invoiceEmail",
                        settingText(settings, "email"));
  _phone = profileField(_profile, QStringLiteral("Phone"), "phone", settingText(settings, "phone"));
  _address = profileField(_profile, QStringLiteral("Address"), "address",
                          settingText(settings, "address"));
  // Created with no text; _render supplies "Save profile" or "Saving...".
  _save = new QPushButton(Icons::icon(QStringLiteral("save"), Qt::white, 18), {}, _profile);
  _save->setObjectName(QStringLiteral("saveProfile"));
  _save->setAccessibleName(QStringLiteral("Save profile"));
  Theme::setButtonVariant(_save, ButtonVariant::Filled);
  _profile->rows()->addSpacing(4);
  _profile->rows()->addWidget(_save, 0, Qt::AlignLeft);
  _profile->rows()->addStretch(1);

  _team = new SettingsCard(QStringLiteral("Team access"), QStringLiteral("admin_panel_settings"),
                           content);
  _team->setObjectName(QStringLiteral("teamAccessCard"));
  // The list, its model and the add button exist only for administrators; _render updates the list
  // only when _teamModel is set.
  if (store->isAdmin()) {
    _teamModel = new TeamModel(this);
    _teamModel->setMembers(store->team);
    _teamList = new QListView(_team);
    _teamList->setObjectName(QStringLiteral("teamList"));
    _teamList->setAccessibleName(QStringLiteral("Team members"));
    _teamList->setModel(_teamModel);
    _teamList->setItemDelegate(new AccessRow(_teamList));
    _teamList->setFrameShape(QFrame::NoFrame);
    _teamList->setSelectionMode(QAbstractItemView::NoSelection);
    // No scrollbar: _render sets the list's height to fit every row.
    _teamList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _teamList->setUniformItemSizes(true);
    _teamList->viewport()->setAutoFillBackground(false);
    _team->rows()->addWidget(_teamList);
    auto* add =
        new QPushButton(Icons::icon(QStringLiteral("person_add"), QColor(0x19, 0xB4, 0x7A), 18),
                        QStringLiteral("Add team member"), _team);
    add->setObjectName(QStringLiteral("addTeamMember"));
    add->setAccessibleName(QStringLiteral("Add team member"));
    Theme::setButtonVariant(add, ButtonVariant::Outlined);
    _team->rows()->addWidget(add, 0, Qt::AlignLeft);
    connect(add, &QPushButton::clicked, this, [this] {
      QPointer<SettingsPage> self(this);
      // Captureless with by-value parameters, so the suspended coroutine keeps its own copies
      // after the click handler returns.
      auto run = [](QPointer<SettingsPage> self, StockStore* store) -> QCoro::Task<void> {
        auto shown = addTeamMemberDialog(self.data(), store);
        co_await std::move(shown);
      };
      run(self, _store);
    });
  } else {
    auto* note = makeLabel(QStringLiteral("Only administrators can manage user accounts."), 14,
                           QFont::Normal, kGrey, _team);
    note->setObjectName(QStringLiteral("teamNote"));
    note->setWordWrap(true);
    _team->rows()->addWidget(note);
  }
  _team->rows()->addStretch(1);
  _cards->addWidget(_profile, 1, Qt::AlignTop);
  _cards->addWidget(_team, 1, Qt::AlignTop);
  column->addLayout(_cards);
  column->addSpacing(16);

  auto* alerts = new SettingsCard(QStringLiteral("Stock notifications"),
                                  QStringLiteral("notifications"), content);
  alerts->setObjectName(QStringLiteral("stockNotificationsCard"));
  _alerts = makeLabel({}, 14, QFont::ExtraBold, kInk, alerts);
  _alerts->setObjectName(QStringLiteral("alertCount"));
  alerts->rows()->addWidget(_alerts);
  auto* note = makeLabel(QStringLiteral("Managers see in-app reminders when stock is at or below "
                                        "10% of capacity. Live inventory refreshes every 20 "
                                        "seconds."),
                         13, QFont::Normal, kGrey, alerts);
  note->setWordWrap(true);
  alerts->rows()->addWidget(note);
  column->addWidget(alerts);

  // This PC's receipt printer and cash drawer: administrators set them up, managers open the
  // drawer; cashiers see nothing of it.
  auto* printer =
      new ReceiptPrinterCard(store->user.role, store->companyName(), store->user.name, content);
  // The card decides from the role whether it is hidden; a hidden card is parented to the content
  // but never added to the column.
  if (!printer->isHidden()) {
    column->addSpacing(16);
    column->addWidget(printer);
  }

  connect(_save, &QPushButton::clicked, this, [this] {
    QPointer<SettingsPage> self(this);
    auto run = [](QPointer<SettingsPage> self) -> QCoro::Task<void> {
      auto saving = self->save();
      co_await std::move(saving);
    };
    run(self);
  });
  // Store changes refresh only what _render touches; edits typed into the profile fields are kept.
  connect(store, &StockStore::changed, this, [this] { _render(); });
  _render();
}

bool SettingsPage::cardsSideBySide() const {
  return _cards->direction() == QBoxLayout::LeftToRight;
}

QCoro::Task<void> SettingsPage::save() {
  // A click while a save is running does nothing.
  if (_saving) co_return;
  _saving = true;
  // Shows "Saving..." and disables the button before the first await.
  _render();
  Json settings = Json::object();
  settings["company_name"] = _businessName->text().toStdString();
  settings["email"] = _email->text().toStdString();
  settings["phone"] = _phone->text().toStdString();
  settings["address"] = _address->text().toStdString();
  // Currency and low-stock percentage are fixed values sent with every save, not read from any
  // field.
  settings["currency"] = "GHS";
  settings["low_stock_percent"] = 10;
  // Taken before the await, so a page destroyed during the save is detected below and left
  // untouched.
  QPointer<SettingsPage> self(this);
  std::optional<QString> failure;
  try {
    auto saving = _store->saveSettings(std::move(settings));
    co_await std::move(saving);
  } catch (const ApiException& error) {
    failure = error.message();
  } catch (const StateError& error) {
    failure = error.toString();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  if (!self) co_return;
  // Without a failure the notice reports success. Either way the button is enabled again by the
  // _render call that follows.
  Notice::show(this, failure.value_or(QStringLiteral("Workspace settings saved.")));
  _saving = false;
  _render();
}

void SettingsPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Strictly above the threshold; at exactly kSideBySideAbove the cards stack.
  _cards->setDirection(width() > kSideBySideAbove ? QBoxLayout::LeftToRight
                                                  : QBoxLayout::TopToBottom);
}

void SettingsPage::_render() {
  _save->setText(_saving ? QStringLiteral("Saving...") : QStringLiteral("Save profile"));
  // Stays disabled for users who cannot manage, even when no save is running.
  _save->setEnabled(!_saving && _store->canManage());
  if (_teamModel) {
    _teamModel->setMembers(_store->team);
    const int rows = _teamModel->rowCount();
    // Each row takes two badge radii plus the gap, so 3 members give 3 × (2 × kBadgeRadius + kGap)
    // and every row shows without scrolling.
    _teamList->setFixedHeight(rows * (2 * AccessRow::kBadgeRadius + AccessRow::kGap));
  }
  // The count is read from the store each time, so it follows every store change.
  _alerts->setText(
      QStringLiteral("%1 products currently trigger an alert.").arg(_store->lowStockCount()));
}

}  // namespace qb
