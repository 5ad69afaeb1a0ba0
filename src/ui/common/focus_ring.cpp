/*
 * One ring widget, kept in a shared slot, is moved to whichever control gains keyboard focus. An
 * application-wide event filter sees each FocusIn, climbs from the focused widget to the control
 * it stands in for, checks whether that control may be ringed, and calls follow, creating the ring
 * on first need. follow then watches the control's own events, so that moves, resizes, visibility
 * and parent changes run place again. place picks the colour, outset and radius and sets the
 * geometry. paintEvent fills the band between two rounded rectangles.
 */
#include "ui/common/focus_ring.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTextEdit>
#include <QToolButton>
#include <algorithm>

#include "ui/common/theme.h"

namespace qb {

namespace {

// A QPointer, so the slot reads null once the ring is deleted along with its parent, and the next
// wanted FocusIn creates a new ring.
QPointer<FocusRing>& ringSlot() {
  static QPointer<FocusRing> ring;
  return ring;
}

// Read-only text editors count as non-text here: a mouse click into them shows no ring, and they
// get the generic 8 px radius and an outer ring.
bool isTextInput(const QWidget* widget) {
  if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)) {
    return true;
  }
  if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
  if (const auto* rich = qobject_cast<const QTextEdit*>(widget)) return !rich->isReadOnly();
  return false;
}

// The control a focused widget belongs to: a spin box's or combo box's inner field rings the
// whole box.
QWidget* controlOf(QWidget* widget) {
  // Climbs only while the parent names this widget as its focus proxy, so an inner field resolves
  // to the box that owns it. A widget that is nobody's proxy is returned as it is.
  while (widget && widget->parentWidget() && widget->parentWidget()->focusProxy() == widget) {
    widget = widget->parentWidget();
  }
  return widget;
}

bool ringable(const QWidget* widget) {
  // Windows and parentless widgets have no parent to host the ring. The property can only veto:
  // unset or true falls through to the Tab-focus test.
  if (!widget || widget->isWindow() || !widget->parentWidget()) return false;
  const QVariant wanted = widget->property("focusRing");
  if (wanted.isValid() && !wanted.toBool()) return false;
  return (widget->focusPolicy() & Qt::TabFocus) != 0;
}

bool greenFilled(const QWidget* widget) {
  return widget->property("variant").toString() == QLatin1String("filled") ||
         widget->property("greenSurface").toBool();
}

// The colour the ring is drawn on: the first ancestor with a mostly opaque background.
bool onDarkSurface(const QWidget* widget) {
  // The search starts at the parent, not the control itself. Ancestors with alpha below 0.5 are
  // skipped; the first opaque one decides. With no opaque ancestor the surface counts as light.
  for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
    const QColor background = w->palette().color(QPalette::Window);
    if (background.alphaF() < 0.5f) continue;
    return background.lightnessF() < 0.35f;
  }
  return false;
}

// Example: a 36 px high push button gets min(18, 20) = 18, a pill. A 30×50 tool button gets
// min(30, 50) / 2 = 15. A set "focusRadius" wins over both.
int cornerRadius(const QWidget* widget) {
  const QVariant radius = widget->property("focusRadius");
  if (radius.isValid()) return radius.toInt();
  if (qobject_cast<const QPushButton*>(widget)) return std::min(widget->height() / 2, 20);
  if (qobject_cast<const QToolButton*>(widget)) {
    return std::min(std::min(widget->width(), widget->height()) / 2, 20);
  }
  if (isTextInput(widget) || qobject_cast<const QCheckBox*>(widget) ||
      qobject_cast<const QRadioButton*>(widget)) {
    return 4;
  }
  return 8;
}

// A splitter would take the ring for one of its panes; the ring sits one level up instead.
QWidget* ringParentFor(QWidget* control) {
  // Stops at a splitter that has no parent, so the result can still be a splitter in that case.
  QWidget* parent = control->parentWidget();
  while (parent && qobject_cast<QSplitter*>(parent) && parent->parentWidget()) {
    parent = parent->parentWidget();
  }
  return parent;
}

