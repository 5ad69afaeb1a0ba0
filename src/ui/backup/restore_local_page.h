#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace qb {

class FilePicker;
class StatusMessage;
class SqliteBusinessRepository;

// "Restore local business": picks a backup file, decrypts it with the typed password, asks
// for confirmation and puts it in place of the local business. `beforeRestore` (when given)
// runs after the confirmation and before anything is replaced; it signs the user out and
// releases the store. Without a picker the desktop's file dialogs are used.
class RestoreLocalPage : public QWidget {
  Q_OBJECT

 public:
  RestoreLocalPage(SqliteBusinessRepository* repository,
                   std::function<QCoro::Task<void>()> beforeRestore = {},
                   FilePicker* picker = nullptr, QWidget* parent = nullptr);

  bool busy() const { return _busy; }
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
  void setBusy(bool busy);
  void setMessage(const QString& text);

  SqliteBusinessRepository* _repository;
  std::function<QCoro::Task<void>()> _beforeRestore;
  FilePicker* _picker;
  bool _busy = false;

  QToolButton* _back;
  QLineEdit* _password;
  QPushButton* _restore;
  QProgressBar* _progress;
  StatusMessage* _message;
  QString _restoredBusiness;
};

}  // namespace qb
