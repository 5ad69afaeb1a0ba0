#pragma once

#include <QMargins>
#include <QScrollArea>

class QVBoxLayout;

namespace qb {

class WindowWidthWatcher;

// The body of every main page: a vertically scrolling column, padded after the window's
// width (tighter below 600 px).
class PagePad : public QScrollArea {
  Q_OBJECT

 public:
  explicit PagePad(QWidget* parent = nullptr);

  // Add the page's content here, top to bottom.
  QVBoxLayout* column() const { return _column; }
  QMargins padding() const;

  static QMargins paddingFor(int windowWidth);

 private:
  QVBoxLayout* _outer;
  QVBoxLayout* _column;
  WindowWidthWatcher* _watcher;
};

}  // namespace qb
