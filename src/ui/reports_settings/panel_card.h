#pragma once

#include <QColor>
#include <QFrame>

class QLabel;

namespace qb {

// The white rounded card the report and settings pieces sit on.
class PanelCard : public QFrame {
  Q_OBJECT

 public:
  explicit PanelCard(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A label in the given pixel size, weight and colour; user text stays plain.
QLabel* makeLabel(const QString& text, int pixelSize, int weight, QColor color, QWidget* parent);

}  // namespace qb
