#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace qb {

// Follows the width of the window that holds `widget` (breakpoints go by the window, not by
// the element) and calls `onChange` when it changes, also after the widget was moved into
// another window. Owned by the widget.
class WindowWidthWatcher : public QObject {
 public:
  WindowWidthWatcher(QWidget* widget, std::function<void(int)> onChange);

  int windowWidth() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void attach();
  void report();

  QWidget* _widget;
  QPointer<QWidget> _window;
  std::function<void(int)> _onChange;
  int _reported = -1;
};

}  // namespace qb
