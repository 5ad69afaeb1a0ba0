/*
 * Drives the restore screen: pick a file, decode it with BackupDecoding, ask for confirmation, run
 * the optional beforeRestore hook, then hand the document to BusinessBackup::restore.
 * chooseAndRestore runs this as one coroutine that waits at the picker, the decode, the dialog,
 * the hook and the restore. After each wait it checks a QPointer to the page and the _attempt
 * counter, because meanwhile the page may be deleted or the decode cancelled. setBusy and
 * setDecoding keep the buttons and progress bar in step with _busy and _decoding. cancelDecoding
 * bumps _attempt so the waiting attempt leaves without touching the screen.
 */
#include "ui/backup/restore_local_page.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "api/errors.h"
#include "local_business/business_backup.h"
#include "local_business/local_business_api.h"
#include "models/json.h"
#include "ui/backup/backup_files.h"
#include "ui/backup/backup_title_bar.h"
#include "ui/common/file_picker.h"
#include "ui/common/keyboard.h"
#include "ui/common/product_form_dialog.h"
#include "ui/common/status_message.h"
#include "ui/common/theme.h"

namespace qb {

namespace {

// Reads the top-level "name" of the decoded backup. A missing or null name gives an empty string
// and a string gives itself. Anything else gives its JSON text, so a name stored as 42 shows as
// "42".
QString businessName(const Json& document) {
  const auto name = document.find("name");
  if (name == document.end() || name->is_null()) return {};
  if (name->is_string()) return QString::fromStdString(name->get<std::string>());
  return QString::fromStdString(name->dump());
}

// "Restore this backup?" with Cancel and Restore; true only when Restore is pressed.
QCoro::Task<bool> confirmRestore(QWidget* context, QString business) {
  DialogBuilder build = [business]() -> ProductFormDialog* {
    auto* dialog = new ProductFormDialog(QStringLiteral("Restore this backup?"));
    dialog->setObjectName(QStringLiteral("confirmRestoreDialog"));
    dialog->setLeadingIcon(QStringLiteral("settings_backup_restore"));
    auto* text = new QLabel(QStringLiteral("Business: ") + business + QStringLiteral("\n") +
                            QStringLiteral("This replaces current local records with the backup. "
                                           "Export a current backup first."));
    text->setObjectName(QStringLiteral("confirmText"));
    // Plain text, so a business name containing markup is shown literally.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    dialog->setBody(text);
    QPushButton* cancel = dialog->addButton(QStringLiteral("Cancel"), ButtonVariant::Outlined);
    cancel->setObjectName(QStringLiteral("cancel"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->dismiss(); });
    QPushButton* restore = dialog->addButton(QStringLiteral("Restore"), ButtonVariant::Filled);
    restore->setObjectName(QStringLiteral("confirmRestore"));
    QObject::connect(restore, &QPushButton::clicked, dialog,
                     [dialog] { dialog->finishWith(true); });
    return dialog;
  };
  std::optional<bool> answer = co_await showAppFormDialog<bool>(context, std::move(build));
  // An empty answer, as after Cancel's dismiss(), counts as a refusal.
  co_return answer.value_or(false);
}

}  // namespace

RestoreLocalPage::RestoreLocalPage(LocalBusinessApi* engine,
                                   std::function<QCoro::Task<void>()> beforeRestore,
                                   FilePicker* picker, QWidget* parent)
    : QWidget(parent),
      _engine(engine),
      _beforeRestore(std::move(beforeRestore)),
      _picker(picker ? picker : QtFilePicker::shared()) {
  setObjectName(QStringLiteral("restoreLocalPage"));
  setAutoFillBackground(true);
  QPalette background = palette();
  background.setColor(QPalette::Window, Theme::colors().pageBackground);
  setPalette(background);

  auto* titleBar = new BackupTitleBar(QStringLiteral("Restore local business"), this);
  _back = titleBar->backButton();
  // During a decode the back button stays enabled even though the page is busy. cancelDecoding
  // then clears _busy, so the same click also emits closed(false). While busy without a decode
  // (confirmation, hook, restore) the click does not close the page.
  connect(_back, &QToolButton::clicked, this, [this] {
    // Going back while a file is being decrypted abandons it.
    if (_decoding) cancelDecoding();
    if (!_busy) emit closed(false);
  });
  BackKeys::install(this, _back);

  auto* caption = new QLabel(QStringLiteral("Backup password"));
  caption->setObjectName(QStringLiteral("passwordCaption"));
  caption->setFont(Theme::font(12, QFont::Medium));
  QPalette captionPalette = caption->palette();
  captionPalette.setColor(QPalette::WindowText, Theme::colors().onSurfaceVariant);
  caption->setPalette(captionPalette);

  _password = new QLineEdit;
  _password->setObjectName(QStringLiteral("backupPassword"));
  _password->setAccessibleName(QStringLiteral("Backup password"));
  _password->setEchoMode(QLineEdit::Password);
  caption->setBuddy(_password);

  _restore = new QPushButton(QStringLiteral("Choose backup and restore"));
  _restore->setObjectName(QStringLiteral("chooseAndRestore"));
  _restore->setAccessibleName(_restore->text());
  Theme::setButtonVariant(_restore, ButtonVariant::Filled);
  _restore->setCursor(Qt::PointingHandCursor);
  // The coroutine's task is not kept, which is why chooseAndRestore guards its own lifetime with a
  // QPointer after each wait.
  connect(_restore, &QPushButton::clicked, this, [this] { chooseAndRestore(); });
  setDefaultButton(this, _restore);

  // Only while a file is being read and decrypted.
  _cancel = new QPushButton(QStringLiteral("Cancel"));
  _cancel->setObjectName(QStringLiteral("cancelDecode"));
  _cancel->setAccessibleName(_cancel->text());
  Theme::setButtonVariant(_cancel, ButtonVariant::Outlined);
  _cancel->setCursor(Qt::PointingHandCursor);
  _cancel->hide();
  connect(_cancel, &QPushButton::clicked, this, [this] { cancelDecoding(); });

  _progress = new QProgressBar;
  _progress->setObjectName(QStringLiteral("progress"));
  // A 0..0 range makes the bar an endless busy indicator, since none of the steps reports
  // progress.
  _progress->setRange(0, 0);
  _progress->setTextVisible(false);
  _progress->setFixedHeight(4);
  _progress->hide();

  _message = new StatusMessage;
  _message->setObjectName(QStringLiteral("message"));

  auto* body = new QVBoxLayout;
  body->setContentsMargins(24, 24, 24, 24);
  body->setSpacing(0);
  body->addWidget(caption);
  body->addSpacing(6);
  body->addWidget(_password);
  body->addSpacing(16);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  buttons->addWidget(_restore);
  buttons->addWidget(_cancel);
  buttons->addStretch(1);
  body->addLayout(buttons);
  body->addSpacing(16);
  body->addWidget(_progress);
  body->addSpacing(12);
  body->addWidget(_message);
  body->addStretch(1);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(titleBar);
  page->addLayout(body, 1);
}

RestoreLocalPage::~RestoreLocalPage() {
  // The decode thread must not work on for a screen that is gone.
  if (_decoding) _decoding->cancel();
}

QString RestoreLocalPage::message() const { return _message->text(); }

void RestoreLocalPage::setBusy(bool busy) {
  _busy = busy;
  _restore->setEnabled(!busy);
  // Back stays usable during a decode so the user can abandon it; during the other busy steps it
  // is disabled.
  _back->setEnabled(!busy || _decoding);
  _progress->setVisible(busy);
}

void RestoreLocalPage::setDecoding(std::shared_ptr<BackupDecoding> decoding) {
  _decoding = std::move(decoding);
  const bool cancellable = _decoding != nullptr;
  // The same rule as in setBusy, recomputed here because either setter may run first.
  _back->setEnabled(!_busy || cancellable);
  _cancel->setVisible(cancellable);
  // Focus moves to Cancel because the restore button is disabled while busy.
  if (cancellable) _cancel->setFocus(Qt::OtherFocusReason);
}

void RestoreLocalPage::cancelDecoding() {
  if (!_decoding) return;
  _decoding->cancel();
  // The waiting chooseAndRestore sees attempt != _attempt when it resumes and returns. So it
  // neither shows a confirmation nor overwrites the state reset here.
  ++_attempt;
  setDecoding(nullptr);
  setBusy(false);
  _password->clear();
  _message->clear();
  _restore->setFocus(Qt::OtherFocusReason);
}

void RestoreLocalPage::setMessage(const QString& text) {
  // Every message of this screen is a failure; a restore closes it.
  _message->showError(text);
  // Callers clear the password before showing an error, so focusing and selecting the field lets
  // the user retype at once.
  if (!text.isEmpty()) Keyboard::focusAndSelect(_password);
}

void RestoreLocalPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Ready for typing each time the page appears, unless an attempt is running.
  if (!_busy) _password->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<void> RestoreLocalPage::chooseAndRestore() {
  // A second click while an attempt is running is ignored.
  if (_busy) co_return;
  QPointer<RestoreLocalPage> self(this);
  // Everything the steps need, so nothing is read from the page after it has gone.
  LocalBusinessApi* engine = _engine;
  std::function<QCoro::Task<void>()> beforeRestore = _beforeRestore;
  QPointer<QWidget> origin = QApplication::focusWidget();
  // This attempt's number. For example, with _attempt at 3 it becomes 4; a cancel during the
  // decode raises _attempt to 5, so every later check here returns.
  const int attempt = ++_attempt;
  setBusy(true);
  _message->clear();
  try {
    QStringList extensions{QStringLiteral("qbak")};
    std::optional<QString> path =
        _picker->openFile(this, QStringLiteral("Choose business backup"), extensions);
    // The picker runs a nested event loop (QFileDialog::exec for the default picker), during which
    // the page can be deleted.
    if (!self) co_return;
    if (path) {
      // The password is read now, so later edits to the field do not affect this decode.
      std::shared_ptr<BackupDecoding> decoding = BackupDecoding::start(*path, _password->text());
      setDecoding(decoding);
      // setDecoding kept its own copy of the pointer before this move, so Cancel can still reach
      // the decode while this waits.
      Json document = co_await BackupDecoding::result(std::move(decoding));
      // Cancelled meanwhile: the screen was given back already.
      if (!self || attempt != _attempt) co_return;
      // Decoding has finished, so the Cancel button is hidden again.
      setDecoding(nullptr);
      QString business = businessName(document);
      const bool confirmed = co_await confirmRestore(this, std::move(business));
      if (!self) co_return;
      if (confirmed) {
        if (beforeRestore) {
          QCoro::Task<void> locking = beforeRestore();
          co_await std::move(locking);
          // The hook may take the screen away; nothing is replaced behind a closed screen.
          if (!self) co_return;
        }
        // The name is read again because the earlier string was moved into the dialog, and the
        // document is moved into restore() on the next line.
        QString restored = businessName(document);
        co_await BusinessBackup::restore(engine, std::move(document));
        if (!self) co_return;
        // Set before closed(true), so receivers can read it through restoredBusiness().
        _restoredBusiness = restored;
        _password->clear();
        setBusy(false);
        emit closed(true);
        co_return;
      }
    }
  } catch (const BackupCancelled&) {
    // Given back by cancelDecoding already.
    co_return;
  } catch (const std::exception& error) {
    // Errors from a cancelled attempt or a deleted page are dropped. Otherwise the decode is
    // cleared and the text from errorText is shown.
    if (!self || attempt != _attempt) co_return;
    setDecoding(nullptr);
    _password->clear();
    setMessage(errorText(error));
  } catch (...) {
    if (!self || attempt != _attempt) co_return;
    setDecoding(nullptr);
    _password->clear();
    setMessage(QStringLiteral("Something went wrong."));
  }
  // Reached after an error, a closed picker or a refused confirmation; a cancelled attempt has
  // already reset the screen and returned.
  if (!self || attempt != _attempt) co_return;
  _password->clear();
  setBusy(false);
  // Nothing chosen or confirmed: back on the control the user was on.
  if (_message->kind() == StatusMessage::Kind::None && origin && origin->isVisible()) {
    origin->setFocus(Qt::OtherFocusReason);
  }
}

}  // namespace qb
