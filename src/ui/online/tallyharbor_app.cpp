/*
 * Root widget of the online workspace, with the start-up page and a signing-out spinner in a
 * stacked layout. restoreSession first tries the cached identity and local data; if that fails it
 * asks the service who is signed in, then builds, loads and adopts a Session. login and acceptUser
 * replace the current session, and logout clears it. screen() chooses a screen from a few flags
 * and whether a store exists, and _rebuild creates, shows or drops the matching pages. Each
 * coroutine checks a QPointer to itself after every await. Retired sessions are deleted from the
 * event loop, and the foreground state starts and stops live sync.
 */
#include "ui/online/tallyharbor_app.h"

#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QHideEvent>
#include <QShowEvent>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>
#include <typeinfo>

#include "api/errors.h"
#include "api/push_notification_service.h"
#include "api/session_store.h"
#include "offline/local_database_native.h"
#include "offline/offline_workspace.h"
#include "platform/secure_storage.h"
#include "store/stock_store.h"
#include "ui/common/delete_soon.h"
#include "ui/common/keyboard.h"
#include "ui/common/spinner.h"
#include "ui/common/theme.h"
#include "ui/online/login_page.h"
#include "ui/online/onboarding_page.h"
#include "ui/online/startup_page.h"
#include "ui/shell/app_shell.h"

namespace qb {

namespace {

// Set as the start-up error by logout when the store still has unsynced work; the session and
// shell then stay as they are.
const QString kUnsyncedSignOut =
    QStringLiteral("Sync or resolve your local drafts before signing out.");
// Fallback text for restore failures that are neither an ApiException, a StateError nor a
// SecureStorageError.
const QString kStartupFailed =
    QStringLiteral("Could not open your workspace. Check connection and device storage.");

// A non-object, a missing key and a non-string value all give an empty string, so callers test
// only isEmpty(); {"business_slug": 7} yields "" and restoreSession then tries business_id.
QString textOf(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return QString::fromStdString(found->get<std::string>());
}

}  // namespace

// A signed-in user's store over its offline workspace (when the user's business has one).
// The store goes before the workspace it uses.
struct TallyHarborApp::Session {
  // Declared before the store: members are destroyed in reverse order, so on implicit destruction
  // the store ends before the workspace it points into.
  std::unique_ptr<OfflineWorkspace> workspace;
  std::unique_ptr<StockStore> store;
};

// Default Options: the shared push service, the system clock, 20 s live sync and 60 s before
// inactivity counts as background.
TallyHarborApp::TallyHarborApp(QWidget* parent) : TallyHarborApp(Options{}, parent) {}

TallyHarborApp::TallyHarborApp(Options options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
  setObjectName(QStringLiteral("tallyHarborApp"));
  setWindowTitle(QStringLiteral("Quillbase"));
  Keyboard::install();
  // With no push service in the options, the application-wide instance is used.
  _push = _options.push ? _options.push : &PushNotificationService::instance();
  _client =
      std::make_unique<ApiClient>(_options.baseUrl, _options.httpClient, _options.secureStorage);
  // Runs before the client has made any request, so changed limits apply from the first call.
  if (_options.configureClient) _options.configureClient(*_client);

  _stack = new QStackedLayout(this);
  _stack->setContentsMargins(0, 0, 0, 0);
  // The start-up page keeps the retry callback, so it holds only a guarded pointer and does
  // nothing once this widget is gone.
  QPointer<TallyHarborApp> self(this);
  _startup = new StartupPage(
      [self] {
        if (self) self->_startRestore();
      },
      this);
  _stack->addWidget(_startup);

  _signingOutView = new QWidget(this);
  _signingOutView->setObjectName(QStringLiteral("signingOutView"));
  _signingOutView->setAccessibleName(QStringLiteral("Signing out"));
  auto* busy = new QVBoxLayout(_signingOutView);
  busy->addStretch(1);
  busy->addWidget(new Spinner(_signingOutView, 40), 0, Qt::AlignCenter);
  busy->addStretch(1);
  _stack->addWidget(_signingOutView);

  // Single shot: one inactive period fires at most one move to the background.
  _backgroundTimer.setSingleShot(true);
  connect(&_backgroundTimer, &QTimer::timeout, this, [this] { setForeground(false); });
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          &TallyHarborApp::applicationStateChanged);
  // With no store and no flag set, screen() is Startup, so this shows the start-up page with the
  // initial 0.06 progress and stage.
  _rebuild();
  // Unless sign-up is shown first, the last session is reopened at once.
  if (!_showingSignup) _startRestore();
}

