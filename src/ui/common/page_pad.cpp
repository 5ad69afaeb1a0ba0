#include "ui/common/page_pad.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/common/window_width.h"

namespace qb {

PagePad::PagePad(QWidget* parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("pagePad"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  // The page's controls are the Tab stops, not the page itself; a focused control is scrolled
  // into view.
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);

  auto* content = new QWidget(this);
  content->setObjectName(QStringLiteral("pagePadContent"));
  _outer = new QVBoxLayout(content);
  _outer->setSpacing(0);
  _column = new QVBoxLayout();
  _column->setSpacing(16);
  _outer->addLayout(_column);
  _outer->addStretch(1);
  setWidget(content);
  content->setAutoFillBackground(false);  // setWidget turned it on; the page shows through

  // Scrolling the page puts away an on-screen keyboard, as dragging does on a touch screen.
  connect(verticalScrollBar(), &QScrollBar::sliderPressed, this,
          [] { QGuiApplication::inputMethod()->hide(); });

  _watcher = new WindowWidthWatcher(
      this, [this](int width) { _outer->setContentsMargins(paddingFor(width)); });
}

QMargins PagePad::padding() const { return _outer->contentsMargins(); }

QMargins PagePad::paddingFor(int windowWidth) {
  if (windowWidth < 600) return {16, 12, 16, 16};
  return {28, 16, 28, 28};
}

}  // namespace qb
