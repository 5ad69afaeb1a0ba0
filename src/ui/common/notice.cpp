/*
 * Shows a short message bar centred at the bottom of a window. Notice::show turns any widget into
 * its top-level window, dismisses the bar already live there, and creates a NoticeBar as a direct
 * child of that window. Notice::current finds that bar by searching the window's direct children.
 * A bar with an action stays until its action or close button is pressed, and one without closes
 * itself on a single-shot timer. Each bar filters its window's events to follow resizes. dismiss
 * hides the bar and only schedules its deletion, so dismissed bars can still be children for a
 * while, and current skips them.
 */
#include "ui/common/notice.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "ui/common/delete_soon.h"
#include "ui/common/icons.h"
#include "ui/common/theme.h"

namespace qb {

NoticeBar* Notice::show(QWidget* context, const QString& text, std::optional<NoticeAction> action,
                        std::chrono::milliseconds duration) {
  if (!context) return nullptr;
  QWidget* window = context->window();
  // Dismissing first keeps at most one undismissed bar per window, which is what current relies
  // on.
  if (NoticeBar* previous = current(window)) previous->dismiss();
  return new NoticeBar(window, text, std::move(action), duration);
}

NoticeBar* Notice::current(QWidget* context) {
  if (!context) return nullptr;
  const auto bars =
      context->window()->findChildren<NoticeBar*>(QString(), Qt::FindDirectChildrenOnly);
  for (NoticeBar* bar : bars) {
    if (!bar->dismissed()) return bar;
  }
  return nullptr;
}

NoticeBar::NoticeBar(QWidget* window, const QString& text, std::optional<NoticeAction> action,
                     std::chrono::milliseconds duration)
    : QFrame(window), _window(window), _action(std::move(action)) {
  setObjectName(QStringLiteral("notice"));
  setAccessibleName(text);
  const ThemeColors& colors = Theme::colors();

  auto* row = new QHBoxLayout(this);
  // The right margin shrinks to 8 px when the action and close buttons sit at that edge.
  row->setContentsMargins(16, 6, _action ? 8 : 16, 6);
  row->setSpacing(8);
  _label = new QLabel(text, this);
  _label->setObjectName(QStringLiteral("noticeText"));
  // Plain text format, so markup in the message is shown as typed rather than rendered.
  _label->setTextFormat(Qt::PlainText);
  _label->setWordWrap(true);
  _label->setMinimumHeight(36);
  QPalette palette = _label->palette();
  palette.setColor(QPalette::WindowText, colors.inverseOnSurface);
  _label->setPalette(palette);
  row->addWidget(_label, 1);

  if (_action) {
    auto* button = new QPushButton(_action->label, this);
    button->setObjectName(QStringLiteral("noticeAction"));
    button->setAccessibleName(_action->label);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral(
            "QPushButton { color: %1; background: transparent; border: none; padding: 0 12px; "
            "min-height: 36px; border-radius: 18px; font-weight: bold; }"
            "QPushButton:hover { background: rgba(255, 255, 255, 0.08); }")
            .arg(colors.inversePrimary.name()));
    connect(button, &QPushButton::clicked, this, [this] {
      // Keep the callback: dismissing may delete this bar before it returns.
      auto onPressed = _action->onPressed;
      dismiss();
      if (onPressed) onPressed();
    });
    row->addWidget(button, 0, Qt::AlignVCenter);

    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("noticeDismiss"));
    close->setToolTip(QStringLiteral("Dismiss"));
    close->setAccessibleName(QStringLiteral("Dismiss"));
    close->setIcon(Icons::icon(QStringLiteral("close"), colors.inverseOnSurface, 18));
    close->setIconSize(QSize(18, 18));
    close->setFixedSize(32, 32);
    close->setAutoRaise(true);
    close->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 16px; background: transparent; }"
                       "QToolButton:hover { background: rgba(255, 255, 255, 0.08); }"));
    connect(close, &QToolButton::clicked, this, &NoticeBar::dismiss);
    row->addWidget(close, 0, Qt::AlignVCenter);
  } else {
    // Only bars without an action time out. The timer is the bar's child, so it goes when the bar
    // is deleted.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &NoticeBar::dismiss);
    timer->start(duration);
  }

  // The bar watches its window so it can re-place itself on every resize.
  window->installEventFilter(this);
  place();
  raise();
  QFrame::show();
}

QString NoticeBar::text() const { return _label->text(); }

void NoticeBar::dismiss() {
  // The flag makes a second call from the timer, the close button or a newer notice do nothing.
  if (_dismissed) return;
  _dismissed = true;
  hide();
  deleteSoon(this);
}

bool NoticeBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _window && event->type() == QEvent::Resize) place();
  // Returning false lets the window handle its own resize as usual.
  return false;
}

void NoticeBar::place() {
  if (!_window) return;
  const int available = _window->width() - 2 * kMargin;
  // Width is the window width minus 16 px on each side, capped at 560 and never negative: a 400 px
  // window gives 368, and a 1000 px window gives 560.
  const int width = std::max(0, std::min(kMaxWidth, available));
  // The height follows the word-wrapped text at that width, and falls back to the size hint when
  // no height-for-width answer is positive.
  const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
  // Centred horizontally with the bottom edge 16 px above the window's bottom: at a width of 1000
  // the bar's x is (1000 − 560) / 2 = 220.
  setGeometry((_window->width() - width) / 2, _window->height() - kMargin - height, width, height);
}

void NoticeBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::colors().inverseSurface);
  // The bar paints its own rounded 8 px background in inverseSurface, behind the label's
  // inverseOnSurface text.
  painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

}  // namespace qb
