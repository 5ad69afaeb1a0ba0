/*
 * Runs the desktop window's entry flow. When first shown it opens the local business repository,
 * then offers creating a business or signing in to it. A stacked layout switches between the entry
 * card, an online workspace made on first use, the signed-in shell and a backup or restore page.
 * view() derives which is current from _backupPage, _onlineMode and _store, in that priority, and
 * showCurrentView() applies it, refreshes the card and emits stateChanged. Long work runs as QCoro
 * coroutines that hold a QPointer to the window, stop after any await if it is gone, and set
 * _busy, which disables the card and makes a close wait. Signing in adopts a StockStore and builds
 * an AppShell over it; signing out, a restore or closing releases them, and release() tears down
 * store, client and repository once.
 */
#include "ui/shell/desktop_entry.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "api/errors.h"
#include "local_business/local_business_api.h"
#include "local_business/repository.h"
#include "models/display_text.h"
#include "platform/print_service.h"
#include "store/stock_store.h"
#include "ui/backup/backup_recovery_page.h"
#include "ui/backup/restore_local_page.h"
#include "ui/common/brand_mark.h"
#include "ui/common/delete_soon.h"
#include "ui/common/elided_label.h"
#include "ui/common/keyboard.h"
#include "ui/common/notice.h"
#include "ui/common/secret_field.h"
#include "ui/common/status_message.h"
#include "ui/common/theme.h"
#include "ui/shell/app_shell.h"

