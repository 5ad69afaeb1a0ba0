#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDate>
#include <QString>
#include <optional>

#include "models/estimate.h"
#include "models/json.h"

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

// Whether an order of `total` with `balance` left to pay may be charged.
bool paymentIsValid(double total, double balance, bool creditTicked, const QString& customer,
                    bool hasDueDate);

// The line under the payment fields ("Paid in full", "Over by …", …) and its colour.
struct PaymentStatus {
  QString text;
  QColor color;
};
PaymentStatus paymentStatus(double total, double balance, bool creditTicked);

// The amber hint of a credit sale that still lacks a name or a date; empty when none applies.
QString creditHint(double balance, bool creditTicked, const QString& customer,
                   const std::optional<QDate>& dueDate);

}  // namespace qb