// Teardown order: stop the timer and event filter so nothing calls setForeground, delete the shell
// built over the store, dispose and free the store before its workspace, then close the client.
TallyHarborApp::~TallyHarborApp() {
  _backgroundTimer.stop();
  if (_watchedWindow) _watchedWindow->removeEventFilter(this);
  if (_shell) delete _shell.data();
  if (_session) {
    if (_session->store) _session->store->dispose();
    _session->store.reset();
    _session->workspace.reset();
    _session.reset();
  }
  _client->close();
}

// Null whenever no session is adopted; screen() uses this to decide between Shell and the other
// screens.
StockStore* TallyHarborApp::store() const { return _session ? _session->store.get() : nullptr; }

OfflineWorkspace* TallyHarborApp::workspace() const {
  return _session ? _session->workspace.get() : nullptr;
}

LoginPage* TallyHarborApp::loginPage() const { return _login.data(); }
OnboardingPage* TallyHarborApp::onboardingPage() const { return _onboarding.data(); }
AppShell* TallyHarborApp::shell() const { return _shell.data(); }

QString TallyHarborApp::origin() const { return urlOrigin(QUrl(_client->baseUrl())); }

// The port is added only when the URL has one: port 8443 on host h gives "h:8443", and with no
// port QUrl::port() returns -1, which gives just "h".
QString TallyHarborApp::displayHost() const {
  const QUrl url(_client->baseUrl());
  return url.port() > 0 ? url.host() + QStringLiteral(":") + QString::number(url.port())
                        : url.host();
}

QString TallyHarborApp::_workspaceKey(const AppUser& user) const {
  return origin() + QStringLiteral("|") + user.businessId + QStringLiteral("|") +
         QString::number(user.id);
}

// Checked in priority order: sign-up, then signing out, then any store (even a locked one), then
// sign-in, and Startup when none applies.
TallyHarborApp::Screen TallyHarborApp::screen() const {
  if (_showingSignup) return Screen::SignUp;
  if (_signingOut) return Screen::SigningOut;
  if (store()) return Screen::Shell;
  if (_needsSignIn) return Screen::SignIn;
  return Screen::Startup;
}

// Session restore.

void TallyHarborApp::_startRestore() {
  // The QPointer is a coroutine parameter, not a capture, so it is copied into the coroutine frame
  // and outlives the temporary lambda.
  auto run = [](QPointer<TallyHarborApp> self) -> QCoro::Task<void> {
    if (!self) co_return;
    auto restoring = self->restoreSession();
    co_await std::move(restoring);
  };
  run(QPointer<TallyHarborApp>(this));
}

// Rebuilds at once so the start-up page shows each stage as it is reached.
void TallyHarborApp::_setStage(double progress, const QString& stage) {
  _progress = progress;
  _stage = stage;
  _rebuild();
}

QCoro::Task<void> TallyHarborApp::_openDocuments() {
  // Opened once and reused; acceptUser clears _documents so that the next call opens them again.
  if (_documents) co_return;
  QPointer<TallyHarborApp> self(this);
  auto opening = openLocalDatabase();
  std::unique_ptr<LocalDocuments> documents = co_await std::move(opening);
  // If the widget died while opening, the new documents are closed instead of being kept.
  if (!self) {
    auto closing = documents->close();
    co_await std::move(closing);
    co_return;
  }
  _documents = std::shared_ptr<LocalDocuments>(std::move(documents));
}

