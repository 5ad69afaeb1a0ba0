#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "api/api_client.h"
#include "models/app_user.h"
#include "platform/clock.h"

class QStackedLayout;

namespace qb {

class AppShell;
class HttpClient;
class LocalDocuments;
class LoginPage;
class OfflineWorkspace;
class OnboardingPage;
class PrintService;
class PushNotificationService;
class SecureStorage;
class StartupPage;
class StockStore;

// The root of the online workspace: owns the service client, the offline cache and the
// signed-in user's store; reopens the last session at start (from the cache when the
// offline lease allows, otherwise online), signs users in and out, keeps the store synced
// while the program is in front, and shows start-up, sign-in, sign-up or the main shell.
class TallyHarborApp : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    // The service's API base; none: the deployment's service host.
    std::optional<QString> baseUrl;
    // Secure storage of session tokens; none: the system's keychain.
    std::shared_ptr<SecureStorage> secureStorage;
    std::shared_ptr<HttpClient> httpClient;
    std::shared_ptr<const Clock> clock = systemClock();
    std::shared_ptr<PrintService> printService;
    std::chrono::milliseconds liveSyncInterval{20000};
    // The program counts as in the background once it has been inactive this long (or at
    // once when its window is minimised or hidden).
    std::chrono::milliseconds backgroundAfter{60000};
    // Changes the client's limits (tests shorten them).
    std::function<void(ApiClient&)> configureClient;
    // None: the application's one instance.
    PushNotificationService* push = nullptr;
  };

  enum class Screen { Startup, SignIn, SignUp, SigningOut, Shell };

  explicit TallyHarborApp(Options options, QWidget* parent = nullptr);
  explicit TallyHarborApp(QWidget* parent = nullptr);
  ~TallyHarborApp() override;

  // Reopens the last session; does nothing while one runs.
  QCoro::Task<void> restoreSession();
  // Signs in; the businesses to choose from, or none when the user was accepted.
  QCoro::Task<std::vector<BusinessChoice>> login(QString email, QString password,
                                                 std::optional<QString> slug);
  // Builds, loads and shows the store of a signed-in user (sign-in and sign-up).
  QCoro::Task<void> acceptUser(AppUser user);
  // Signs out, unless local work would be lost or the workspace is offline.
  QCoro::Task<void> logout();

  // The program came to the front (true) or went to the background.
  void setForeground(bool foreground);
  bool foreground() const { return _foreground; }
  // What the application's state means for live sync: active is the front; inactive counts
  // as the background after `backgroundAfter`; hidden or suspended at once.
  void applicationStateChanged(Qt::ApplicationState state);

  Screen screen() const;
  ApiClient* client() const { return _client.get(); }
  StockStore* store() const;
  OfflineWorkspace* workspace() const;
  std::optional<QString> startupError() const { return _startupError; }
  bool restoring() const { return _restoring; }
  bool needsSignIn() const { return _needsSignIn; }
  double progress() const { return _progress; }
  QString stage() const { return _stage; }
  int sessionGeneration() const { return _sessionGeneration; }

  StartupPage* startupPage() const { return _startup; }
  LoginPage* loginPage() const;
  OnboardingPage* onboardingPage() const;
  AppShell* shell() const;
  // "scheme://host[:port]" of the client's base URL, and its host for addresses shown.
  QString origin() const;
  QString displayHost() const;
  // What receipts, estimates and end-of-day sheets are printed with.
  std::shared_ptr<PrintService> printService() const { return _options.printService; }

 signals:
  // The shown screen or the root's state changed.
  void stateChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Session;

  QCoro::Task<std::unique_ptr<Session>> _workspaceFor(AppUser user);
  QCoro::Task<void> _registerCachedPush(QPointer<StockStore> store);
  void _registerPush(const AppUser& user);
  QString _workspaceKey(const AppUser& user) const;
  QCoro::Task<void> _openDocuments();
  void _resumeLiveSync(bool refresh);
  void _adopt(std::unique_ptr<Session> session);
  // Ends a session's store and releases it (and its workspace after it) from the event loop.
  static void _retire(std::unique_ptr<Session> session);
  void _startRestore();
  void _startLogout();
  void _setStage(double progress, const QString& stage);

  void _rebuild();
  void _showPage(QWidget* page);
  void _dropPage(QWidget* page);

  Options _options;
  PushNotificationService* _push;
  std::unique_ptr<ApiClient> _client;
  std::shared_ptr<LocalDocuments> _documents;
  std::unique_ptr<Session> _session;

  std::optional<QString> _startupError;
  bool _needsSignIn = false;
  double _progress = 0.06;
  QString _stage = QStringLiteral("Starting Quillbase");
  bool _restoring = false;
  int _sessionGeneration = 0;
  bool _signingOut = false;
  bool _showingSignup = false;
  bool _foreground = true;
  bool _started = false;
  QTimer _backgroundTimer;
  QPointer<QWidget> _watchedWindow;

  QStackedLayout* _stack;
  StartupPage* _startup;
  QWidget* _signingOutView;
  QPointer<LoginPage> _login;
  std::optional<QString> _loginPreset;
  QPointer<OnboardingPage> _onboarding;
  QPointer<AppShell> _shell;
};

}  // namespace qb