namespace qb {

namespace {

// One entry-form field. The key names the QLineEdit in _fields and _fieldRows and forms its object
// name field_<key>; the label is both the visible text and the accessible name.
struct FieldSpec {
  const char* key;
  const char* label;
  bool hidden;      // a password field
  bool createOnly;  // shown only on the creation form
};

// In the order the form shows them.
constexpr FieldSpec kFormFields[] = {
    {"name", "Business name", false, true},
    {"admin_name", "Your full name", false, true},
    {"phone", "Business phone", false, true},
    {"email", "Email address", false, false},
    {"password", "Password (12–72 characters)", true, false},
    {"confirm", "Re-enter password", true, true},
};

// The text is shown literally, never as rich text, and wraps, so a long business name or note
// grows the card downwards instead of widening it.
QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// The #RRGGBB form without alpha, which the style sheets below embed through arg().
QString colorName(const QColor& color) { return color.name(QColor::HexRgb); }

// Shared by both failure paths of open(): the repository not opening, and its document failing to
// load afterwards.
QString openFailure(const std::exception& error) {
  return QStringLiteral("Could not open local storage: ") + errorText(error);
}

}  // namespace

// The keys enter() copies into the creation request. Each is one of kFormFields' keys, so every
// lookup finds a built field; the order on screen comes from kFormFields, not from this list.
const QStringList& DesktopEntry::fieldKeys() {
  static const QStringList keys{"name", "admin_name", "email", "phone", "password", "confirm"};
  return keys;
}

// Uses default options; the other constructor then fills in the missing print service.
DesktopEntry::DesktopEntry(QWidget* parent) : DesktopEntry(Options{}, parent) {}

DesktopEntry::DesktopEntry(Options options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
  setObjectName(QStringLiteral("desktopEntry"));
  setWindowTitle(QStringLiteral("Quillbase"));
  setAutoFillBackground(true);
  QPalette background = palette();
  background.setColor(QPalette::Window, QColor(Theme::kPageBackground));
  setPalette(background);

  // With no injected print service, printing asks through a Qt print dialog over the top-level
  // window. The QPointer lets the callback outlive this widget, in which case the dialog has no
  // parent.
  if (!_options.printService) {
    QPointer<DesktopEntry> window(this);
    _options.printService = std::make_shared<DocumentPrintService>([window](QPrinter& printer) {
      QPrintDialog dialog(&printer, window ? window->window() : nullptr);
      return dialog.exec() == QDialog::Accepted;
    });
  }

  // The entry, online and signed-in views are added in that order and stay. A backup page is added
  // later, and removed again, by showBackupPage and closeBackupPage.
  _views = new QStackedLayout(this);
  _views->setContentsMargins(0, 0, 0, 0);
  _entryView = buildEntryView();
  _onlineView = buildOnlineView();
  // An empty column until buildSignedInView adds the AppShell to it.
  _signedInView = new QWidget(this);
  _signedInView->setObjectName(QStringLiteral("signedInView"));
  auto* signedInLayout = new QVBoxLayout(_signedInView);
  signedInLayout->setContentsMargins(0, 0, 0, 0);
  signedInLayout->setSpacing(0);
  _views->addWidget(_entryView);
  _views->addWidget(_onlineView);
  _views->addWidget(_signedInView);
  // _repository is still null here, so the card shows only its title, subtitle and online button
  // until open() has a repository.
  updateEntryView();
}

// release(true) skips clearing the field texts, since the fields are destroyed with the window
// anyway.
DesktopEntry::~DesktopEntry() { release(true); }

// Builds every control of the card once. Which of them show, and whether they are enabled, is
// decided later by updateEntryView from _repository, _creating, _business and _busy.
QWidget* DesktopEntry::buildEntryView() {
  const ThemeColors& c = Theme::colors();
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("entryView"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Not a Tab stop of its own: focusing a control scrolls it into view.
  scroll->setFocusPolicy(Qt::NoFocus);

  auto* page = new QWidget(scroll);
  page->setObjectName(QStringLiteral("entryPage"));
  page->setStyleSheet(QStringLiteral("#entryPage { background: %1; }")
                          .arg(colorName(QColor(Theme::kPageBackground))));
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(24, 32, 24, 32);
  auto* row = new QHBoxLayout;
  // Equal stretches above and below centre the card vertically when the window is taller than the
  // card.
  pageLayout->addStretch(1);
  pageLayout->addLayout(row);
  pageLayout->addStretch(1);

  auto* card = new QFrame(page);
  card->setObjectName(QStringLiteral("entryCard"));
  card->setMaximumWidth(520);
  card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  card->setStyleSheet(QStringLiteral("#entryCard { background: %1; border: 1px solid %2; "
                                     "border-radius: 16px; }")
                          .arg(colorName(c.surface), colorName(c.outlineVariant)));
  // The card takes the width up to its maximum; the margins share what is left.
  row->addStretch(1);
  row->addWidget(card, 100);
  row->addStretch(1);

  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(32, 32, 32, 28);
  layout->setSpacing(0);

  auto* mark = new BrandMark(56, QString::fromLatin1(BrandMark::kMark), card);
  mark->setObjectName(QStringLiteral("entryBrandMark"));
  layout->addWidget(mark, 0, Qt::AlignLeft);
  layout->addSpacing(20);

  // The business name is typed by the user: two lines at most, cut with "…".
  _title = new ElidedLabel(card);
  _title->setMaximumLines(2);
  _title->setObjectName(QStringLiteral("entryTitle"));
  _title->setFont(Theme::font(Theme::kTitleLargeSize + 2, QFont::Bold));
  layout->addWidget(_title);
  layout->addSpacing(8);

  auto* subtitle = plainLabel(
      QStringLiteral("Run your business on this PC, including sales, without internet."), card);
  subtitle->setObjectName(QStringLiteral("entrySubtitle"));
  subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(colorName(c.onSurfaceVariant)));
  layout->addWidget(subtitle);
  layout->addSpacing(16);

  // Range 0..0 makes the bar indeterminate; updateEntryView shows it only while _busy.
  _progress = new QProgressBar(card);
  _progress->setObjectName(QStringLiteral("entryProgress"));
  _progress->setRange(0, 0);
  _progress->setTextVisible(false);
  layout->addWidget(_progress);

  // updateEntryView puts _error here first and _notice only when there is no error.
  _status = new StatusMessage(card);
  _status->setObjectName(QStringLiteral("entryStatus"));
  layout->addWidget(_status);
  layout->addSpacing(12);

  _createButton = new QPushButton(QStringLiteral("Create a local business"), card);
  _createButton->setObjectName(QStringLiteral("createBusinessButton"));
  Theme::setButtonVariant(_createButton, ButtonVariant::Filled);
  // setCreating ignores the click while busy, and every button is disabled then anyway.
  connect(_createButton, &QPushButton::clicked, this, [this] { setCreating(true); });
  layout->addWidget(_createButton);

  _form = new QWidget(card);
  _form->setObjectName(QStringLiteral("entryForm"));
  auto* formLayout = new QVBoxLayout(_form);
  formLayout->setContentsMargins(0, 0, 0, 0);
  formLayout->setSpacing(12);
  // Each field gets its own labelled row. The rows are kept so that updateEntryView can hide the
  // create-only ones on the sign-in form, and setBuddy ties each label to its field.
  for (const FieldSpec& formField : kFormFields) {
    const QString key = QString::fromLatin1(formField.key);
    auto* fieldRow = new QWidget(_form);
    auto* fieldLayout = new QVBoxLayout(fieldRow);
    fieldLayout->setContentsMargins(0, 0, 0, 0);
    fieldLayout->setSpacing(4);
    auto* label = plainLabel(QString::fromUtf8(formField.label), fieldRow);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: bold;")
                             .arg(colorName(c.onSurfaceVariant)));
    auto* field = new QLineEdit(fieldRow);
    field->setObjectName(QStringLiteral("field_") + key);
    field->setAccessibleName(QString::fromUtf8(formField.label));
    label->setBuddy(field);
    if (formField.hidden) {
      field->setEchoMode(QLineEdit::Password);
      field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    }
    if (key == QLatin1String("email")) field->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    fieldLayout->addWidget(label);
    fieldLayout->addWidget(field);
    formLayout->addWidget(fieldRow);
    // Both maps are keyed by the spec key; enter, focusEntry and fieldForError look fields up by
    // these names.
    _fields[key] = field;
    _fieldRows[key] = fieldRow;
  }
  formLayout->addSpacing(4);
  _submit = new QPushButton(_form);
  _submit->setObjectName(QStringLiteral("submitButton"));
  Theme::setButtonVariant(_submit, ButtonVariant::Filled);
  // startEnter ignores the press while busy, off the entry view, or while the form is hidden.
  connect(_submit, &QPushButton::clicked, this, &DesktopEntry::startEnter);
  formLayout->addWidget(_submit);
  // Enter in any field of the form submits it.
  setDefaultButton(_form, _submit);
  layout->addWidget(_form);

