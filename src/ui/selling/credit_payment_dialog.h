#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>

#include "models/json.h"
#include "models/sale_record.h"
#include "ui/common/product_form_dialog.h"
#include "ui/selling/order_confirmation.h"

class QLabel;
class QPushButton;

namespace qb {

class AmountField;
class StockStore;

// The payments list (paymentsList) settling exactly `target`: amounts counted in cents, the
// difference between what was entered and the target moved onto the cash entry (the Mobile Money
// one when there is no cash). Amounts within 0.009 of each other count as equal on screen, but the
// engine compares cents, so a payment one cent over the balance would be refused.
Json paymentsSettling(double momo, double cash, double target);

// "Record credit payment": Mobile Money and cash against the balance a sale owes.
class CreditPaymentDialog : public ProductFormDialog {
  Q_OBJECT

 public:
  CreditPaymentDialog(StockStore* store, SaleRecord sale, QWidget* screen);

  AmountField* momo() const { return _momo; }
  AmountField* cash() const { return _cash; }
  // Balance owed less what is entered (negative when the entry exceeds it).
  double remaining() const;
  bool canSave() const;
  QCoro::Task<void> save();

 private:
  void updateControls();

  QPointer<StockStore> _store;
  SaleRecord _sale;
  QPointer<QWidget> _screen;
  bool _busy = false;
  AmountField* _momo;
  AmountField* _cash;
  QLabel* _status;
  QPushButton* _cancel;
  QPushButton* _save;
};

// Opens the dialog over the window of `context` and returns when it has closed.
QCoro::Task<void> showCreditPaymentDialog(QWidget* context, StockStore* store, SaleRecord sale);

}  // namespace qb
