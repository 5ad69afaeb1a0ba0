#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/app_version.h"
#include "ui/reports_settings/panel_card.h"

class QLabel;
class QPushButton;

namespace qb {

class HttpClient;
struct HttpResponse;

struct UpdateManifest {
  qint64 buildNumber = 0;
  QString version;
};

// Status 200 and a JSON object whose "build_number" reads as a decimal integer and whose
// "version" is digits.digits.digits; nothing otherwise (not JSON, nested too deep, another
// shape).
std::optional<UpdateManifest> readUpdateManifest(const HttpResponse& response);

// Where the update check looks and what it compares with; tests point it at a loopback
// server and a chosen installed build.
struct UpdateCheckOptions {
  QString host;  // scheme and host of the service, e.g. "https://quillbase.app"
  AppVersion installed;
  std::function<std::unique_ptr<HttpClient>()> makeClient;
  std::function<bool(const QUrl&)> openUrl;  // the system's browser
  std::chrono::milliseconds timeout{15000};

  static UpdateCheckOptions defaults();
};

// "Quillbase for Windows": compares the published build number with the installed one and,
// when a newer build exists, opens the download page in the browser. It never downloads
// anything itself.
class WindowsUpdateCard : public PanelCard {
  Q_OBJECT

 public:
  static constexpr const char* kManifestPath = "/downloads/windows/latest.json";

  explicit WindowsUpdateCard(QWidget* parent = nullptr);
  explicit WindowsUpdateCard(UpdateCheckOptions options, QWidget* parent = nullptr);

  // "Check for updates": one check at a time (the button is disabled while it runs).
  QCoro::Task<void> check();
  void getUpdate();

  bool checking() const { return _checking; }
  bool updateAvailable() const { return _updateAvailable; }
  QString status() const;

 signals:
  void checked();

 private:
  void _render();

  UpdateCheckOptions _options;
  bool _checking = false;
  bool _updateAvailable = false;
  QLabel* _status;
  QPushButton* _checkButton;
  QPushButton* _getButton;
};

}  // namespace qb