  _cancel = new QPushButton(QStringLiteral("Cancel"), card);
  _cancel->setObjectName(QStringLiteral("cancelButton"));
  Theme::setButtonVariant(_cancel, ButtonVariant::Text);
  // Leaving creation also clears messages and moves the focus, through setCreating.
  connect(_cancel, &QPushButton::clicked, this, [this] { setCreating(false); });
  layout->addSpacing(4);
  layout->addWidget(_cancel);

  layout->addSpacing(20);
  auto* divider = new QFrame(card);
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet(QStringLiteral("color: %1; background: %1; max-height: 1px; border: none;")
                             .arg(colorName(c.outlineVariant)));
  layout->addWidget(divider);
  layout->addSpacing(20);

  _onlineButton = new QPushButton(QStringLiteral("Open online workspace"), card);
  _onlineButton->setObjectName(QStringLiteral("openOnlineButton"));
  Theme::setButtonVariant(_onlineButton, ButtonVariant::Outlined);
  // The online workspace itself is built only on this first request, in setOnlineMode.
  connect(_onlineButton, &QPushButton::clicked, this, [this] { setOnlineMode(true); });
  layout->addWidget(_onlineButton);
  layout->addSpacing(8);
  _onlineNote = plainLabel(QStringLiteral("Online workspaces are separate. Local inventory and "
                                          "sales are not uploaded by this button."),
                           card);
  _onlineNote->setObjectName(QStringLiteral("onlineNote"));
  _onlineNote->setStyleSheet(
      QStringLiteral("color: %1; font-size: 12px;").arg(colorName(c.onSurfaceVariant)));
  layout->addWidget(_onlineNote);

  _restoreButton = new QPushButton(QStringLiteral("Restore a business backup"), card);
  _restoreButton->setObjectName(QStringLiteral("restoreBackupButton"));
  Theme::setButtonVariant(_restoreButton, ButtonVariant::Text);
  // The restore page is refused without an open repository and client, so the button only acts
  // once open() has succeeded.
  connect(_restoreButton, &QPushButton::clicked, this, &DesktopEntry::openRestore);
  layout->addSpacing(12);
  layout->addWidget(_restoreButton, 0, Qt::AlignLeft);

  scroll->setWidget(page);
  return scroll;
}

// Starts as an empty column holding only the way-back button; setOnlineMode adds the online
// workspace to the column the first time it is needed.
QWidget* DesktopEntry::buildOnlineView() {
  auto* view = new QWidget(this);
  view->setObjectName(QStringLiteral("onlineView"));
  // The online root fills the view once it is first opened.
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);

  // Sits over the bottom-right corner of the online view, 12 px from its edges.
  auto* back = new QPushButton(QStringLiteral("Back to local workspace"), view);
  back->setObjectName(QStringLiteral("backToLocalButton"));
  // Tonal: it must read on the dark sign-in background as well as on the light pages.
  Theme::setButtonVariant(back, ButtonVariant::Tonal);
  connect(back, &QPushButton::clicked, this, [this] { setOnlineMode(false); });
  _backToLocal = back;
  // Escape leaves for the local workspace from the online screens that have no back of
  // their own; inside a signed-in workspace it belongs to the pages.
  BackKeys::install(view, [this] {
    // Escape does nothing only when the online workspace shows its signed-in shell over an
    // unlocked store. On every other online screen, a locked shell included, it clicks the back
    // button if that is enabled.
    if (_online && _online->screen() == TallyHarborApp::Screen::Shell && _online->store() &&
        !_online->store()->locked) {
      return;
    }
    if (_backToLocal && _backToLocal->isEnabled()) _backToLocal->click();
  });
  // Keeps the back button in its corner by reacting to the view's resize and show events. It is
  // parented to the view and goes with it, and it returns false so the view still handles those
  // events itself.
  class CornerPlacer : public QObject {
   public:
    CornerPlacer(QWidget* view, QWidget* button) : QObject(view), _button(button) {
      view->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
        auto* owner = static_cast<QWidget*>(watched);
        // Sized first, so the offset uses the button's current size hint. For example, a 200×40
        // button in an 800×600 view is moved to 588,548.
        _button->adjustSize();
        _button->move(owner->width() - _button->width() - 12,
                      owner->height() - _button->height() - 12);
        // Raised so that widgets added to the view later, such as the online workspace, do not
        // cover it.
        _button->raise();
      }
      return false;
    }

   private:
    QWidget* _button;
  };
  new CornerPlacer(view, back);
  return view;
}

// Creation comes first, then the case with no stored business. Otherwise the stored name follows
// "Sign in to"; a missing or non-string name reaches plainName as an empty string.
QString DesktopEntry::title() const {
  if (_creating) return QStringLiteral("Create your local business");
  if (!_business) return QStringLiteral("Quillbase for Windows");
  QString name;
  if (_business->is_object()) {
    auto found = _business->find("name");
    if (found != _business->end() && found->is_string()) {
      name = QString::fromStdString(found->get<std::string>());
    }
  }
  return QStringLiteral("Sign in to ") + plainName(name);
}

AppShell* DesktopEntry::shell() const { return _shell.data(); }

