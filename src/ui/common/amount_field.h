#pragma once

#include <QLineEdit>

namespace qb {

// The money input of the payment fields: hint "0.00" after the prefix "GH₵ ", and an input
// filter that lets only digits, "." and "," and inner blanks through (typed or pasted;
// anything else is dropped).
class AmountField : public QLineEdit {
  Q_OBJECT

 public:
  explicit AmountField(QWidget* parent = nullptr);

  static constexpr const char* kPrefix = "GH₵ ";

  // The text read as people write amounts (rules::readTypedNumber: "12,50", "1,250.00",
  // "1 200"); 0 when it does not read as one ("." or "1.2.3").
  double value() const;
  static double parseAmount(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void updatePrefixSpace();
};

}  // namespace qb
