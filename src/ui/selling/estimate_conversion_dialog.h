#pragma once

#include <QCoro/QCoroTask>
#include <optional>

#include "models/estimate.h"
#include "models/json.h"
#include "ui/common/product_form_dialog.h"

class QLabel;
class QPushButton;

namespace qb {

class AmountField;

// "Convert estimate to sale?": the payment that settles the estimate in full, by Mobile
// Money and/or cash; no credit, no over-payment.
class EstimateConversionDialog : public ProductFormDialog {
  Q_OBJECT

 public:
  explicit EstimateConversionDialog(Estimate estimate);

  AmountField* momo() const { return _momo; }
  AmountField* cash() const { return _cash; }
  // Estimate total less what is entered, not raised to 0.
  double remaining() const;
  bool paidInFull() const;
  int units() const { return _units; }

 private:
  void updateControls();

  Estimate _estimate;
  int _units = 0;
  AmountField* _momo;
  AmountField* _cash;
  QLabel* _status;
  QPushButton* _cancel;
  QPushButton* _confirm;
};

// The payments list when the user confirmed, nothing when they cancelled or clicked outside.
QCoro::Task<std::optional<Json>> showEstimateConversionConfirmation(QWidget* context,
                                                                    Estimate estimate);

}  // namespace qb
