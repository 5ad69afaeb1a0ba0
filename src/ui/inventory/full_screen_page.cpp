/*
 * Lays a page over a whole top-level window. showFullScreenPage reparents the page to the window,
 * paints it with the page background and attaches a WindowFollower. The follower resizes the page
 * with the window and pulls keyboard focus back into the page when focus lands on a sibling
 * beneath it. FullScreenBar is the strip across the top, with a back button, the title and
 * trailing buttons; it paints its own surface and bottom rule. openImportScreen hands the window
 * of its context to the import page.
 */
#include "ui/inventory/full_screen_page.h"

#include "ui/import/import_page.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/common/delete_soon.h"
#include "ui/common/empty_state.h"
#include "ui/common/icons.h"
#include "ui/common/theme.h"

namespace qb {

namespace {

// Keeps the page the size of its window, and the keyboard focus out of what lies beneath it
// (dialogs opened above the page keep theirs).
class WindowFollower : public QObject {
 public:
  // Parented to the page, so the follower is destroyed with it; it watches the window for resizes
  // and the whole application for focus moves.
  WindowFollower(QWidget* window, QWidget* page) : QObject(page), _window(window), _page(page) {
    window->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { keepFocus(now); });
  }

  void keepFocus(QWidget* now) {
    if (!now || !_page || !_page->isVisible() || now->window() != _window) return;
    QWidget* top = now;
    while (top->parentWidget() && top->parentWidget() != _window) top = top->parentWidget();
    if (top == _page) return;
    const QObjectList& stacking = _window->children();
    // A window's children are listed in stacking order, later ones above; a sibling raised above
    // the page, such as a dialog, keeps its focus.
    if (stacking.indexOf(top) > stacking.indexOf(_page)) return;
    // Walks the focus chain from the page and focuses the first visible, enabled descendant that
    // takes Tab focus; if none is found, focus stays where it went.
    for (QWidget* w = _page->nextInFocusChain(); w && w != _page; w = w->nextInFocusChain()) {
      if (_page->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
          (w->focusPolicy() & Qt::TabFocus)) {
        w->setFocus(Qt::TabFocusReason);
        return;
      }
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == _window && event->type() == QEvent::Resize && _page) {
      _page->setGeometry(_window->rect());
    }
    // Returning false lets the window handle its own resize as usual.
    return false;
  }

 private:
  // Guarded pointers, so a destroyed window or page turns into null and the checks above stop
  // acting.
  QPointer<QWidget> _window;
  QPointer<QWidget> _page;
};

}  // namespace

QWidget* showFullScreenPage(QWidget* context, QWidget* page) {
  QWidget* window = context->window();
  // The page becomes a direct child of the top-level window, which is what keepFocus and the
  // resize filter compare against.
  page->setParent(window);
  // Auto-fill makes the page opaque, hiding what lies beneath it.
  page->setAutoFillBackground(true);
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, Theme::colors().pageBackground);
  page->setPalette(palette);
  new WindowFollower(window, page);
  // Sets the size once now; the follower only reacts to later resizes.
  page->setGeometry(window->rect());
  page->show();
  // Raising puts the page last in the window's stacking order, so every existing sibling counts as
  // beneath it.
  page->raise();
  page->setFocus(Qt::OtherFocusReason);
  return page;
}

FullScreenBar::FullScreenBar(const QString& title, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("fullScreenBar"));
  setFixedHeight(64);
  _back = new QToolButton(this);
  _back->setObjectName(QStringLiteral("back"));
  _back->setAccessibleName(QStringLiteral("Back"));
  _back->setToolTip(QStringLiteral("Back"));
  _back->setIcon(Icons::icon(QStringLiteral("arrow_back"), Theme::colors().onSurface, 24));
  _back->setIconSize(QSize(24, 24));
  _back->setFixedSize(40, 40);
  _back->setAutoRaise(true);
  _back->setCursor(Qt::PointingHandCursor);

  auto* label = new QLabel(title, this);
  label->setObjectName(QStringLiteral("title"));
  label->setTextFormat(Qt::PlainText);
  label->setFont(Theme::font(Theme::kTitleLargeSize));

  _row = new QHBoxLayout(this);
  _row->setContentsMargins(12, 0, 16, 0);
  _row->setSpacing(12);
  _row->addWidget(_back);
  // Stretch 1 gives the title the spare width, which pushes widgets added later by addTrailing to
  // the right edge.
  _row->addWidget(label, 1);
}

void FullScreenBar::addTrailing(QWidget* widget) { _row->addWidget(widget); }

void FullScreenBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Theme::colors().surface);
  // A one-pixel rule along the bottom edge separates the bar from the page content.
  painter.fillRect(QRect(0, height() - 1, width(), 1), Theme::colors().outlineVariant);
}

void openImportScreen(QWidget* context, StockStore* store, FilePicker* picker) {
  openImportPage(context->window(), store, picker);
}

}  // namespace qb
