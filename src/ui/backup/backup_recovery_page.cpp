/*
 * Builds the administrator's backup screen: a password field, three action buttons, a busy bar and
 * a status line in a centred scrolling column. The restore screen is stacked over it while open.
 * Both export clicks go through run(), which disables every button and Back, awaits the action,
 * clears the password, then shows the error or returns focus. Each export fetches a document,
 * encrypts it with the typed password through BusinessBackup::encode, asks the picker for a path
 * and writes with writeFileDurably, checking after every await that the page still exists. Restore
 * opens RestoreLocalPage; after a successful restore this page closes too.
 */
#include "ui/backup/backup_recovery_page.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <optional>

#include "api/errors.h"
#include "local_business/business_backup.h"
#include "local_business/local_business_api.h"
#include "local_business/repository.h"
#include "models/app_user.h"
#include "models/json.h"
#include "ui/backup/backup_files.h"
#include "ui/backup/backup_title_bar.h"
#include "ui/backup/restore_local_page.h"
#include "ui/common/file_picker.h"
#include "ui/common/icons.h"
#include "ui/common/keyboard.h"
#include "ui/common/product_form_dialog.h"
#include "ui/common/status_message.h"
#include "ui/common/theme.h"

namespace qb {

namespace {

// Wider windows give the extra width to the equal stretches on either side of the column.
constexpr int kColumnMaxWidth = 760;

// An entry without a string "day" yields an empty text, which exportSnapshot leaves out of the
// list.
QString dayOf(const Json& entry) {
  const auto day = entry.find("day");
  if (day == entry.end() || !day->is_string()) return {};
  return QString::fromStdString(day->get<std::string>());
}

// "Export daily recovery snapshot": one button per day; the chosen day, or nothing when
// the dialog is closed otherwise.
QCoro::Task<std::optional<QString>> chooseSnapshotDay(QWidget* context, QStringList days) {
  // The builder captures the days by value and is handed to showAppFormDialog, which creates and
  // shows the dialog. Each day button finishes the dialog with its own day as the result.
  DialogBuilder build = [days]() -> ProductFormDialog* {
    auto* dialog = new ProductFormDialog(QStringLiteral("Export daily recovery snapshot"));
    dialog->setObjectName(QStringLiteral("snapshotDayDialog"));
    dialog->setLeadingIcon(QStringLiteral("history"));
    dialog->setOnClose([dialog] { dialog->dismiss(); });
    auto* body = new QWidget;
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    // With no days the dialog holds only this note, so its only outcome is no day.
    if (days.isEmpty()) {
      auto* none = new QLabel(QStringLiteral("There are no recovery snapshots on this PC yet."));
      none->setObjectName(QStringLiteral("noSnapshots"));
      none->setWordWrap(true);
      list->addWidget(none);
    }
    for (const QString& day : days) {
      auto* option = new QPushButton(day);
      option->setObjectName(QStringLiteral("snapshotDay"));
      option->setAccessibleName(day);
      option->setProperty("day", day);
      Theme::setButtonVariant(option, ButtonVariant::Outlined);
      option->setCursor(Qt::PointingHandCursor);
      QObject::connect(option, &QPushButton::clicked, dialog,
                       [dialog, day] { dialog->finishWith(day); });
      list->addWidget(option);
    }
    dialog->setBody(body);
    return dialog;
  };
  co_return co_await showAppFormDialog<QString>(context, std::move(build));
}

}  // namespace

// The constructor only builds widgets; nothing is read from the engine or repository until a
// button is pressed.
BackupRecoveryPage::BackupRecoveryPage(LocalBusinessApi* engine,
                                       SqliteBusinessRepository* repository,
                                       std::function<QCoro::Task<void>()> beforeRestore,
                                       FilePicker* picker, QWidget* parent)
    : QWidget(parent),
      _engine(engine),
      _repository(repository),
      _beforeRestore(std::move(beforeRestore)),
      _picker(picker ? picker : QtFilePicker::shared()) {
  setObjectName(QStringLiteral("backupRecoveryPage"));

  _main = new QWidget;
  _main->setObjectName(QStringLiteral("backupMain"));
  _main->setAutoFillBackground(true);
  QPalette background = _main->palette();
  background.setColor(QPalette::Window, Theme::colors().pageBackground);
  _main->setPalette(background);

  auto* titleBar = new BackupTitleBar(QStringLiteral("Backup and restore"), _main);
  _back = titleBar->backButton();
  // Back is ignored while an action runs, even if a click arrives; `_restored` tells the receiver
  // whether a restore happened.
  connect(_back, &QToolButton::clicked, this, [this] {
    if (!_busy) emit closed(_restored);
  });
  BackKeys::install(this, _back);

  auto* intro = new QLabel(QStringLiteral(
      "Automatic daily recovery snapshots are kept for 30 days on this PC. Export an encrypted "
      "backup to a USB drive regularly to protect against PC loss. Keep its password safe."));
  intro->setObjectName(QStringLiteral("intro"));
  intro->setWordWrap(true);

  auto* caption = new QLabel(QStringLiteral("Backup password (at least 12 characters)"));
  caption->setObjectName(QStringLiteral("passwordCaption"));
  caption->setFont(Theme::font(12, QFont::Medium));
  QPalette captionPalette = caption->palette();
  captionPalette.setColor(QPalette::WindowText, Theme::colors().onSurfaceVariant);
  caption->setPalette(captionPalette);

  _password = new QLineEdit;
  _password->setObjectName(QStringLiteral("backupPassword"));
  _password->setAccessibleName(caption->text());
  _password->setEchoMode(QLineEdit::Password);
  caption->setBuddy(_password);

  // Every button made here joins `_buttons`, which setBusy enables or disables as a group and
  // which fills the actions layout in creation order.
  auto button = [this](const QString& text, const QString& name, const QString& icon) {
    auto* made = new QPushButton(text);
    made->setObjectName(name);
    made->setAccessibleName(text);
    made->setIcon(Icons::icon(icon, Theme::colors().primary, 18));
    Theme::setButtonVariant(made, ButtonVariant::Outlined);
    made->setCursor(Qt::PointingHandCursor);
    _buttons << made;
    return made;
  };
  QPushButton* exportBackupButton = button(QStringLiteral("Export encrypted backup"),
                                           QStringLiteral("exportBackup"), QStringLiteral("save"));
  QPushButton* restoreButton =
      button(QStringLiteral("Restore backup"), QStringLiteral("restoreBackup"),
             QStringLiteral("settings_backup_restore"));
  QPushButton* snapshotButton = button(QStringLiteral("Export daily recovery snapshot"),
                                       QStringLiteral("exportSnapshot"), QStringLiteral("history"));
  // The task from run() is not awaited here: the click handler returns at once while the action
  // continues.
  connect(exportBackupButton, &QPushButton::clicked, this, [this] {
    Action action = [this] { return exportBackup(); };
    run(std::move(action));
  });
  // Restore does not go through run(): it opens a page instead of awaiting work, and openRestore
  // makes its own busy check.
  connect(restoreButton, &QPushButton::clicked, this, [this] { openRestore(); });
  _restoreButton = restoreButton;
  // Enter in the password field exports the backup, the screen's main action.
  setDefaultButton(_main, exportBackupButton);
  connect(snapshotButton, &QPushButton::clicked, this, [this] {
    Action action = [this] { return exportSnapshot(); };
    run(std::move(action));
  });

  _progress = new QProgressBar;
  _progress->setObjectName(QStringLiteral("progress"));
  // A range of 0 to 0 makes the bar an indeterminate busy indicator; it is shown only while busy.
  _progress->setRange(0, 0);
  _progress->setTextVisible(false);
  _progress->setFixedHeight(4);
  _progress->hide();

  _message = new StatusMessage;
  _message->setObjectName(QStringLiteral("message"));

  auto* actions = new QVBoxLayout;
  actions->setSpacing(12);
  for (QPushButton* made : _buttons) actions->addWidget(made, 0, Qt::AlignLeft);

  auto* column = new QWidget;
  column->setObjectName(QStringLiteral("column"));
  column->setMaximumWidth(kColumnMaxWidth);
  auto* content = new QVBoxLayout(column);
  content->setContentsMargins(24, 24, 24, 24);
  content->setSpacing(0);
  content->addWidget(intro);
  content->addSpacing(20);
  content->addWidget(caption);
  content->addSpacing(6);
  content->addWidget(_password);
  content->addSpacing(20);
  content->addLayout(actions);
  content->addSpacing(20);
  content->addWidget(_progress);
  content->addSpacing(12);
  content->addWidget(_message);
  content->addStretch(1);

  auto* centred = new QWidget;
  centred->setObjectName(QStringLiteral("scrollContent"));
  auto* centring = new QHBoxLayout(centred);
  centring->setContentsMargins(0, 0, 0, 0);
  // The column takes the width up to its maximum; what is left is shared by both sides.
  centring->addStretch(1);
  // A factor of 10,000 against 1 on each side lets the column take almost all the width until it
  // reaches its maximum.
  centring->addWidget(column, 10'000);
  centring->addStretch(1);

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  // Not a Tab stop of its own: focusing a control scrolls it into view.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  scroll->setWidget(centred);
  scroll->viewport()->setAutoFillBackground(false);
  centred->setAutoFillBackground(false);

  auto* mainColumn = new QVBoxLayout(_main);
  mainColumn->setContentsMargins(0, 0, 0, 0);
  mainColumn->setSpacing(0);
  mainColumn->addWidget(titleBar);
  mainColumn->addWidget(scroll, 1);

  // The stack holds `_main` and, while it is open, the restore page on top of it.
  _stack = new QStackedLayout(this);
  _stack->setContentsMargins(0, 0, 0, 0);
  _stack->addWidget(_main);
}

QString BackupRecoveryPage::message() const { return _message->text(); }

RestoreLocalPage* BackupRecoveryPage::restorePage() const { return _restorePage; }

// The password field stays editable; only the buttons and Back are disabled, and the bar shows
// work in progress.
void BackupRecoveryPage::setBusy(bool busy) {
  _busy = busy;
  for (QPushButton* made : _buttons) made->setEnabled(!busy);
  _back->setEnabled(!busy);
  _progress->setVisible(busy);
}

void BackupRecoveryPage::showFailure(const QString& text) {
  _message->showError(text);
  // Every failure here is about the password or needs it typed again.
  Keyboard::focusAndSelect(_password);
}

void BackupRecoveryPage::showSuccess(const QString& text) { _message->showSuccess(text); }

void BackupRecoveryPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Focus goes to the password only when no action is running and no restore page covers this
  // screen.
  if (!_busy && !_restorePage) _password->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<void> BackupRecoveryPage::run(Action action) {
  // A second click while an action runs is ignored rather than queued.
  if (_busy) co_return;
  QPointer<BackupRecoveryPage> self(this);
  // The focused widget is taken before setBusy disables the pressed button, which would move focus
  // away.
  QPointer<QWidget> origin = QApplication::focusWidget();
  setBusy(true);
  _message->clear();
  std::optional<QString> failure;
  try {
    QCoro::Task<void> running = action();
    co_await std::move(running);
  } catch (const std::exception& error) {
    failure = errorText(error);
  } catch (...) {
    failure = QStringLiteral("Something went wrong.");
  }
  // If the page was destroyed while the action ran, nothing on it is touched.
  if (!self) co_return;
  // The password is not kept on screen once it has served, whatever the outcome.
  _password->clear();
  setBusy(false);
  if (failure) {
    showFailure(*failure);
  } else if (origin && origin->isVisible() && origin->isEnabled()) {
    // Back on the button that was pressed (it was disabled meanwhile).
    origin->setFocus(Qt::OtherFocusReason);
  }
}

QCoro::Task<void> BackupRecoveryPage::requireAdministrator() {
  // A backup holds every record of the business, so only a signed-in administrator may take
  // one off the PC.
  LocalBusinessApi* engine = _engine;
  // The current user comes from the engine, so the check reflects who is signed in now.
  AppUser user = co_await engine->me();
  if (!user.isAdmin()) {
    throw ApiException(QStringLiteral("You do not have permission for this action."), 403);
  }
}

QCoro::Task<void> BackupRecoveryPage::exportBackup() {
  QPointer<BackupRecoveryPage> self(this);
  LocalBusinessApi* engine = _engine;
  // The engine checks the administrator in the same job that copies the document.
  Json document = co_await engine->state();
  if (!self) co_return;
  // The password is read after the document arrives, so it is whatever the field holds at that
  // moment.
  QString password = _password->text();
  QByteArray bytes = co_await BusinessBackup::encode(std::move(document), std::move(password));
  if (!self) co_return;
  QStringList extensions{QStringLiteral("qbak")};
  // Cancelling the file dialog ends the action with no message; run() still clears the password.
  std::optional<QString> path =
      _picker->saveFile(this, QStringLiteral("Save encrypted business backup"),
                        QStringLiteral("Quillbase-backup.qbak"), extensions);
  if (!self || !path) co_return;
  QString target = *path;
  co_await writeFileDurably(std::move(target), std::move(bytes));
  if (!self) co_return;
  showSuccess(QStringLiteral("Encrypted backup saved."));
}

QCoro::Task<void> BackupRecoveryPage::exportSnapshot() {
  QPointer<BackupRecoveryPage> self(this);
  SqliteBusinessRepository* repository = _repository;
  // Snapshots are as complete as the business itself: the same rule as a full export.
  co_await requireAdministrator();
  if (!self) co_return;
  // Snapshots are listed only after the administrator check has passed.
  QList<Json> recoveries = co_await repository->recoveries();
  if (!self) co_return;
  QStringList days;
  for (const Json& entry : recoveries) {
    QString day = dayOf(entry);
    if (!day.isEmpty()) days << day;
  }
  std::optional<QString> day = co_await chooseSnapshotDay(this, std::move(days));
  if (!self || !day) co_return;
  // The day is kept for the file name because `dayToRead` is moved into the repository call.
  QString chosenDay = *day;
  QString dayToRead = chosenDay;
  Json snapshot = co_await repository->recovery(std::move(dayToRead));
  if (!self) co_return;
  QString password = _password->text();
  QByteArray bytes = co_await BusinessBackup::encode(std::move(snapshot), std::move(password));
  if (!self) co_return;
  QStringList extensions{QStringLiteral("qbak")};
  std::optional<QString> path =
      _picker->saveFile(this, QStringLiteral("Save daily recovery snapshot"),
                        QStringLiteral("Quillbase-recovery-%1.qbak").arg(chosenDay), extensions);
  if (!self || !path) co_return;
  QString target = *path;
  co_await writeFileDurably(std::move(target), std::move(bytes));
  if (!self) co_return;
  showSuccess(
      QStringLiteral("Recovery snapshot exported. Restore it with the same backup password."));
}

void BackupRecoveryPage::openRestore() {
  // A second call is ignored while an action runs or a restore page is already open.
  if (_busy || _restorePage) return;
  // A new page is made each time, sharing this page's engine, `beforeRestore` callback and picker.
  _restorePage = new RestoreLocalPage(_engine, _beforeRestore, _picker, this);
  connect(_restorePage, &RestoreLocalPage::closed, this, [this](bool restored) {
    RestoreLocalPage* page = _restorePage;
    // `_main` is shown before the page is removed; deleteLater is used because the page is still
    // emitting the signal that led here.
    _stack->setCurrentWidget(_main);
    _stack->removeWidget(page);
    page->deleteLater();
    if (restored) {
      // The restore signed its administrator out: this screen must not stay open for
      // whoever comes to the PC next. The way on is the sign-in form.
      _restored = true;
      emit closed(true);
      return;
    }
    // Without a restore, focus returns to the button that opened the restore screen.
    _restoreButton->setFocus(Qt::OtherFocusReason);
  });
  _stack->addWidget(_restorePage);
  _stack->setCurrentWidget(_restorePage);
}

}  // namespace qb