// Checked in priority order: a backup or restore page wins over everything, online mode over a
// signed-in store, and the entry card is the fallback.
DesktopEntry::View DesktopEntry::view() const {
  if (_backupPage) return View::Backup;
  if (_onlineMode) return View::Online;
  if (_store) return View::SignedIn;
  return View::Entry;
}

void DesktopEntry::updateEntryView() {
  const bool open = _repository != nullptr;
  // The form needs an open repository and either creation in progress or a stored business. With
  // an empty repository the card offers the create and restore buttons instead.
  const bool hasForm = open && (_creating || _business.has_value());
  _title->setText(title());
  _progress->setVisible(_busy);
  if (_error) {
    _status->showError(*_error);
  } else if (_notice) {
    _status->showSuccess(*_notice);
  } else {
    _status->clear();
  }
  _createButton->setVisible(open && !_creating && !_business);
  _form->setVisible(hasForm);
  for (const FieldSpec& formField : kFormFields) {
    // On the sign-in form only the email and password rows remain; creation shows all six.
    _fieldRows[QString::fromLatin1(formField.key)]->setVisible(!formField.createOnly || _creating);
  }
  _submit->setText(_creating ? QStringLiteral("Create business")
                             : QStringLiteral("Sign in locally"));
  _cancel->setVisible(open && _creating);
  // A restore is offered only while no business is stored yet.
  _restoreButton->setVisible(open && !_business);
  // While busy every button and field is disabled, so no second action can start from the card.
  // The online button is included although this method never changes its visibility.
  for (QWidget* control : std::initializer_list<QWidget*>{_createButton, _submit, _cancel,
                                                          _onlineButton, _restoreButton}) {
    control->setEnabled(!_busy);
  }
  for (auto& [key, field] : _fields) field->setEnabled(!_busy);
}

// Every state change ends here: the stacked layout switches to view()'s widget, the card is
// refreshed and observers get stateChanged.
void DesktopEntry::showCurrentView() {
  switch (view()) {
    case View::Backup:
      _views->setCurrentWidget(_backupPage);
      break;
    case View::Online:
      _views->setCurrentWidget(_onlineView);
      break;
    case View::SignedIn:
      _views->setCurrentWidget(_signedInView);
      break;
    case View::Entry:
      _views->setCurrentWidget(_entryView);
      break;
  }
  updateEntryView();
  emit stateChanged();
}

void DesktopEntry::setBusy(bool busy) {
  _busy = busy;
  showCurrentView();
  // Clearing busy also completes a close that closeEvent postponed. The close is queued so that
  // the caller, often a coroutine still inside its own step, returns first.
  if (!busy && _closeWhenIdle) {
    _closeWhenIdle = false;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
}

// Ignored while busy. Switching mode drops the old error and notice, then moves the focus to the
// new first control.
void DesktopEntry::setCreating(bool creating) {
  if (_busy) return;
  _creating = creating;
  _error.reset();
  _notice.reset();
  showCurrentView();
  focusEntry();
}

void DesktopEntry::setOnlineMode(bool online) {
  if (online && !_online) {
    // Opened at the first need: a shop that works locally never contacts the service.
    // The online workspace prints through the same service as the local business.
    TallyHarborApp::Options onlineOptions = _options.online;
    if (!onlineOptions.printService) onlineOptions.printService = _options.printService;
    // Parented to the online view and added to its column. The back button is raised again because
    // the newer sibling stacks above it.
    _online = new TallyHarborApp(std::move(onlineOptions), _onlineView);
    _onlineView->layout()->addWidget(_online);
    if (_backToLocal) _backToLocal->raise();
  }
  _onlineMode = online;
  showCurrentView();
  if (online) {
    // The online screen focuses its first field itself; otherwise the way back.
    QWidget* focused = QApplication::focusWidget();
    // The button takes the focus only if nothing inside the online workspace holds it after
    // showing.
    if (_backToLocal && (!focused || !_online->isAncestorOf(focused))) {
      _backToLocal->setFocus(Qt::OtherFocusReason);
    }
  } else if (view() == View::Entry) {
    _onlineButton->setFocus(Qt::OtherFocusReason);
  }
}

// Picks the first control worth using. When creating, that is the name field; on sign-in, the
// email, or the password if an email is already typed; without a form, the create button, else the
// online button.
void DesktopEntry::focusEntry() {
  if (view() != View::Entry || _busy) return;
  QWidget* target = nullptr;
  if (_form->isVisible()) {
    if (_creating) {
      target = _fields[QStringLiteral("name")];
    } else {
      // The e-mail is kept after a sign-out; then only the password is missing.
      QLineEdit* email = _fields[QStringLiteral("email")];
      target = email->text().isEmpty() ? email : _fields[QStringLiteral("password")];
    }
  } else if (_createButton->isVisible()) {
    target = _createButton;
  } else {
    target = _onlineButton;
  }
  Keyboard::focusAndSelect(target);
}

// The message text decides the field. The exact mismatch text is tried first, then
// case-insensitive mentions of password and then email, and the first match wins.
QLineEdit* DesktopEntry::fieldForError(const QString& message) const {
  auto field = [this](const char* key) { return _fields.at(QString::fromLatin1(key)); };
  if (message == QLatin1String("Passwords do not match.")) return field("confirm");
  // "Email or password is incorrect.": the password is what gets mistyped.
  if (message.contains(QLatin1String("password"), Qt::CaseInsensitive)) return field("password");
  if (message.contains(QLatin1String("email"), Qt::CaseInsensitive)) return field("email");
  // A missing detail: the first empty field of the form.
  for (const FieldSpec& entry : kFormFields) {
    QLineEdit* candidate = field(entry.key);
    // isVisibleTo(_form) skips the create-only rows hidden on the sign-in form, even when the form
    // itself is hidden. For example, an empty name field is passed over while signing in.
    if (candidate->isVisibleTo(_form) && candidate->text().trimmed().isEmpty()) return candidate;
  }
  // Nothing empty and nothing matched: the form's first field, name when creating and email when
  // signing in.
  return _creating ? field("name") : field("email");
}

void DesktopEntry::focusFailedField() {
  // Only an error shown on the visible, idle entry form moves the focus.
  if (view() != View::Entry || _busy || !_error || !_form->isVisible()) return;
  Keyboard::focusAndSelect(fieldForError(*_error));
}

// The repository opens on the first show only. _opened also lets closeEvent tell real work from
// the window never having been shown.
void DesktopEntry::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (_opened) return;
  _opened = true;
  QPointer<DesktopEntry> self(this);
  // A lambda with no captures takes the QPointer as a parameter, so the coroutine frame keeps its
  // own copy after showEvent returns. The returned task is not awaited.
  auto run = [](QPointer<DesktopEntry> self) -> QCoro::Task<void> {
    if (!self) co_return;
    auto opening = self->open();
    co_await std::move(opening);
  };
  run(self);
}