QCoro::Task<void> TallyHarborApp::restoreSession() {
  // Re-entry guard: a retry pressed during a restore does nothing.
  if (_restoring) co_return;
  QPointer<TallyHarborApp> self(this);
  _restoring = true;
  // Clearing the error makes the start-up page show progress instead of the failure card.
  _startupError.reset();
  _setStage(0.12, QStringLiteral("Connecting securely"));
  std::unique_ptr<Session> session;
  try {
    // The business remembered for this origin is selected first, so the cache scope used below
    // belongs to it.
    auto readingLast = SessionStore::lastBusiness(_client->sessionStore().storage(), origin());
    std::optional<QString> last = co_await std::move(readingLast);
    if (!self) co_return;
    if (last) {
      auto selecting = _client->selectBusiness(*last);
      co_await std::move(selecting);
    }

    auto opening = _openDocuments();
    co_await std::move(opening);
    if (!self) co_return;

    // An empty result sends control to the online path starting at me().
    auto lookingUp = OfflineWorkspace::active(_documents, _client->cacheScope(), _options.clock);
    std::optional<AppUser> cached = co_await std::move(lookingUp);
    if (!self) co_return;
    if (!cached) {
      // An identity whose lease ran out still tells which business to sign in to.
      auto reading = _documents->read(OfflineWorkspace::activeDocument(_client->cacheScope()));
      std::optional<Json> stale = co_await std::move(reading);
      if (!self) co_return;
      if (stale) {
        // The slug is preferred; the business id is the fallback, and when both are empty nothing
        // is selected.
        QString slug = textOf(*stale, "business_slug");
        if (slug.isEmpty()) slug = textOf(*stale, "business_id");
        if (!slug.isEmpty()) {
          auto selecting = _client->selectBusiness(slug);
          co_await std::move(selecting);
        }
      }
    } else {
      // A copy, because cached is not used again after the session is built from it.
      const AppUser user = *cached;
      auto selecting = _client->selectBusiness(user.businessSlug.isEmpty() ? user.businessId
                                                                           : user.businessSlug);
      co_await std::move(selecting);
      session = std::make_unique<Session>();
      session->workspace = std::make_unique<OfflineWorkspace>(
          _documents, origin(), user, _client->cacheScope(), _options.clock);
      StockStoreOptions storeOptions;
      storeOptions.liveSyncInterval = _options.liveSyncInterval;
      storeOptions.clock = _options.clock;
      storeOptions.printService = _options.printService;
      session->store = StockStore::remote(_client.get(), user, session->workspace.get(),
                                          std::move(storeOptions));
      // Reports whether the local data is good enough to show the shell without going online.
      auto restoringLocal = session->store->restoreLocal();
      const bool usable = co_await std::move(restoringLocal);
      if (!self) {
        _retire(std::move(session));
        co_return;
      }
      if (usable) {
        // Taken before the session is moved into _adopt, so the background check can still reach
        // this store.
        QPointer<StockStore> store(session->store.get());
        _adopt(std::move(session));
        _restoring = false;
        // Opening from the cache: refresh at once (if in front), since the data may be old.
        _resumeLiveSync(true);
        _rebuild();
        auto confirm = [](QPointer<TallyHarborApp> self,
                          QPointer<StockStore> store) -> QCoro::Task<void> {
          if (!self) co_return;
          auto registering = self->_registerCachedPush(store);
          co_await std::move(registering);
        };
        confirm(self, store);
        co_return;
      }
      // Local data not usable: this session is discarded and the online path below builds a new
      // one.
      _retire(std::move(session));
    }

    // Any failure here throws; a 401 or 404 sends the user to sign-in in the handlers below.
    auto asking = _client->me();
    AppUser user = co_await std::move(asking);
    if (!self) co_return;
    _setStage(0.42, QStringLiteral("Loading your workspace"));

    auto building = _workspaceFor(user);
    session = co_await std::move(building);
    if (!self) {
      _retire(std::move(session));
      co_return;
    }
    // Load errors propagate to the handlers below; the still-held session is then retired after
    // them.
    auto loading = session->store->load();
    co_await std::move(loading);
    if (!self) {
      _retire(std::move(session));
      co_return;
    }
    _setStage(0.92, QStringLiteral("Preparing live inventory"));
    // Started without waiting; registration runs alongside the adoption below.
    _registerPush(user);
    _adopt(std::move(session));
    // Cleared before _rebuild so restoring() is already false when stateChanged fires.
    _restoring = false;
    // The load has just synced: no immediate refresh.
    _resumeLiveSync(false);
    _rebuild();
    co_return;
  } catch (const ApiException& error) {
    if (self) {
      if (error.status() == 401 || error.status() == 404) _needsSignIn = true;
      if (error.status() == 401) {
        _startupError.reset();
      } else {
        _startupError = error.message();
      }
    }
  } catch (const std::exception& error) {
    if (self) {
      // Logs the exception's type name with its text; the user sees only the shorter message
      // chosen below.
      qDebug().noquote() << QStringLiteral("Workspace startup failed (%1): %2")
                                .arg(QString::fromLatin1(typeid(error).name()), errorText(error));
      if (const auto* state = dynamic_cast<const StateError*>(&error)) {
        _startupError = state->message();
      } else if (dynamic_cast<const SecureStorageError*>(&error) != nullptr) {
        // Not the connection: say what is missing on this PC.
        _startupError =
            QStringLiteral("Could not open your workspace: ") + QString::fromUtf8(error.what());
      } else {
        _startupError = kStartupFailed;
      }
    }
  }
  // Only non-null when an exception was thrown after a session was built, e.g. when load() failed.
  if (session) _retire(std::move(session));
  if (!self) co_return;
  // Leaves the start-up page with its error, or the sign-in page when _needsSignIn was set.
  _restoring = false;
  _rebuild();
}

