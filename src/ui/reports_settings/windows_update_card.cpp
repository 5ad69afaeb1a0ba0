/*
 * Checks a published manifest for a newer Windows build and points the user to the download page.
 * readUpdateManifest turns an HTTP answer into a build number and version, or nothing. check()
 * fetches the manifest with a client made from the options, compares build numbers, writes the
 * outcome to the status label and emits checked(). getUpdate() only hands the download page to the
 * browser, and _render() maps _checking and _updateAvailable onto the buttons. Host, client,
 * browser opener and installed version all come from UpdateCheckOptions, so each can be replaced.
 */
#include "ui/reports_settings/windows_update_card.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <exception>

#include "api/http_client.h"
#include "api/qt_http_client.h"
#include "api/service_host.h"
#include "models/coercion.h"
#include "models/json.h"
#include "models/json_reader.h"
#include "ui/common/theme.h"

namespace qb {
namespace {

const QString kFailed =
    QStringLiteral("Could not check for updates. Connect to the internet and try again.");

}  // namespace

std::optional<UpdateManifest> readUpdateManifest(const HttpResponse& response) {
  // Any status other than 200, including redirects, yields nothing.
  if (response.status != 200) return std::nullopt;
  Json body;
  try {
    // A malformed or too-deep body throws JsonReadError, which becomes nothing here; other
    // exceptions reach check()'s catch.
    body = readUntrustedJson(response.body.toStdString());
  } catch (const JsonReadError&) {
    return std::nullopt;
  }
  if (!body.is_object()) return std::nullopt;
  const Json& build = detail::member(body, "build_number");
  const std::optional<qint64> number =
      build.is_number_float() ? std::nullopt : detail::parseDecimalInteger(detail::textForm(build));
  static const QRegularExpression versionForm(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"));
  const Json& version = detail::member(body, "version");
  const QString versionText = detail::textForm(version);
  // The version must be a JSON string matching three dot-separated digit groups: "2.10.3" passes,
  // while "2.10" and "v2.10.3" do not.
  if (!number || !version.is_string() || !versionForm.match(versionText).hasMatch()) {
    return std::nullopt;
  }
  return UpdateManifest{*number, versionText};
}

UpdateCheckOptions UpdateCheckOptions::defaults() {
  UpdateCheckOptions options;
  options.host = serviceHost();
  options.installed = installedVersion();
  // A new client is made for each check, and check() closes it afterwards.
  options.makeClient = [] { return std::make_unique<QtHttpClient>(); };
  options.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  return options;
}

WindowsUpdateCard::WindowsUpdateCard(QWidget* parent)
    : WindowsUpdateCard(UpdateCheckOptions::defaults(), parent) {}

WindowsUpdateCard::WindowsUpdateCard(UpdateCheckOptions options, QWidget* parent)
    : PanelCard(parent), _options(std::move(options)) {
  setObjectName(QStringLiteral("windowsUpdateCard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(22, 22, 22, 22);
  column->setSpacing(0);
  column->addWidget(makeLabel(QStringLiteral("Quillbase for Windows"), 24, QFont::Bold,
                              QColor(0x14, 0x1B, 0x2D), this));
  column->addSpacing(10);
  _status = makeLabel(QStringLiteral("Install new versions without removing your saved drafts."),
                      13, QFont::Normal, QColor(0x4A, 0x55, 0x68), this);
  _status->setObjectName(QStringLiteral("updateStatus"));
  _status->setWordWrap(true);
  column->addWidget(_status);
  column->addSpacing(14);

  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  _checkButton = new QPushButton(QStringLiteral("Check for updates"), this);
  _checkButton->setObjectName(QStringLiteral("checkForUpdates"));
  _checkButton->setAccessibleName(QStringLiteral("Check for updates"));
  Theme::setButtonVariant(_checkButton, ButtonVariant::Outlined);
  _getButton = new QPushButton(QStringLiteral("Get update"), this);
  _getButton->setObjectName(QStringLiteral("getUpdate"));
  _getButton->setAccessibleName(QStringLiteral("Get update"));
  Theme::setButtonVariant(_getButton, ButtonVariant::Filled);
  row->addWidget(_checkButton);
  row->addWidget(_getButton);
  row->addStretch(1);
  column->addLayout(row);

  connect(_checkButton, &QPushButton::clicked, this, [this] {
    QPointer<WindowsUpdateCard> self(this);
    auto run = [](QPointer<WindowsUpdateCard> self) -> QCoro::Task<void> {
      auto checking = self->check();
      co_await std::move(checking);
    };
    run(self);
  });
  connect(_getButton, &QPushButton::clicked, this, [this] { getUpdate(); });
  _render();
}

QString WindowsUpdateCard::status() const { return _status->text(); }

QCoro::Task<void> WindowsUpdateCard::check() {
  if (_checking) co_return;
  _checking = true;
  _render();
  QPointer<WindowsUpdateCard> self(this);
  const AppVersion installed = _options.installed;
  // An installed build that does not parse counts as 0, so any valid manifest build above 0
  // reports an update.
  const qint64 installedBuild = detail::parseDecimalInteger(installed.buildNumber).value_or(0);
  std::shared_ptr<HttpClient> client = _options.makeClient();
  HttpRequest request;
  request.method = "GET";
  request.url = QUrl(_options.host + QString::fromLatin1(kManifestPath));
  // Asks caches along the way not to answer with a stale copy of the manifest.
  request.headers = {{"Cache-Control", "no-cache"}};
  request.timeout = _options.timeout;

  std::optional<UpdateManifest> manifest;
  try {
    auto sending = client->send(std::move(request));
    HttpResponse response = co_await std::move(sending);
    manifest = readUpdateManifest(response);
  } catch (const std::exception&) {
    manifest.reset();  // no network, time-out: reported below like a bad answer
  }
  // Closed on every path, success or failure, before the self check, because the client belongs to
  // this coroutine rather than to the card.
  client->close();
  // If the card was destroyed while waiting, return without touching members; checked() is then
  // not emitted.
  if (!self) co_return;
  if (manifest) {
    // Only a strictly newer build counts: installed 41 against manifest 42 offers the update,
    // while 42 against 42 reports the latest.
    _updateAvailable = installedBuild < manifest->buildNumber;
    _status->setText(
        _updateAvailable
            ? QStringLiteral("Version %1 is available. Save your work and close "
                             "Quillbase before running the new installer.")
                  .arg(manifest->version)
            : QStringLiteral("You have the latest version (%1).").arg(installed.version));
  } else {
    // A failed check leaves _updateAvailable as it was, so an earlier "Get update" button stays
    // visible.
    _status->setText(kFailed);
  }
  _checking = false;
  _render();
  emit checked();
}

void WindowsUpdateCard::getUpdate() {
  // The download page is the host's root with a fragment, giving "<host>/#download-windows".
  QUrl page(_options.host + QStringLiteral("/"));
  page.setFragment(QStringLiteral("download-windows"));
  // When there is no opener, or the opener returns false, the user is told the host name to open
  // by hand.
  if (!_options.openUrl || !_options.openUrl(page)) {
    _status->setText(QStringLiteral("Open ") + QUrl(_options.host).host() +
                     QStringLiteral(" in your browser to download the update."));
  }
}

void WindowsUpdateCard::_render() {
  _checkButton->setText(_checking ? QStringLiteral("Checking…")
                                  : QStringLiteral("Check for updates"));
  _checkButton->setEnabled(!_checking);
  // "Get update" appears only after a check has found a newer build.
  _getButton->setVisible(_updateAvailable);
}

}  // namespace qb
