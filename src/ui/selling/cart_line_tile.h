#pragma once

#include <QFrame>
#include <QLineEdit>
#include <QPointer>

class QHBoxLayout;
class QLabel;

namespace qb {

class ProductIcon;
class QuantityControl;
class StockStore;

// Pins a text field at `height` px, focused or not. The theme's style sheet sets a minimum
// height that would override setFixedHeight, so the height goes through a style sheet too.
void setFieldHeight(QLineEdit* field, int height, const QString& padding = QStringLiteral("0 12px"),
                    const QString& focusPadding = QStringLiteral("0 11px"));

// A small percent input: hint "0", a "%" drawn at its right end, any text accepted (text that
// does not read as a number counts as 0).
class PercentField : public QLineEdit {
  Q_OBJECT

 public:
  explicit PercentField(QWidget* parent = nullptr);

  // The trimmed text as a number; 0 when it does not read as one.
  static double readNumber(const QString& text);
  void setBoxHeight(int height);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// One line of the current order: picture, name, price and quantity control; below them the
// item discount field and the line total.
class CartLineTile : public QFrame {
  Q_OBJECT

 public:
  CartLineTile(StockStore* store, std::size_t line, QWidget* parent = nullptr);

  // Follows the cart line at `line`; the discount field keeps what the user typed.
  void setLine(std::size_t line);
  std::size_t line() const { return _line; }
  QString productId() const { return _productId; }

  PercentField* discountField() const { return _discount; }
  QuantityControl* quantityControl() const { return _quantity; }
  QString totalText() const;
  bool compact() const { return _compact; }

  static constexpr int kCompactBelow = 330;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyWidth();
  void elideName();

  QPointer<StockStore> _store;
  std::size_t _line;
  QString _productId;
  ProductIcon* _icon;
  QLabel* _name;
  QLabel* _price;
  QuantityControl* _quantity;
  QHBoxLayout* _second;
  PercentField* _discount;
  QLabel* _total;
  bool _compact = false;
};

}  // namespace qb