QCoro::Task<std::unique_ptr<TallyHarborApp::Session>> TallyHarborApp::_workspaceFor(AppUser user) {
  auto session = std::make_unique<Session>();
  // An offline workspace only for a sync protocol above zero, a known business and open documents;
  // otherwise the store runs with a null workspace.
  if (user.syncProtocol > 0 && !user.businessId.isEmpty() && _documents) {
    session->workspace = std::make_unique<OfflineWorkspace>(_documents, origin(), user,
                                                            _client->cacheScope(), _options.clock);
  }
  StockStoreOptions storeOptions;
  storeOptions.liveSyncInterval = _options.liveSyncInterval;
  storeOptions.clock = _options.clock;
  storeOptions.printService = _options.printService;
  session->store =
      StockStore::remote(_client.get(), user, session->workspace.get(), std::move(storeOptions));
  if (session->workspace) {
    try {
      // The identity is saved before local data is restored; if either throws, the half-built
      // session is retired and the error goes to the caller.
      auto saving = session->workspace->saveIdentity();
      co_await std::move(saving);
      auto restoring = session->store->restoreLocal();
      co_await std::move(restoring);
    } catch (...) {
      _retire(std::move(session));
      throw;
    }
  }
  co_return session;
}

// Sign-in and sign-out.

QCoro::Task<std::vector<BusinessChoice>> TallyHarborApp::login(QString email, QString password,
                                                               std::optional<QString> slug) {
  QPointer<TallyHarborApp> self(this);
  // Bumped so that a pending _registerCachedPush from the earlier session does not register.
  ++_sessionGeneration;
  auto pausing = _push->suspend();
  co_await std::move(pausing);
  if (!self) co_return std::vector<BusinessChoice>{};
  auto signingIn = _client->signIn(std::move(email), std::move(password), std::move(slug));
  SignInResult result = co_await std::move(signingIn);
  if (!self) co_return std::vector<BusinessChoice>{};
  // No user yet: the business choices are returned; an empty vector means the user was accepted or
  // this widget is gone.
  if (!result.user) co_return result.choices;
  auto accepting = acceptUser(*result.user);
  co_await std::move(accepting);
  co_return std::vector<BusinessChoice>{};
}

QCoro::Task<void> TallyHarborApp::acceptUser(AppUser user) {
  QPointer<TallyHarborApp> self(this);
  // An empty business slug on the user keeps the business the client already has selected.
  auto selecting = _client->selectBusiness(user.businessSlug.isEmpty() ? _client->businessSlug()
                                                                       : user.businessSlug);
  co_await std::move(selecting);
  if (!self) co_return;

  // The cache is reopened only once the old store's draft writes are done.
  if (StockStore* old = store()) old->stopLiveSync();
  if (OfflineWorkspace* old = workspace()) {
    auto settling = old->waitForDraftWrites();
    co_await std::move(settling);
    if (!self) co_return;
  }
  // Moved out before the await so _openDocuments below sees no documents and opens them afresh.
  if (_documents) {
    std::shared_ptr<LocalDocuments> documents = std::move(_documents);
    _documents.reset();
    auto closing = documents->close();
    co_await std::move(closing);
    if (!self) co_return;
  }
  auto opening = _openDocuments();
  co_await std::move(opening);
  if (!self) co_return;

  // The slug now selected is remembered for this origin, and restoreSession selects it at the next
  // start.
  auto remembering = SessionStore::rememberBusiness(_client->sessionStore().storage(), origin(),
                                                    _client->businessSlug());
  co_await std::move(remembering);
  if (!self) co_return;

  auto building = _workspaceFor(user);
  std::unique_ptr<Session> session = co_await std::move(building);
  if (!self) {
    _retire(std::move(session));
    co_return;
  }
  // A failed load retires only the new session; the previous one stays adopted and the error
  // reaches the caller.
  try {
    auto loading = session->store->load();
    co_await std::move(loading);
  } catch (...) {
    _retire(std::move(session));
    throw;
  }
  if (!self) {
    _retire(std::move(session));
    co_return;
  }
  _registerPush(session->store->user);
  // Adopting retires the previous session and drops its shell.
  _adopt(std::move(session));
  _showingSignup = false;
  _needsSignIn = false;
  _startupError.reset();
  // No refresh: load() has just synced.
  _resumeLiveSync(false);
  _rebuild();
}

