#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace qb {

class FilePicker;
class LocalBusinessApi;
class RestoreLocalPage;
class SqliteBusinessRepository;
class StatusMessage;

// "Backup and restore" for administrators: exports an encrypted backup of the business or
// one of the daily recovery snapshots, and opens the restore screen (handing it
// `beforeRestore`). The password field is emptied after every action. Without a picker the
// desktop's file dialogs are used.
class BackupRecoveryPage : public QWidget {
  Q_OBJECT

 public:
  BackupRecoveryPage(LocalBusinessApi* engine, SqliteBusinessRepository* repository,
                     std::function<QCoro::Task<void>()> beforeRestore, FilePicker* picker = nullptr,
                     QWidget* parent = nullptr);

  bool busy() const { return _busy; }
  QString message() const;
  StatusMessage* status() const { return _message; }
  // The restore screen while it is open over this one.
  RestoreLocalPage* restorePage() const;

 signals:
  // The user went back, or (`restored`) a backup was restored from this screen, which
  // signed the user out.
  void closed(bool restored);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  using Action = std::function<QCoro::Task<void>()>;

  QCoro::Task<void> run(Action action);
  QCoro::Task<void> exportBackup();
  QCoro::Task<void> exportSnapshot();
  QCoro::Task<void> requireAdministrator();
  void openRestore();
  void setBusy(bool busy);
  void showFailure(const QString& text);
  void showSuccess(const QString& text);

  LocalBusinessApi* _engine;
  SqliteBusinessRepository* _repository;
  std::function<QCoro::Task<void>()> _beforeRestore;
  FilePicker* _picker;
  bool _busy = false;
  bool _restored = false;

  QStackedLayout* _stack;
  QWidget* _main;
  QToolButton* _back;
  QPointer<RestoreLocalPage> _restorePage;
  QLineEdit* _password;
  QList<QPushButton*> _buttons;
  QPushButton* _restoreButton = nullptr;
  QProgressBar* _progress;
  StatusMessage* _message;
};

}  // namespace qb
