#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDate>
#include <QString>
#include <optional>

#include "models/estimate.h"
#include "models/json.h"
#include "rules/till.h"

class QWidget;

namespace qb {

class StockStore;

// Two amounts of money are the same when they differ by at most this much.
inline constexpr double kPaymentTolerance = 0.009;

// What the confirmation shows besides the store's cart: the payment rows of a purchase.
struct OrderConfirmationOptions {
  double balanceDue = 0;
  bool creditSale = false;
  std::optional<QDate> dueDate;
  Json payments = Json::array();
  // Cash handed over above what is due: the tendered amount and the change, in cedi.
  std::optional<double> cashTendered;
  double change = 0;
};

// Every sale and every estimate passes through this dialog. True only when the user pressed
// the confirm button; Cancel, Escape, a click outside and the delete button (which empties the
// cart first) all answer false.
QCoro::Task<bool> showOrderConfirmation(QWidget* context, StockStore* store, bool estimate,
                                        OrderConfirmationOptions options = {});

// Prints an estimate through the store; while `context` is still shown, reports "Estimate
// printing is unavailable on this device." when nothing was printed, or the failure's message.
// Never throws.
QCoro::Task<void> _printEstimate(QWidget* context, StockStore* store, Estimate estimate);

// The rules of the payment block, apart from the widgets that feed them.

// "2025-01-09", the form the due date is sent in; empty without a date.
QString dueDateText(const std::optional<QDate>& date);
// The due date as a person reads it: "5 Mar 2024"; empty when there is none.
QString dueDateShown(const std::optional<QDate>& date);

// The Mobile Money entry first, then cash, each only when above 0.
Json paymentsList(double momo, double cash);
// The same for a till: the cash entry holds the cash the sale keeps and, when there is change,
// the amount handed over as "tendered".
Json paymentsList(const rules::TillPayment& till);

// Whether the order may be charged with these amounts.
bool paymentIsValid(const rules::TillPayment& till, bool creditTicked, const QString& customer,
                    bool hasDueDate);

// The line under the payment fields ("Paid in full", "Change: …", "Over by …", …), its colour
// and whether it is the change, which is shown in large type.
struct PaymentStatus {
  QString text;
  QColor color;
  bool large = false;
};
PaymentStatus paymentStatus(const rules::TillPayment& till, bool creditTicked);

// The amber hint of a credit sale that still lacks a name or a date; empty when none applies.
QString creditHint(double balance, bool creditTicked, const QString& customer,
                   const std::optional<QDate>& dueDate);

}  // namespace qb
