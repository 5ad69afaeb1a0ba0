#pragma once

#include <QLineEdit>

namespace qb {

// The money input of the payment fields: hint "0.00" after the prefix "GH₵ ", and an input
// filter that lets only digits and "." through (typed or pasted; anything else is dropped).
class AmountField : public QLineEdit {
  Q_OBJECT

 public:
  explicit AmountField(QWidget* parent = nullptr);

  static constexpr const char* kPrefix = "GH₵ ";

  // The trimmed text read as a decimal number; 0 when it does not read as one ("." or "1.2.3").
  double value() const;
  static double parseAmount(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void updatePrefixSpace();
};

}  // namespace qb