// Keeps busy while the repository opens, the local API is built over it and only the name is read.
// It then frees the form, and if a business exists it loads the full document behind it.
QCoro::Task<void> DesktopEntry::open() {
  QPointer<DesktopEntry> self(this);
  _busy = true;
  showCurrentView();
  std::optional<QString> failure;
  try {
    auto opening = SqliteBusinessRepository::open(_options.clock);
    std::unique_ptr<SqliteBusinessRepository> repository = co_await std::move(opening);
    if (!self) co_return;  // the repository closes and releases its lock here
    _repository = std::move(repository);
    // The client holds a raw pointer to the repository, so _repository has to outlive _client;
    // release() resets the client first.
    _client = std::make_unique<LocalBusinessApi>(_repository.get(), _options.clock);
    auto reading = readBusiness();
    co_await std::move(reading);
  } catch (const std::exception& error) {
    failure = openFailure(error);
  }
  if (!self) co_return;
  if (failure) _error = failure;
  setBusy(false);
  focusEntry();
  // No business means the create and restore buttons are the next step, and there is nothing to
  // load.
  if (failure || !_business) co_return;

  // The form is usable now; the document decodes while the cashier types, so signing in
  // seldom waits for it. A damaged file is told here, as if the opening had failed.
  SqliteBusinessRepository* repository = _repository.get();
  try {
    auto loading = repository->load();
    co_await std::move(loading);
  } catch (const std::exception& error) {
    failure = openFailure(error);
  }
  // The late error is shown only if the card is still idle on the entry view with the same
  // repository. Once a sign-in has begun or the view has changed, it is dropped.
  if (!self || !failure || _busy || view() != View::Entry || _repository.get() != repository) {
    co_return;
  }
  _error = failure;
  showCurrentView();
  focusEntry();
}

// An absent name leaves _business empty. updateEntryView reads that as no business yet and offers
// creation and restore.
QCoro::Task<void> DesktopEntry::readBusiness() {
  QPointer<DesktopEntry> self(this);
  if (!_repository) co_return;
  // Only the name is shown: it is read without decoding the whole document.
  auto naming = _repository->businessName();
  std::optional<std::string> name = co_await std::move(naming);
  if (!self) co_return;
  if (!name) {
    _business.reset();
    co_return;
  }
  // Only the name is kept; title() is the one place in this file that reads it.
  Json business = Json::object();
  business["name"] = std::move(*name);
  _business = std::move(business);
}

void DesktopEntry::startEnter() {
  // Same checks as enter(), made before a coroutine is started at all.
  if (_busy || view() != View::Entry || !_form->isVisible()) return;
  QPointer<DesktopEntry> self(this);
  auto run = [](QPointer<DesktopEntry> self) -> QCoro::Task<void> {
    if (!self) co_return;
    auto entering = self->enter();
    co_await std::move(entering);
  };
  run(self);
}

