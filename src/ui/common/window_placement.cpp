/*
 * Decides where the main window opens and remembers that choice when it closes.
 * chooseWindowPlacement works on plain rectangles: it takes the remembered placement, the
 * available rectangles of the screens and a frame allowance, then uses innerSpace, keepInside and
 * centred to shrink, clamp or centre the inner geometry. showPlacedWindow reads the INI file at
 * windowSettingsPath, applies the chosen geometry and maximised state, and installs a
 * PlacementKeeper. On the window's close event the keeper writes the placement back through
 * writeWindowPlacement.
 */
#include "ui/common/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <algorithm>

#include "platform/data_directories.h"

namespace qb {

namespace {

// The largest inner size whose framed window fits in `area`.
QSize innerSpace(const QRect& area, QMargins frame) {
  // Each side is kept at 1 or more, so an area smaller than the frame still gives a valid size.
  // For example, a 1920 x 1040 area with margins 8/32/8/8 gives 1904 x 1000.
  return {std::max(1, area.width() - frame.left() - frame.right()),
          std::max(1, area.height() - frame.top() - frame.bottom())};
}

// Moves `inner` (already small enough) so that its framed window lies inside `area`.
QRect keepInside(QRect inner, const QRect& area, QMargins frame) {
  const int minX = area.left() + frame.left();
  const int minY = area.top() + frame.top();
  // QRect::right() is left() + width() - 1, hence the +1. With area right 1919, frame right 8 and
  // width 1904: maxX = 1919 - 8 - 1904 + 1 = 8.
  const int maxX = area.right() - frame.right() - inner.width() + 1;
  const int maxY = area.bottom() - frame.bottom() - inner.height() + 1;
  // std::clamp needs low <= high. The std::max raises a too-small upper bound to the lower one, so
  // a window that does not fit is pinned to the top-left limit.
  inner.moveTo(std::clamp(inner.x(), minX, std::max(minX, maxX)),
               std::clamp(inner.y(), minY, std::max(minY, maxY)));
  return inner;
}

// Centres `size`, first cut down to the inner space. For example, 1280 x 800 in a 1904 x 1000
// space at the origin with frame left 8 and top 32 lands at (8 + 312, 32 + 100) = (320, 132).
QRect centred(QSize size, const QRect& area, QMargins frame) {
  const QSize space = innerSpace(area, frame);
  size = size.boundedTo(space);
  const int x = area.left() + frame.left() + (space.width() - size.width()) / 2;
  const int y = area.top() + frame.top() + (space.height() - size.height()) / 2;
  return {QPoint(x, y), size};
}

// Saves the placement when the window closes.
class PlacementKeeper : public QObject {
 public:
  explicit PlacementKeeper(QWidget* window) : QObject(window), _window(window) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == _window && event->type() == QEvent::Close) {
      QSettings settings(windowSettingsPath(), QSettings::IniFormat);
      // When maximised, geometry() is the maximised rectangle, so normalGeometry() is stored
      // instead. The next start then restores the un-maximised size.
      const QRect normal = _window->isMaximized() ? _window->normalGeometry() : _window->geometry();
      writeWindowPlacement(settings, {normal, _window->isMaximized()});
    }
    // Returning false lets the close event still reach the window.
    return false;
  }

 private:
  QWidget* _window;
};

}  // namespace

WindowPlacement chooseWindowPlacement(const std::optional<WindowPlacement>& remembered,
                                      const QList<QRect>& available, QMargins frame) {
  // With no screens at all, the area is a preferred-size rectangle at the origin.
  const QRect primary =
      available.isEmpty() ? QRect(QPoint(0, 0), kPreferredWindowSize) : available.front();
  if (!remembered || !remembered->geometry.isValid()) {
    return {centred(kPreferredWindowSize, primary, frame), false};
  }
  const QRect wanted = remembered->geometry;
  // The title bar is what the user drags: its middle must still be on a screen.
  const QPoint anchor(wanted.center().x(), wanted.top());
  for (const QRect& screen : available) {
    // Screens are tried in list order, so where screens overlap at the anchor, the primary (first)
    // wins.
    if (!screen.contains(anchor)) continue;
    // The remembered position is kept and only the size is reduced here. keepInside then moves the
    // rectangle until its frame is on that screen.
    const QRect fitted(wanted.topLeft(), wanted.size().boundedTo(innerSpace(screen, frame)));
    return {keepInside(fitted, screen, frame), remembered->maximized};
  }
  // The anchor is off every screen: the remembered size and maximised flag are kept, but the
  // window is centred on the primary screen.
  return {centred(wanted.size(), primary, frame), remembered->maximized};
}

QList<QRect> availableScreenGeometries() {
  QList<QRect> geometries;
  // primaryScreen() can be null when no screen is attached.
  if (QScreen* primary = QGuiApplication::primaryScreen()) {
    geometries << primary->availableGeometry();
  }
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen != QGuiApplication::primaryScreen()) geometries << screen->availableGeometry();
  }
  return geometries;
}

QString windowSettingsPath() {
  return localAppDataRoot() + QStringLiteral("/Corvalent/Quillbase/window.ini");
}

std::optional<WindowPlacement> readWindowPlacement(QSettings& settings) {
  const QRect geometry = settings.value(QStringLiteral("window/geometry")).toRect();
  // A missing file or key reads as an invalid QRect, which yields no placement.
  if (!geometry.isValid()) return std::nullopt;
  return WindowPlacement{geometry, settings.value(QStringLiteral("window/maximized")).toBool()};
}

void writeWindowPlacement(QSettings& settings, const WindowPlacement& placement) {
  settings.setValue(QStringLiteral("window/geometry"), placement.geometry);
  settings.setValue(QStringLiteral("window/maximized"), placement.maximized);
  // sync() writes to disk at once rather than when the QSettings object goes away.
  settings.sync();
}

void showPlacedWindow(QWidget* window, std::optional<QList<QRect>> available) {
  QSettings settings(windowSettingsPath(), QSettings::IniFormat);
  const WindowPlacement placement = chooseWindowPlacement(
      readWindowPlacement(settings), available ? *available : availableScreenGeometries());
  // The keeper is parented to the window, so it lives exactly as long as the window.
  new PlacementKeeper(window);
  // The geometry is set before showMaximized, so the normal geometry restored on un-maximising is
  // the chosen one.
  window->setGeometry(placement.geometry);
  if (placement.maximized) {
    window->showMaximized();
  } else {
    window->show();
  }
}

}  // namespace qb