void TallyHarborApp::_startLogout() {
  // No caller awaits this, so a failed sign-out is logged, not rethrown.
  auto run = [](QPointer<TallyHarborApp> self) -> QCoro::Task<void> {
    if (!self) co_return;
    try {
      auto leaving = self->logout();
      co_await std::move(leaving);
    } catch (const std::exception& error) {
      qDebug().noquote() << "Sign-out failed:" << errorText(error);
    }
  };
  run(QPointer<TallyHarborApp>(this));
}

QCoro::Task<void> TallyHarborApp::logout() {
  // Ignored while a sign-out runs or when nothing is signed in.
  if (_signingOut || !store()) co_return;
  QPointer<TallyHarborApp> self(this);
  ++_sessionGeneration;
  StockStore* current = store();
  // Only stateChanged is emitted; the screen stays the shell and the error can be read through
  // startupError().
  if (current->hasUnsyncedWork()) {
    _startupError = kUnsyncedSignOut;
    emit stateChanged();
    co_return;
  }
  // Returns silently while the store cannot write online.
  if (!current->canWriteOnline()) co_return;
  current->stopLiveSync();
  _signingOut = true;
  _rebuild();

  // The service sign-out is attempted only after push unregistration succeeded, but the token and
  // the offline cache are cleared in every case, each step catching its own failure.
  bool unregistered = true;
  try {
    auto unregistering = _push->unregister(_client.get());
    co_await std::move(unregistering);
  } catch (const std::exception& error) {
    unregistered = false;
    qDebug().noquote() << "Push unregistration failed:" << errorText(error);
  }
  if (!self) co_return;
  if (unregistered) {
    try {
      auto leaving = _client->logout();
      co_await std::move(leaving);
    } catch (const std::exception& error) {
      qDebug().noquote() << "Service sign-out failed:" << errorText(error);
    }
    if (!self) co_return;
  }
  try {
    auto clearing = _client->sessionStore().clear();
    co_await std::move(clearing);
  } catch (const std::exception& error) {
    qDebug().noquote() << "Session token not cleared:" << errorText(error);
  }
  if (!self) co_return;
  if (OfflineWorkspace* offline = workspace()) {
    try {
      auto clearing = offline->clear();
      co_await std::move(clearing);
    } catch (const std::exception& error) {
      qDebug().noquote() << "Offline cache not cleared:" << errorText(error);
    }
    if (!self) co_return;
  }
  // The shell is dropped before the session is retired because it was built over the store.
  if (_shell) _dropPage(_shell);
  _shell = nullptr;
  _retire(std::move(_session));
  // With no store left, this sends screen() to SignIn.
  _needsSignIn = true;
  _signingOut = false;
  _rebuild();
}

// Push registration.

void TallyHarborApp::_registerPush(const AppUser& user) {
  // The key is computed now, and the pointers and key are parameters copied into the coroutine
  // frame.
  auto run = [](PushNotificationService* push, ApiClient* client,
                QString key) -> QCoro::Task<void> {
    auto registering = push->registerWorkspace(client, std::move(key));
    co_await std::move(registering);
  };
  run(_push, _client.get(), _workspaceKey(user));
}