// Creates the business first when in creation mode, then signs in, builds the store and shows the
// shell before the store's lists have arrived. The entry stays busy until they have.
QCoro::Task<void> DesktopEntry::enter() {
  if (_busy || !_repository || !_client) co_return;
  QPointer<DesktopEntry> self(this);
  _busy = true;
  _error.reset();
  _notice.reset();
  showCurrentView();
  std::unique_ptr<StockStore> store;
  try {
    // Creation checks the confirmation and sends the form trimmed, with the password untrimmed. It
    // then rereads the name and continues into an ordinary sign-in with the same email and
    // password.
    if (_creating) {
      if (_fields["password"]->text() != _fields["confirm"]->text()) {
        // Thrown as a 422 so it takes the same catch path as errors from the engine; fieldForError
        // then sends the focus to the confirmation field.
        throw ApiException(QStringLiteral("Passwords do not match."), 422);
      }
      Json form = Json::object();
      for (const QString& key : fieldKeys()) {
        form[key.toStdString()] = _fields[key]->text().trimmed().toStdString();
      }
      // Replaces the trimmed value, because spaces at either end of a password are part of it.
      form["password"] = _fields["password"]->text().toStdString();
      auto creation = LocalBusinessApi::create(_repository.get(), std::move(form));
      co_await std::move(creation);
      if (!self) co_return;
      auto reading = readBusiness();
      co_await std::move(reading);
      if (!self) co_return;
      _creating = false;
      showCurrentView();
    }

    auto login = _client->login(_fields["email"]->text(), _fields["password"]->text());
    AppUser user = co_await std::move(login);
    if (!self) co_return;
    // The typed passwords are cleared once the login has succeeded; after a failure they stay, for
    // correcting.
    wipeField(_fields["password"]);
    wipeField(_fields["confirm"]);

    StockStoreOptions storeOptions;
    storeOptions.clock = _options.clock;
    storeOptions.printService = _options.printService;
    // The store shares the window's clock and print service.
    store = StockStore::remote(_client.get(), std::move(user), nullptr, std::move(storeOptions));
  } catch (const std::exception& error) {
    if (!self) co_return;
    _error = errorText(error);
  }
  // _error was reset at the start, so only a failure above sets it here.
  if (_error) {
    setBusy(false);
    focusFailedField();
    co_return;
  }

  // The shell shows as soon as the password is checked; its lists and the cart draft are
  // read behind it (the shell's loading bar runs meanwhile). The entry stays
  // busy until they have arrived, so a close waits for them.
  QPointer<StockStore> shown(store.get());
  adoptStore(std::move(store));
  _shell->setLoading(true);
  showCurrentView();
  _shell->focusNavigation();
  std::optional<QString> failure;
  try {
    auto loading = shown->load();
    co_await std::move(loading);
    // The draft is restored only if the store still exists after loading.
    if (shown) {
      auto restoring = shown->restoreLocalBusinessDraft();
      co_await std::move(restoring);
    }
  } catch (const std::exception& error) {
    failure = errorText(error);
  }
  if (!self) co_return;
  // Released meanwhile (a restore or the window closing): that store is gone already.
  if (!shown || shown != _store.get()) {
    setBusy(false);
    co_return;
  }
  if (failure) {
    // Back to the form with the reason; the user stays signed in to the engine until the
    // next successful sign-in.
    releaseStore();
    _error = failure;
    setBusy(false);
    focusFailedField();
    co_return;
  }
  // Success: the loading bar stops, periodic refresh begins, and clearing busy allows a close or
  // sign-out.
  _shell->setLoading(false);
  startRefreshTimer();
  setBusy(false);
}

// _store takes ownership; the shell built next only gets a raw pointer. updateStrip runs on every
// store change, so the backup button follows the admin role.
void DesktopEntry::adoptStore(std::unique_ptr<StockStore> store) {
  _store = std::move(store);
  buildSignedInView();
  connect(_store.get(), &StockStore::changed, this, &DesktopEntry::updateStrip);
}

// Each call replaces, and so deletes, any previous timer. Every tick starts a refresh coroutine
// whose errors are only logged.
void DesktopEntry::startRefreshTimer() {
  _refreshTimer = std::make_unique<QTimer>();
  _refreshTimer->setInterval(_options.refreshInterval);
  connect(_refreshTimer.get(), &QTimer::timeout, this, [this] {
    // A store released between ticks is skipped.
    QPointer<StockStore> store(_store.get());
    if (!store) return;
    auto run = [](QPointer<StockStore> store) -> QCoro::Task<void> {
      try {
        auto refreshing = store->refresh();
        co_await std::move(refreshing);
      } catch (const std::exception& error) {
        qDebug().noquote() << "Local refresh failed:" << errorText(error);
      }
    };
    run(store);
  });
  _refreshTimer->start();
}

// Builds the strip above the shell, with its label and backup button, and the AppShell over the
// current store, inside the signed-in view.
void DesktopEntry::buildSignedInView() {
  const ThemeColors& c = Theme::colors();
  auto* strip = new QFrame;
  strip->setObjectName(QStringLiteral("localBusinessStrip"));
  strip->setStyleSheet(
      QStringLiteral("#localBusinessStrip { background: #E8F7EF; border: none; }"));
  auto* stripLayout = new QHBoxLayout(strip);
  stripLayout->setContentsMargins(8, 8, 8, 8);
  stripLayout->setSpacing(8);
  auto* label = plainLabel(QStringLiteral("Local business"), strip);
  label->setObjectName(QStringLiteral("localBusinessLabel"));
  label->setWordWrap(false);
  label->setStyleSheet(
      QStringLiteral("color: %1; font-weight: bold;").arg(colorName(c.onPrimaryContainer)));
  stripLayout->addSpacing(8);
  stripLayout->addWidget(label);
  stripLayout->addStretch(1);
  auto* backup = new QPushButton(QStringLiteral("Backup and restore"), strip);
  backup->setObjectName(QStringLiteral("backupAndRestoreButton"));
  Theme::setButtonVariant(backup, ButtonVariant::Text);
  connect(backup, &QPushButton::clicked, this, &DesktopEntry::openBackupRecovery);
  stripLayout->addWidget(backup);
  _strip = strip;
  _backupButton = backup;

  QPointer<DesktopEntry> self(this);
  // The sign-out callback goes through a QPointer, so a call arriving after the window is gone
  // does nothing. AppShell already defers it to the event loop.
  _shell = new AppShell(
      _store.get(),
      [self] {
        if (self) self->startLogout();
      },
      _signedInView);
  _shell->setObjectName(QStringLiteral("appShell"));
  // The shell takes ownership of the strip and shows it above its own layout.
  _shell->setTopStrip(strip);
  _signedInView->layout()->addWidget(_shell);
  updateStrip();
}

