#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <map>
#include <vector>

#include "models/json.h"
#include "models/sale_record.h"
#include "ui/common/product_form_dialog.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace qb {

class StockStore;

// "Accept returned items": a stepper per line of the sale that still has units to return.
class SaleReturnDialog : public ProductFormDialog {
  Q_OBJECT

 public:
  struct Line {
    int productId = 0;
    QString name;
    int quantity = 0;
    int returned = 0;
    int available() const { return quantity - returned; }
  };

  SaleReturnDialog(StockStore* store, SaleRecord sale, std::vector<Line> lines, QWidget* screen);

  // The lines of `items` (as returnableSaleItems delivers them) with units left to return.
  static std::vector<Line> openLines(const std::vector<Json>& items);

  int chosen(int productId) const;
  int totalChosen() const;
  void change(int productId, int step);
  QCoro::Task<void> accept();

 private:
  void updateControls();

  QPointer<StockStore> _store;
  SaleRecord _sale;
  std::vector<Line> _lines;
  QPointer<QWidget> _screen;
  std::map<int, int> _chosen;
  bool _busy = false;
  QPushButton* _cancel;
  QPushButton* _accept;
  struct Stepper {
    QToolButton* minus;
    QToolButton* plus;
    QLabel* count;
  };
  std::map<int, Stepper> _steppers;
};

// Loads the sale's lines and opens the dialog over the window of `context`; a sale with
// nothing left to return gets a notice instead. Failures are shown as notices while
// `context` is shown; never throws.
QCoro::Task<void> showSaleReturnDialog(QWidget* context, StockStore* store, SaleRecord sale);

}  // namespace qb