QCoro::Task<void> TallyHarborApp::_registerCachedPush(QPointer<StockStore> store) {
  QPointer<TallyHarborApp> self(this);
  // Login and logout increment the generation; a changed value means the session this call was
  // started for has ended.
  const int generation = _sessionGeneration;
  try {
    auto asking = _client->me();
    AppUser user = co_await std::move(asking);
    if (!self || !store || generation != _sessionGeneration || store.data() != this->store()) {
      co_return;
    }
    // Registers only when the online identity matches the cached one: cached user 12 of business
    // b7 against a service reply of 12 of b9 registers nothing.
    if (user.id != store->user.id || user.businessId != store->user.businessId) co_return;
    auto registering = _push->registerWorkspace(_client.get(), _workspaceKey(user));
    co_await std::move(registering);
  } catch (...) {
    // Registered later, once the session is confirmed online.
  }
}

// Live sync and the program's foreground.

void TallyHarborApp::_resumeLiveSync(bool refresh) {
  StockStore* current = store();
  // No live sync in the background, without a store, or on a disposed store.
  if (!_foreground || !current || current->disposed) return;
  current->startLiveSync();
  if (!refresh) return;
  auto run = [](QPointer<StockStore> store) -> QCoro::Task<void> {
    if (!store) co_return;
    try {
      auto refreshing = store->refresh();
      co_await std::move(refreshing);
    } catch (const std::exception& error) {
      qDebug().noquote() << "Refresh on return failed:" << errorText(error);
    }
  };
  run(QPointer<StockStore>(current));
}

void TallyHarborApp::setForeground(bool foreground) {
  // Stopped even when nothing changes, so a pending inactivity timeout is cancelled by any call.
  _backgroundTimer.stop();
  if (foreground == _foreground) return;
  _foreground = foreground;
  if (foreground) {
    _resumeLiveSync(true);
    // Coming to the front retries a failed restore, but only while the start-up screen with an
    // error is shown.
    if (!store() && _startupError && screen() == Screen::Startup) _startRestore();
  } else if (StockStore* current = store()) {
    current->stopLiveSync();
  }
  emit stateChanged();
}

void TallyHarborApp::applicationStateChanged(Qt::ApplicationState state) {
  // Application state changes are ignored while this widget is hidden.
  if (!isVisible()) return;
  switch (state) {
    case Qt::ApplicationActive:
      setForeground(true);
      break;
    case Qt::ApplicationInactive:
      // Another window in front for a moment is not the background yet.
      if (_foreground && !_backgroundTimer.isActive()) {
        _backgroundTimer.start(_options.backgroundAfter);
      }
      break;
    default:
      // Hidden and suspended states count as the background at once.
      setForeground(false);
      break;
  }
}

bool TallyHarborApp::eventFilter(QObject* watched, QEvent* event) {
  // Watches the top-level window: minimising goes to the background, and restoring comes back
  // unless the application is hidden or suspended.
  if (watched == _watchedWindow && event->type() == QEvent::WindowStateChange && isVisible()) {
    if (window()->isMinimized()) {
      setForeground(false);
    } else if (QGuiApplication::applicationState() != Qt::ApplicationHidden &&
               QGuiApplication::applicationState() != Qt::ApplicationSuspended) {
      setForeground(true);
    }
  }
  // The event is never consumed; the window still handles it.
  return QWidget::eventFilter(watched, event);
}

void TallyHarborApp::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Moves the filter when this widget was placed in a different top-level window.
  if (_watchedWindow != window()) {
    if (_watchedWindow) _watchedWindow->removeEventFilter(this);
    _watchedWindow = window();
    _watchedWindow->installEventFilter(this);
  }
  // Only shows caused by code set the state; spontaneous ones from the window system are left to
  // applicationStateChanged.
  if (!event->spontaneous()) setForeground(!window()->isMinimized());
}

void TallyHarborApp::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Hidden behind the local workspace: no syncing for a screen nobody sees.
  if (!event->spontaneous()) setForeground(false);
}

// Sessions.

void TallyHarborApp::_adopt(std::unique_ptr<Session> session) {
  // The old session is detached first and retired only after the shell built over its store is
  // dropped.
  std::unique_ptr<Session> old = std::move(_session);
  _session = std::move(session);
  if (_shell) {
    _dropPage(_shell);
    _shell = nullptr;
  }
  if (old) _retire(std::move(old));
  // The connection ends when the store is deleted; the lambda rebuilds only when the lock state
  // differs from whether the login page is current, e.g. locked while the shell is shown.
  connect(_session->store.get(), &StockStore::changed, this, [this] {
    // Only the lock changes the screen; the shell follows the store by itself.
    if (store() && (store()->locked != (_login && _stack->currentWidget() == _login))) _rebuild();
  });
}