void DesktopEntry::updateStrip() {
  // Hidden for anyone who is not an administrator; openBackupRecovery checks the same role again.
  if (_backupButton && _store) _backupButton->setVisible(_store->isAdmin());
}

void DesktopEntry::stopRefreshTimer() {
  if (_refreshTimer) _refreshTimer->stop();
  _refreshTimer.reset();
}

// Stops the refresh, closes a backup page, detaches the shell and schedules it for deletion, then
// disposes the store before its own deferred deletion.
void DesktopEntry::releaseStore() {
  stopRefreshTimer();
  // The backup screen belongs to the user who is leaving: it never stays open for whoever
  // comes to the PC next.
  if (_store && _backupPage) closeBackupPage();
  if (_shell) {
    _signedInView->layout()->removeWidget(_shell);
    _shell->hide();
    // The shell may be the one calling (its sign-out button); let that call return first.
    deleteSoon(_shell);
    _shell = nullptr;
  }
  if (_store) {
    _store->dispose();
    // release() empties _store at once, so view() reports the entry card even before the store is
    // deleted.
    deleteSoon(_store.release());
  }
}

// The sign-out runs as a detached coroutine, and its errors are only logged.
void DesktopEntry::startLogout() {
  QPointer<DesktopEntry> self(this);
  auto run = [](QPointer<DesktopEntry> self) -> QCoro::Task<void> {
    if (!self) co_return;
    try {
      auto leaving = self->logout();
      co_await std::move(leaving);
    } catch (const std::exception& error) {
      qDebug().noquote() << "Sign-out failed:" << errorText(error);
    }
  };
  run(self);
}

// Saves the cart draft before the engine signs out. Any failure keeps the user signed in, and the
// refresh is restarted.
QCoro::Task<void> DesktopEntry::logout() {
  // While the lists are still arriving behind the shell, the store is in use by the sign-in.
  if (!_store || !_client || _busy) co_return;
  QPointer<DesktopEntry> self(this);
  QPointer<StockStore> store(_store.get());
  stopRefreshTimer();
  std::optional<QString> failure;
  try {
    auto saving = store->persistDraft();
    co_await std::move(saving);
    if (!self) co_return;
    auto leaving = _client->logout();
    co_await std::move(leaving);
  } catch (const std::exception& error) {
    failure = errorText(error);
  }
  // Dropped if the window or the store went away, or another store was adopted, during the awaits.
  if (!self || !store || store != _store.get()) co_return;
  if (failure) {
    // The cart draft could not be saved: signing out now would lose it. Stay signed in.
    startRefreshTimer();
    Notice::show(this, *failure);
    co_return;
  }
  // Success: the store and shell go, and the card returns with the focus on its first useful
  // control.
  releaseStore();
  showCurrentView();
  focusEntry();
}

// Runs before a restore: it stops the periodic refresh and tells observers, and leaves the store
// in place.
QCoro::Task<void> DesktopEntry::lockForRestore() {
  // The restore itself signs the engine out, in the same step that checks its administrator;
  // the store goes once the restore is done (or stays when it failed).
  stopRefreshTimer();
  emit stateChanged();
  co_return;
}

// Rereads the name while busy, adding a notice after a restore that left a business. The focus
// then returns to focusAfter if it is still visible, else to focusEntry's choice.
void DesktopEntry::startRereadBusiness(bool restored, QWidget* focusAfter) {
  auto run = [](QPointer<DesktopEntry> self, bool restored,
                QPointer<QWidget> focusAfter) -> QCoro::Task<void> {
    if (!self) co_return;
    self->_busy = true;
    self->showCurrentView();
    try {
      auto reading = self->readBusiness();
      co_await std::move(reading);
    } catch (const std::exception& error) {
      if (self) self->_error = errorText(error);
    }
    if (!self) co_return;
    if (restored && !self->_error && self->_business) {
      // Earlier messages belong to the business as it was.
      self->_notice = QStringLiteral("Backup restored. ") + self->title() + QStringLiteral(".");
    }
    self->setBusy(false);
    if (focusAfter && focusAfter->isVisible()) {
      focusAfter->setFocus(Qt::OtherFocusReason);
    } else {
      self->focusEntry();
    }
  };
  QPointer<DesktopEntry> self(this);
  run(self, restored, focusAfter);
}

