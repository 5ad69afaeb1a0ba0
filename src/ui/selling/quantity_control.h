#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;

namespace qb {

class MiniButton;
class StockStore;

// Minus (a delete icon at quantity 1), the quantity and plus, in a pale rounded box. Plus
// adds a unit through the store's availability check and shows its refusal as a notice.
class QuantityControl : public QFrame {
  Q_OBJECT

 public:
  QuantityControl(StockStore* store, std::size_t line, QWidget* parent = nullptr);

  // Follows the cart line at `line` (its index in the store's cart).
  void setLine(std::size_t line);
  std::size_t line() const { return _line; }

  MiniButton* minusButton() const { return _minus; }
  MiniButton* plusButton() const { return _plus; }
  bool showsDelete() const { return _showsDelete; }

 private:
  void addOne();

  QPointer<StockStore> _store;
  std::size_t _line;
  MiniButton* _minus = nullptr;
  MiniButton* _plus = nullptr;
  QLabel* _quantity = nullptr;
  bool _showsDelete = false;
};

}  // namespace qb
