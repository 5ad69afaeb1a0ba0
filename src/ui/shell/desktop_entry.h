#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "models/json.h"
#include "platform/clock.h"
#include "ui/online/tallyharbor_app.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace qb {

class AppShell;
class ElidedLabel;
class FilePicker;
class StatusMessage;
class LocalBusinessApi;
class PrintService;
class SqliteBusinessRepository;
class StockStore;

// The first screen of the desktop application. Opens the local business file and the local
// engine once, offers creating, signing in to and restoring the local business (or the
// online workspace), and after a sign-in shows the main shell over the user's store. It
// owns the repository, the engine and the store for the life of the window.
class DesktopEntry : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    std::chrono::milliseconds refreshInterval{20000};
    std::shared_ptr<const Clock> clock = systemClock();
    // Given to every store; without one the entry prints through the system's print dialog.
    std::shared_ptr<PrintService> printService;
    // Without one the desktop's file dialogs are used.
    FilePicker* picker = nullptr;
    // The online workspace's service, session storage and timers.
    TallyHarborApp::Options online;
  };

  enum class View { Entry, SignedIn, Online, Backup };

  // The keys of the form's text fields, in form order.
  static const QStringList& fieldKeys();

  explicit DesktopEntry(Options options, QWidget* parent = nullptr);
  explicit DesktopEntry(QWidget* parent = nullptr);
  ~DesktopEntry() override;

  // Opens the repository and the engine and reads the business (once; started by the first
  // show).
  QCoro::Task<void> open();
  // The form's submit: creates the business first while the creation form is shown, then
  // signs in and builds the store.
  QCoro::Task<void> enter();
  // Saves the cart draft, signs out of the engine and releases the store.
  QCoro::Task<void> logout();
  // Stops the store's refresh before a restore replaces the document. The restore signs the
  // engine out itself; the store is released (without saving its draft) once the restore is
  // done, and the backup screen closes with it.
  QCoro::Task<void> lockForRestore();

  View view() const;
  bool busy() const { return _busy; }
  bool creating() const { return _creating; }
  bool onlineMode() const { return _onlineMode; }
  std::optional<QString> error() const { return _error; }
  // A success shown in place of the error, e.g. after a backup was restored.
  std::optional<QString> notice() const { return _notice; }
  bool hasBusiness() const { return _business.has_value(); }
  StockStore* store() const { return _store.get(); }
  LocalBusinessApi* engine() const { return _client.get(); }
  SqliteBusinessRepository* repository() const { return _repository.get(); }
  AppShell* shell() const;
  QTimer* refreshTimer() const { return _refreshTimer.get(); }
  // The online workspace's root, once it was opened.
  TallyHarborApp* onlineRoot() const { return _online; }
  QString title() const;

 signals:
  // The state changed (after open, enter, sign-out, a view switch).
  void stateChanged();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  QCoro::Task<void> readBusiness();
  // Reads the business again; after a restore the entry says so.
  void startRereadBusiness(bool restored = false, QWidget* focusAfter = nullptr);
  void adoptStore(std::unique_ptr<StockStore> store);
  void releaseStore();
  void startRefreshTimer();
  void stopRefreshTimer();
  void release(bool destroying);

  void setBusy(bool busy);
  void setCreating(bool creating);
  void setOnlineMode(bool online);
  void startEnter();
  void startLogout();

  void openRestore();
  void openBackupRecovery();
  void showBackupPage(QWidget* page);
  void closeBackupPage();
  void afterRestore(const QString& business);

  // Where the focus goes when a view appears or a submission failed.
  void focusEntry();
  void focusFailedField();
  QLineEdit* fieldForError(const QString& message) const;

  QWidget* buildEntryView();
  QWidget* buildOnlineView();
  void buildSignedInView();
  void updateEntryView();
  void updateStrip();
  void showCurrentView();

  Options _options;

  std::unique_ptr<SqliteBusinessRepository> _repository;
  std::unique_ptr<LocalBusinessApi> _client;
  std::unique_ptr<StockStore> _store;
  std::optional<Json> _business;
  bool _onlineMode = false;
  bool _creating = false;
  bool _busy = true;
  std::optional<QString> _error;
  std::optional<QString> _notice;
  std::unique_ptr<QTimer> _refreshTimer;
  bool _opened = false;
  bool _released = false;
  bool _closeWhenIdle = false;

  QStackedLayout* _views;
  QWidget* _entryView;
  QWidget* _onlineView;
  QWidget* _signedInView;
  QPointer<QWidget> _backupPage;

  ElidedLabel* _title;
  QProgressBar* _progress;
  StatusMessage* _status;
  QPushButton* _createButton;
  QWidget* _form;
  std::map<QString, QLineEdit*> _fields;
  std::map<QString, QWidget*> _fieldRows;
  QPushButton* _submit;
  QPushButton* _cancel;
  QPushButton* _onlineButton;
  QLabel* _onlineNote;
  QPushButton* _restoreButton;
  QPushButton* _backToLocal = nullptr;
  QPointer<TallyHarborApp> _online;

  QPointer<AppShell> _shell;
  QPointer<QWidget> _strip;
  QPointer<QPushButton> _backupButton;
};

}  // namespace qb