// Needs an open repository and client. The page works through the local client, and its closed
// signal decides where the focus returns.
void DesktopEntry::openRestore() {
  if (_busy || !_repository || !_client) return;
  auto* page = new RestoreLocalPage(_client.get(), {}, _options.picker, this);
  page->setObjectName(QStringLiteral("restoreLocalPage"));
  QPointer<DesktopEntry> self(this);
  // The slot is guarded by the QPointer. closeBackupPage defers deleting the page, because this
  // signal comes from it.
  connect(page, &RestoreLocalPage::closed, this, [self](bool restored) {
    if (!self) return;
    self->closeBackupPage();
    if (restored) {
      self->_error.reset();
      self->_notice.reset();
      // Old messages are cleared, and the business is reread because the restore replaced it.
      self->startRereadBusiness(true);
    } else {
      // Back where the user left: on the button that opened the restore screen.
      self->startRereadBusiness(false, self->_restoreButton);
    }
  });
  showBackupPage(page);
}

void DesktopEntry::openBackupRecovery() {
  // Only an administrator who is signed in, with an open repository and client, can open backup
  // and recovery.
  if (!_store || !_store->isAdmin() || !_repository || !_client) return;
  QPointer<DesktopEntry> self(this);
  // Called by the page before it restores; it lets lockForRestore stop the refresh first.
  auto beforeRestore = [self]() -> QCoro::Task<void> {
    if (!self) co_return;
    auto locking = self->lockForRestore();
    co_await std::move(locking);
  };
  auto* page = new BackupRecoveryPage(_client.get(), _repository.get(), beforeRestore,
                                      _options.picker, this);
  page->setObjectName(QStringLiteral("backupRecoveryPage"));
  connect(page, &BackupRecoveryPage::closed, this, [self](bool restored) {
    if (!self) return;
    self->closeBackupPage();
    QPointer<StockStore> store = self->_store.get();
    // A client still signed in means no restore signed the user out, so the shell stays. The
    // refresh restarts if it was stopped, and one runs at once.
    if (store && self->_client && self->_client->signedInUserId()) {
      if (self->_backupButton) self->_backupButton->setFocus(Qt::OtherFocusReason);
      // A restore that failed stopped the refresh on its way.
      if (!self->_refreshTimer) self->startRefreshTimer();
      auto run = [](QPointer<StockStore> store) -> QCoro::Task<void> {
        try {
          auto refreshing = store->refresh();
          co_await std::move(refreshing);
        } catch (const std::exception& error) {
          qDebug().noquote() << "Refresh after backup failed:" << errorText(error);
        }
      };
      run(store);
      return;
    }
    // A restore signed the user out: show the sign-in form of the restored business. The
    // cart draft is not saved; it belonged to the replaced records.
    self->releaseStore();
    self->showCurrentView();
    self->_error.reset();
    self->_notice.reset();
    self->startRereadBusiness(restored);
  });
  showBackupPage(page);
}

void DesktopEntry::showBackupPage(QWidget* page) {
  // Only one backup page exists at a time: an earlier one is closed first.
  closeBackupPage();
  _backupPage = page;
  _views->addWidget(page);
  showCurrentView();
}

// Clears _backupPage before anything else, so view() moves off the page that is about to go.
void DesktopEntry::closeBackupPage() {
  if (!_backupPage) return;
  QWidget* page = _backupPage;
  _backupPage = nullptr;
  _views->removeWidget(page);
  page->hide();
  // The page's own signal is what brought us here.
  deleteSoon(page);
  showCurrentView();
}

bool DesktopEntry::focusNextPrevChild(bool next) {
  // The way back sits in the bottom-right corner, after everything of the online screens
  // (which are made later than the button).
  if (view() == View::Online && _backToLocal) {
    // The online view's stops, with the back button moved to the end. For example, A, back, B
    // becomes A, B, back, so Tab from B reaches the button; focus outside this list falls back to
    // Qt's own chain.
    QList<QWidget*> stops = Keyboard::tabStops(_onlineView);
    stops.removeAll(_backToLocal);
    stops.append(_backToLocal);
    if (stops.contains(QApplication::focusWidget())) return Keyboard::cycleFocus(stops, next);
  }
  return QWidget::focusNextPrevChild(next);
}

void DesktopEntry::closeEvent(QCloseEvent* event) {
  // Only work begun by open() counts. Once the window is released, a close is never held back.
  if (_busy && _opened && !_released) {
    // An open, sign-in or creation still uses the repository: close once it has ended.
    _closeWhenIdle = true;
    event->ignore();
    return;
  }
  release(false);
  QWidget::closeEvent(event);
}

// Runs once, from closeEvent or the destructor. Unlike releaseStore it deletes the shell, backup
// page and online widget at once. It disposes the store before the client, and the client before
// the repository it points to.
void DesktopEntry::release(bool destroying) {
  if (_released) return;
  _released = true;
  stopRefreshTimer();
  if (_shell) {
    // Deleted through the QPointer's data; the check above covers a shell already gone.
    delete _shell.data();
  }
  if (_backupPage) delete _backupPage.data();
  // Its store and client go with it; the session stays for the next start.
  if (_online) delete _online.data();
  if (_store) {
    _store->dispose();
    _store.reset();
  }
  if (_client) {
    _client->close();
    _client.reset();
  }
  // Closes the database and releases the lock file.
  _repository.reset();
  // The typed passwords do not outlive the window's use.
  if (!destroying) {
    // The fields survive a close, so their texts are cleared here; the destructor skips this.
    for (auto& [key, field] : _fields) field->setText(QString());
  }
}

}  // namespace qb
