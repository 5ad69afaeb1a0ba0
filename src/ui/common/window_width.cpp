/*
 * Calls a callback with the width of the widget's top-level window whenever that width changes.
 * The watcher filters two things: the widget, to notice a reparent or show, and its current
 * window, to catch resizes. attach() moves the window filter to the new window, and report() drops
 * repeated widths through _reported.
 */
#include "ui/common/window_width.h"

#include <QEvent>

namespace qb {

WindowWidthWatcher::WindowWidthWatcher(QWidget* widget, std::function<void(int)> onChange)
    : QObject(widget), _widget(widget), _onChange(std::move(onChange)) {
  _widget->installEventFilter(this);
  attach();
}

int WindowWidthWatcher::windowWidth() const { return _widget->window()->width(); }

bool WindowWidthWatcher::eventFilter(QObject* watched, QEvent* event) {
  const bool moved = event->type() == QEvent::ParentChange || event->type() == QEvent::Show;
  if (watched == _widget && moved) attach();
  if (watched == _window && event->type() == QEvent::Resize) report();
  return false;
}

void WindowWidthWatcher::attach() {
  QWidget* window = _widget->window();
  if (window != _window) {
    // A widget that is its own window keeps the filter installed by the constructor, so that
    // filter is never removed here.
    if (_window && _window != _widget) _window->removeEventFilter(this);
    _window = window;
    if (_window != _widget) _window->installEventFilter(this);
  }
  report();
}

void WindowWidthWatcher::report() {
  const int width = windowWidth();
  if (width == _reported) return;
  _reported = width;
  if (_onChange) _onChange(width);
}

}  // namespace qb