class RingFollower : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Always returns false, so the focus event still reaches its widget. A focus change that is not
  // wanted hides the existing ring but keeps it for reuse.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::FocusIn || !watched->isWidgetType()) return false;
    QWidget* control = controlOf(static_cast<QWidget*>(watched));
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    const bool wanted =
        ringable(control) && (reason != Qt::MouseFocusReason || isTextInput(control));
    QPointer<FocusRing>& ring = ringSlot();
    if (!wanted) {
      if (ring) ring->follow(nullptr);
      return false;
    }
    // Created only once; later moves to other parents happen in follow.
    if (!ring) ring = new FocusRing(ringParentFor(control));
    ring->follow(control);
    return false;
  }
};

}  // namespace

// A call made before a QApplication exists does nothing, so it has to be made again once one does.
void FocusRing::install() {
  static QPointer<RingFollower> follower;
  if (follower || !qApp) return;
  follower = new RingFollower(qApp);
  qApp->installEventFilter(follower);
}

FocusRing* FocusRing::current() { return ringSlot(); }

FocusRing::FocusRing(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("focusRing"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  hide();
}

// The filter moves from the old target to the new one, so only the current control's events reach
// eventFilter.
void FocusRing::follow(QWidget* control) {
  if (_target != control) {
    if (_target) _target->removeEventFilter(this);
    _target = control;
    if (control) control->installEventFilter(this);
  }
  if (!control) {
    hide();
    return;
  }
  QWidget* parent = ringParentFor(control);
  if (parent != parentWidget()) setParent(parent);
  place();
}

void FocusRing::place() {
  QWidget* control = _target;
  QWidget* parent = parentWidget();
  if (!control || !parent || !control->isVisible()) {
    hide();
    return;
  }
  const bool green = greenFilled(control);
  if (onDarkSurface(control)) {
    _color = Theme::colors().seed;
  } else if (green) {
    _color = Theme::tone(Theme::colors().seed, 48, 25);
  } else {
    _color = Theme::colors().primary;
  }
  // The control's rectangle in the parent's coordinates, because the ring is a sibling drawn in
  // that parent.
  const QRect box(control->mapTo(parent, QPoint(0, 0)), control->size());
  // Example: a green-filled button has outset 2 + 2 = 4, so a 100×36 box becomes 108×44 starting 4
  // px up and left. Text inputs have outset 0 and always go inside.
  int outset = isTextInput(control) ? 0 : kWidth + (green ? kGap : 0);
  QRect outer = box.adjusted(-outset, -outset, outset, outset);
  // Without room around the control (it touches its parent's edge) the ring goes inside.
  _inside = outset == 0 || !parent->rect().contains(outer);
  if (_inside) {
    outset = 0;
    outer = box;
  }
  // The outer edge's radius grows by the outset, so the ring stays concentric with the control's
  // corners.
  _radius = cornerRadius(control) + outset;
  setGeometry(outer);
  // Raised on every placement, so it draws above sibling widgets.
  raise();
  show();
  update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
  // Only the current target's events matter. FocusOut only hides the ring; the filter stays until
  // the next follow.
  if (watched != _target) return false;
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::ZOrderChange:
      place();
      break;
    case QEvent::Hide:
      hide();
      break;
    case QEvent::FocusOut:
      hide();
      break;
    case QEvent::ParentChange:
      follow(_target);
      break;
    case QEvent::DynamicPropertyChange:
      update();
      place();
      break;
    default:
      break;
  }
  return false;
}

void FocusRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF outer = QRectF(rect());
  QPainterPath ring;
  ring.addRoundedRect(outer, _radius, _radius);
  QPainterPath hole;
  // The hole's radius shrinks by the ring width, floored at 0: a radius of 4 leaves an inner
  // radius of 2.
  const qreal inner = std::max<qreal>(0, _radius - kWidth);
  hole.addRoundedRect(outer.adjusted(kWidth, kWidth, -kWidth, -kWidth), inner, inner);
  painter.fillPath(ring.subtracted(hole), _color);
}

}  // namespace qb
