#pragma once

#include <QWidget>

namespace qb {

class PairLayout;

// Two form fields side by side, half the width each with a 12 px gap; stacked, first above
// second and 12 px apart, when the window is narrower than 600 px and the pair itself gets
// less than 480 px.
class FormFieldPair : public QWidget {
  Q_OBJECT

 public:
  FormFieldPair(QWidget* first, QWidget* second, QWidget* parent = nullptr);

  QWidget* first() const { return _first; }
  QWidget* second() const { return _second; }
  bool stacked() const;

  static constexpr int kGap = 12;
  static bool stacksAt(int windowWidth, int pairWidth);

 private:
  QWidget* _first;
  QWidget* _second;
  PairLayout* _layout;
};

}  // namespace qb
