#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

namespace qb {

// The one focus indication of the application: a 2 px ring in the brand green around the
// control that holds the keyboard focus, following its shape (round ends for pills and icon
// buttons, the field's corners for text fields). Green-filled controls get a darker ring with
// a 2 px gap, controls on the dark side panel a lighter one. Text fields always show it;
// other controls only when the focus did not come from a mouse click.
//
// Controls can adjust it with dynamic properties: "focusRadius" (int, the control's corner
// radius in px) and "focusRing" (false: never ringed, for containers that take the focus).
class FocusRing : public QWidget {
 public:
  static constexpr int kWidth = 2;
  static constexpr int kGap = 2;  // between a green-filled control and its ring

  // Once per application: the ring follows the focus from then on.
  static void install();
  // The ring of the application (nullptr before install or while no control is ringed).
  static FocusRing* current();

  QWidget* target() const { return _target; }
  QColor color() const { return _color; }
  // The radius of the ring's outer edge.
  qreal radius() const { return _radius; }
  // True when the ring lies inside the control's edge (text fields, or no room around it).
  bool inside() const { return _inside; }

  // Rings `control` (moving into its parent), or hides the ring for nullptr.
  void follow(QWidget* control);
  void place();

  explicit FocusRing(QWidget* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<QWidget> _target;
  QColor _color;
  qreal _radius = 0;
  bool _inside = false;
};

}  // namespace qb
