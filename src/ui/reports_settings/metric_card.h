#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

namespace qb {

// One figure of the dashboard: the icon in a tinted square, a grey title, the value in large
// type (one line, cut with an ellipsis) and a trend line with the subtitle, orange with an
// error icon for a warning, green with a rising trend otherwise. Painted in one pass; the
// owner sets its width.
class MetricCard : public QFrame {
  Q_OBJECT

 public:
  MetricCard(QString title, QString value, QString subtitle, QString iconName, QColor color,
             bool warning, QWidget* parent = nullptr);

  QString title() const { return _title; }
  QString value() const { return _value; }
  QString subtitle() const { return _subtitle; }
  bool warning() const { return _warning; }
  // Changes the figures in place (no new widget when the store notifies).
  void setFigures(QString value, QString subtitle);

  static constexpr int kHeight = 138;
  QSize sizeHint() const override { return {240, kHeight}; }
  QSize minimumSizeHint() const override { return {120, kHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void updateAccessibleName();

  QString _title;
  QString _value;
  QString _subtitle;
  QString _icon;
  QColor _color;
  bool _warning;
};

}  // namespace qb
