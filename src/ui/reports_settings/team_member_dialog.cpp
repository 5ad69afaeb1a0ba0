/*
 * Builds a dialog that adds a team member in one of two modes, fixed once from whether the store's
 * client is a LocalBusinessApi: a local staff login (name, password, email, role) or an online
 * invitation (email, role). The constructor lays out a form view and a link view in one body and
 * wires Close, Create and Copy link. submit() sends the request, and _render() derives each
 * widget's visibility, text and enabled state from _busy, _link and the error text. A local create
 * closes the dialog with true, while a successful invitation swaps the form for the link and keeps
 * the dialog open.
 */
#include "ui/reports_settings/team_member_dialog.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "api/errors.h"
#include "local_business/local_business_api.h"
#include "models/coercion.h"
#include "store/stock_store.h"
#include "ui/reports_settings/panel_card.h"

namespace qb {
namespace {

constexpr int kBodyWidth = 420;

// Puts a bold caption above a new line edit in `column`; the caption doubles as the field's
// accessible name, and the object name lets the field be found by name.
QLineEdit* labelledField(QVBoxLayout* column, QWidget* parent, const QString& label,
                         const char* name) {
  column->addWidget(makeLabel(label, 12, QFont::Bold, QColor(0x4A, 0x55, 0x68), parent));
  auto* field = new QLineEdit(parent);
  field->setObjectName(QString::fromLatin1(name));
  field->setAccessibleName(label);
  column->addWidget(field);
  return field;
}

}  // namespace

TeamMemberDialog::TeamMemberDialog(StockStore* store, QWidget* parent)
    : ProductFormDialog({}, parent),
      _store(store),
      _local(dynamic_cast<LocalBusinessApi*>(store->client) != nullptr) {
  setObjectName(QStringLiteral("teamMemberDialog"));
  setTitle(_local ? QStringLiteral("Create local staff login")
                  : QStringLiteral("Invite team member"));
  setLeadingIcon(QStringLiteral("person_add"));

  auto* body = new QWidget;
  body->setFixedWidth(kBodyWidth);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  _form = new QWidget(body);
  auto* form = new QVBoxLayout(_form);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(6);
  // Name and password fields exist only in local mode; otherwise _name and _password stay null,
  // and submit reads them only when _local is true.
  if (_local) {
    _name = labelledField(form, _form, QStringLiteral("Staff name"), "staffName");
    _password =
        labelledField(form, _form, QStringLiteral("Password (12–72 characters)"), "staffPassword");
    _password->setEchoMode(QLineEdit::Password);
    _password->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
  }
  _email = labelledField(form, _form, QStringLiteral("Email address"), "staffEmail");
  form->addWidget(
      makeLabel(QStringLiteral("Role"), 12, QFont::Bold, QColor(0x4A, 0x55, 0x68), _form));
  _role = new QComboBox(_form);
  _role->setObjectName(QStringLiteral("staffRole"));
  _role->setAccessibleName(QStringLiteral("Role"));
  // The role is sent as the combo's visible text, so these strings are the exact values the
  // request carries.
  _role->addItems(
      {QStringLiteral("cashier"), QStringLiteral("manager"), QStringLiteral("administrator")});
  form->addWidget(_role);
  _error = makeLabel({}, 12, QFont::Normal, QColor(0xC6, 0x28, 0x28), _form);
  _error->setObjectName(QStringLiteral("memberError"));
  _error->setWordWrap(true);
  form->addWidget(_error);
  column->addWidget(_form);

  // Hidden until an invitation link arrives; _render shows either this view or _form, never both.
  _linkView = new QWidget(body);
  auto* linkColumn = new QVBoxLayout(_linkView);
  linkColumn->setContentsMargins(0, 0, 0, 0);
  linkColumn->addWidget(
      makeLabel(QStringLiteral("Share this invitation link with your team member:"), 13,
                QFont::Normal, QColor(0x14, 0x1B, 0x2D), _linkView));
  _linkLabel = makeLabel({}, 13, QFont::Bold, QColor(0x0D, 0x8F, 0x5F), _linkView);
  _linkLabel->setObjectName(QStringLiteral("invitationLink"));
  _linkLabel->setWordWrap(true);
  _linkLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  linkColumn->addWidget(_linkLabel);
  column->addWidget(_linkView);
  column->addStretch(1);
  setBody(body);

  _close = addButton(QStringLiteral("Close"), ButtonVariant::Tonal);
  _close->setObjectName(QStringLiteral("memberClose"));
  // Created with no text because _render sets it from the mode and the busy state.
  _create = addButton({}, ButtonVariant::Filled);
  _create->setObjectName(QStringLiteral("memberCreate"));
  _copy = addButton(QStringLiteral("Copy link"), ButtonVariant::Filled);
  _copy->setObjectName(QStringLiteral("memberCopyLink"));
  // Escape presses "Close", which is disabled while the request runs: the dialog stays until
  // the answer (and the invitation link) is in.
  setCancelButton(_close);
  connect(_close, &QPushButton::clicked, this, [this] { dismiss(); });
  connect(_create, &QPushButton::clicked, this, [this] {
    QPointer<TeamMemberDialog> self(this);
    // The QPointer is passed by value so the coroutine frame keeps its own copy; the task is
    // started and not awaited, so the click handler returns at once.
    auto run = [](QPointer<TeamMemberDialog> self) -> QCoro::Task<void> {
      auto submitting = self->submit();
      co_await std::move(submitting);
    };
    run(self);
  });
  connect(_copy, &QPushButton::clicked, this,
          [this] { QGuiApplication::clipboard()->setText(_link); });
  _render();
}

QString TeamMemberDialog::errorText() const { return _error->text(); }

QCoro::Task<void> TeamMemberDialog::submit() {
  // Does nothing while a request runs, without a client, or once a link exists, so a second press
  // or a press after success sends no further request.
  if (_busy || _store->client == nullptr || !_link.isEmpty()) co_return;
  _busy = true;
  _error->clear();
  _render();
  // Taken before the first co_await: the dialog may be deleted while waiting, which turns self
  // null, and the store pointer is copied so the request does not go through `this`.
  QPointer<TeamMemberDialog> self(this);
  StockStore* store = _store;
  std::optional<QString> failure;
  bool created = false;
  try {
    if (_local) {
      Json member = Json::object();
      member["name"] = _name->text().toStdString();
      member["email"] = _email->text().toStdString();
      member["password"] = _password->text().toStdString();
      member["role"] = _role->currentText().toStdString();
      auto creating = store->createTeamMember(std::move(member));
      co_await std::move(creating);
      created = true;
    } else {
      Json body = Json::object();
      // Only the invitation email is trimmed; local mode sends every field exactly as typed.
      body["email"] = _email->text().trimmed().toStdString();
      body["role"] = _role->currentText().toStdString();
      auto inviting = store->client->invite(std::move(body));
      const Json answer = co_await std::move(inviting);
      if (self) self->_link = detail::textForm(detail::member(answer, "invitation_url"));
    }
  } catch (const ApiException& error) {
    // Each failure kind becomes the red error text; the specific exception types are caught before
    // the std::exception fallback.
    failure = error.message();
  } catch (const StateError& error) {
    failure = error.toString();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  // If the dialog was destroyed during the request, no member may be touched, so the coroutine
  // ends here.
  if (!self) co_return;
  if (failure) _error->setText(*failure);
  _busy = false;
  _render();
  // Only a local create closes the dialog; an invitation stays open with the link view, and any
  // failure leaves the dialog open with its error shown.
  if (created) finishWith(true);
}

void TeamMemberDialog::_render() {
  const bool linked = !_link.isEmpty();
  _form->setVisible(!linked);
  _linkView->setVisible(linked);
  _linkLabel->setText(_link);
  // The error label shows only when it has text, so the clear() in submit also hides it.
  _error->setVisible(!_error->text().isEmpty());
  _role->setEnabled(!_busy);
  _close->setEnabled(!_busy);
  _create->setVisible(!linked);
  _create->setText(_busy    ? QStringLiteral("Creating…")
                   : _local ? QStringLiteral("Create staff login")
                            : QStringLiteral("Create invitation"));
  // Create stays disabled without a client, matching the early return in submit.
  _create->setEnabled(!_busy && _store->client != nullptr);
  _copy->setVisible(linked);
}

QCoro::Task<void> addTeamMemberDialog(QWidget* context, StockStore* store) {
  DialogBuilder build = [store]() -> ProductFormDialog* { return new TeamMemberDialog(store); };
  // Not dismissed by a click beside it: a request may be running.
  auto shown = showAppFormDialogValue(context, std::move(build), false);
  co_await std::move(shown);
}

}  // namespace qb
