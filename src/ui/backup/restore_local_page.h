#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <memory>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace qb {

class BackupDecoding;
class FilePicker;
class LocalBusinessApi;
class StatusMessage;

// "Restore local business": picks a backup file, decrypts it with the typed password, asks
// for confirmation and puts it in place of the local business of `engine`
// (BusinessBackup::restore: over an existing business only for an administrator signed in
// at that moment, who is then signed out). `beforeRestore` (when given) runs after the
// confirmation and before anything is replaced; the desktop entry stops its refresh there.
// The file is read and decrypted on a thread of its own that "Cancel" (or going back)
// stops. The password field is emptied after every attempt. Without a picker the desktop's
// file dialogs are used.
class RestoreLocalPage : public QWidget {
  Q_OBJECT

 public:
  RestoreLocalPage(LocalBusinessApi* engine, std::function<QCoro::Task<void>()> beforeRestore = {},
                   FilePicker* picker = nullptr, QWidget* parent = nullptr);
  ~RestoreLocalPage() override;

  bool busy() const { return _busy; }
  // The decode in progress, if any.
  std::shared_ptr<BackupDecoding> decoding() const { return _decoding; }
  QString message() const;
  StatusMessage* status() const { return _message; }
  // The name of the business in the backup last restored (set before closed(true)).
  QString restoredBusiness() const { return _restoredBusiness; }

 signals:
  // The page is done: after a restore (true) or when the user goes back (false).
  void closed(bool restored);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<void> chooseAndRestore();
  // Stops the decode in progress and gives the screen back at once.
  void cancelDecoding();
  void setBusy(bool busy);
  void setDecoding(std::shared_ptr<BackupDecoding> decoding);
  void setMessage(const QString& text);

  LocalBusinessApi* _engine;
  std::function<QCoro::Task<void>()> _beforeRestore;
  FilePicker* _picker;
  bool _busy = false;
  // Bumped by a cancel, so the abandoned attempt leaves the screen alone when it resumes.
  int _attempt = 0;
  std::shared_ptr<BackupDecoding> _decoding;

  QToolButton* _back;
  QLineEdit* _password;
  QPushButton* _restore;
  QPushButton* _cancel;
  QProgressBar* _progress;
  StatusMessage* _message;
  QString _restoredBusiness;
};

}  // namespace qb
