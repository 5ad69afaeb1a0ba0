#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

class QSettings;
class QWidget;

namespace qb {

// Where the main window opens: its inner geometry (without the frame) and whether it is
// maximised.
struct WindowPlacement {
  QRect geometry;
  bool maximized = false;

  bool operator==(const WindowPlacement&) const = default;
};

// The window opens at most this large.
inline constexpr QSize kPreferredWindowSize{1280, 800};
// Room left for the title bar and borders the desktop adds around the window before it is
// first shown (the real frame is unknown until then).
inline constexpr QMargins kFrameAllowance{8, 32, 8, 8};

// The placement for screens with the given available geometries (desktop minus task bars;
// the first is the primary screen). A remembered placement is kept on the screen that holds
// the middle of its top edge, shrunk and moved until it fits there; when no screen holds it
// any more its position is ignored and the window is centred on the primary screen. Without
// one the window is kPreferredWindowSize or the available size, whichever is smaller,
// centred on the primary screen.
WindowPlacement chooseWindowPlacement(const std::optional<WindowPlacement>& remembered,
                                      const QList<QRect>& available,
                                      QMargins frame = kFrameAllowance);

// The available geometries of the connected screens, the primary one first.
QList<QRect> availableScreenGeometries();

// The settings file of the window placement, in the application's data folder.
QString windowSettingsPath();
std::optional<WindowPlacement> readWindowPlacement(QSettings& settings);
void writeWindowPlacement(QSettings& settings, const WindowPlacement& placement);

// Shows `window` where chooseWindowPlacement puts it (the remembered placement read from
// windowSettingsPath) and remembers its size, position and maximised state when it closes.
// `available` defaults to availableScreenGeometries().
void showPlacedWindow(QWidget* window, std::optional<QList<QRect>> available = std::nullopt);

}  // namespace qb