void TallyHarborApp::_retire(std::unique_ptr<Session> session) {
  if (!session) return;
  // Disposed at once, freed later; the queued call deletes the store before its workspace.
  if (session->store) session->store->dispose();
  // From the event loop: the caller may be inside one of the store's own calls.
  StockStore* store = session->store.release();
  OfflineWorkspace* workspace = session->workspace.release();
  // Queued to the application object, so the deletion still runs after this widget is gone.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [store, workspace] {
        delete store;
        delete workspace;
      },
      Qt::QueuedConnection);
}

// Screens.

void TallyHarborApp::_showPage(QWidget* page) {
  // Pages join the stack lazily on first show.
  if (_stack->indexOf(page) < 0) _stack->addWidget(page);
  if (_stack->currentWidget() != page) _stack->setCurrentWidget(page);
}

void TallyHarborApp::_dropPage(QWidget* page) {
  if (!page) return;
  _stack->removeWidget(page);
  page->hide();
  // The page may be the one calling (its button, its submit); let that call return first.
  deleteSoon(page);
}

void TallyHarborApp::_rebuild() {
  QPointer<TallyHarborApp> self(this);
  const Screen shown = screen();
  StockStore* current = store();
  // current is only read when the screen is Shell, where store() is non-null.
  const bool lockedStore = shown == Screen::Shell && current->locked;
  const bool wantsLogin = shown == Screen::SignIn || lockedStore;

  if (shown != Screen::SignUp && _onboarding) {
    _dropPage(_onboarding);
    _onboarding = nullptr;
  }
  // A locked store gets a login page preset to the current business; the sign-in screen gets none.
  const std::optional<QString> preset =
      lockedStore ? std::optional<QString>(_client->businessSlug()) : std::nullopt;
  // A login page is recreated when its preset no longer matches, e.g. after moving from the
  // sign-in screen to a locked store.
  if (_login && (!wantsLogin || preset != _loginPreset)) {
    _dropPage(_login);
    _login = nullptr;
  }

  switch (shown) {
    case Screen::SignUp:
      if (!_onboarding) {
        _onboarding = new OnboardingPage(
            _client.get(), displayHost(),
            [self](AppUser user) -> QCoro::Task<void> {
              if (!self) co_return;
              auto accepting = self->acceptUser(std::move(user));
              co_await std::move(accepting);
            },
            [self] {
              if (!self) return;
              self->_showingSignup = false;
              self->_needsSignIn = true;
              self->_rebuild();
            },
            this);
      }
      _showPage(_onboarding);
      break;
    case Screen::SigningOut:
      _showPage(_signingOutView);
      break;
    case Screen::Shell:
    case Screen::SignIn:
      if (wantsLogin) {
        if (!_login) {
          _loginPreset = preset;
          _login = new LoginPage(
              preset, displayHost(),
              [self](QString email, QString password,
                     std::optional<QString> slug) -> QCoro::Task<std::vector<BusinessChoice>> {
                if (!self) co_return std::vector<BusinessChoice>{};
                auto signingIn =
                    self->login(std::move(email), std::move(password), std::move(slug));
                co_return co_await std::move(signingIn);
              },
              [self] {
                if (!self) return;
                self->_showingSignup = true;
                self->_rebuild();
              },
              this);
        }
        _showPage(_login);
      } else {
        // One shell per adopted store: _adopt and logout drop it so that the next rebuild builds
        // one for the new store.
        if (!_shell) {
          _shell = new AppShell(
              current,
              [self] {
                if (self) self->_startLogout();
              },
              this);
          _shell->setObjectName(QStringLiteral("onlineShell"));
        }
        _showPage(_shell);
      }
      break;
    case Screen::Startup:
      // The page gets the current fields; an error shows its failure card in place of progress.
      _startup->setState(_progress, _stage, _startupError);
      _showPage(_startup);
      break;
  }
  // Emitted on each rebuild, whether or not the shown page changed.
  emit stateChanged();
}

}  // namespace qb
