#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;

namespace qb {

// A small pill with rounded ends: its label in `color`, on `color` at 9 % opacity.
class StatusPill : public QWidget {
  Q_OBJECT

 public:
  StatusPill(QString text, QColor color, QWidget* parent = nullptr);

  QString text() const { return _text; }
  QColor color() const { return _color; }
  void setText(QString text);
  void setColor(QColor color);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // The same pill for lists that paint their rows in a delegate.
  static QFont pillFont();
  static QSize sizeFor(const QString& text);
  static void paint(QPainter& painter, const QRect& box, const QString& text, const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString _text;
  QColor _color;
};

}  // namespace qb
