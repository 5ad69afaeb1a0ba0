/*
 * Builds the modal that turns a saved estimate into a paid sale. It shows the customer, the unit
 * count and the total, then a Mobile Money and cash payment block. Every edit to either amount
 * runs updateControls, which rewrites the coloured status line and enables Confirm only when
 * paidInFull holds. showEstimateConversionConfirmation wraps the dialog in an awaitable task that
 * yields whatever the dialog finished with.
 */
#include "ui/selling/estimate_conversion_dialog.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "models/formatting.h"
#include "ui/common/amount_field.h"
#include "ui/common/form_field_pair.h"
#include "ui/common/icons.h"
#include "ui/common/receipt_row.h"
#include "ui/common/theme.h"
#include "ui/selling/credit_payment_dialog.h"
#include "ui/selling/list_card_painting.h"
#include "ui/selling/sales_dialog_keys.h"

namespace qb {

namespace {
// Amounts within 0.009 count as equal (with a margin for binary fractions).
constexpr double kTolerance = 0.009 + 1e-9;
}  // namespace

EstimateConversionDialog::EstimateConversionDialog(Estimate estimate)
    : ProductFormDialog(QStringLiteral("Convert estimate to sale?")),
      _estimate(std::move(estimate)) {
  setObjectName(QStringLiteral("estimateConversionDialog"));
  setLeadingIcon(QStringLiteral("shopping_cart_checkout"));
  // Sums the quantities rather than counting lines, so lines of 3 and 2 show "Items 5". This must
  // run before the Items row below reads _units.
  for (const CartLine& line : _estimate.lines) _units += line.quantity;

  auto* body = new QWidget;
  auto* centre = new QHBoxLayout(body);
  centre->setContentsMargins(0, 0, 0, 0);
  auto* panel = new QWidget(body);
  panel->setMaximumWidth(430);
  centre->addWidget(panel);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  auto* intro = new QLabel(
      QStringLiteral("Enter the payment received. Confirming creates a paid sale and deducts "
                     "these quantities from stock."),
      panel);
  intro->setObjectName(QStringLiteral("conversionIntro"));
  intro->setWordWrap(true);
  QPalette grey = intro->palette();
  grey.setColor(QPalette::WindowText, Theme::colors().onSurfaceVariant);
  intro->setPalette(grey);
  column->addWidget(intro);
  column->addWidget(receiptRow(QStringLiteral("Customer"), _estimate.customerName, false, panel));
  column->addWidget(receiptRow(QStringLiteral("Items"), QString::number(_units), false, panel));
  auto* divider = new QFrame(panel);
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet(QStringLiteral("color: #E3E8EF;"));
  column->addWidget(divider);
  column->addWidget(receiptRow(QStringLiteral("Total"), money(_estimate.total), true, panel));

  auto* payment = new QLabel(QStringLiteral("Payment"), panel);
  payment->setFont(Theme::font(14, QFont::Bold));
  column->addSpacing(4);
  column->addWidget(payment);
  // The three fields are kept as members because remaining() and updateControls() read them. They
  // must be assigned before the textChanged connections and the first updateControls call below.
  const PaymentBlock fields = addPaymentBlock(column, panel, QStringLiteral("conversion"));
  _momo = fields.momo;
  _cash = fields.cash;
  _status = fields.status;
  column->addStretch(1);
  setBody(body);

  _cancel = addButton(QStringLiteral("Cancel"), ButtonVariant::Outlined);
  _cancel->setObjectName(QStringLiteral("conversionCancel"));
  _cancel->setIcon(Icons::icon(QStringLiteral("close"), Theme::colors().primary, 18));
  connect(_cancel, &QPushButton::clicked, this, [this] { dismiss(); });
  _confirm = addButton(QStringLiteral("Confirm sale"), ButtonVariant::Filled);
  _confirm->setObjectName(QStringLiteral("conversionConfirm"));
  connect(_confirm, &QPushButton::clicked, this, [this] {
    // Paid in full within the tolerance; the sale is recorded for exactly the total.
    if (paidInFull()) finishWith(paymentsSettling(_momo->value(), _cash->value(), _estimate.total));
  });
  connect(_momo, &QLineEdit::textChanged, this, [this] { updateControls(); });
  connect(_cash, &QLineEdit::textChanged, this, [this] { updateControls(); });
  installDialogKeys(this, _cancel, _confirm, {_momo, _cash});
  // Sets the status text and the Confirm state once, before any text has changed.
  updateControls();
}

// Can be negative when more than the total is entered. With a total of 50, momo 30 and cash 25,
// the result is -5.
double EstimateConversionDialog::remaining() const {
  return _estimate.total - _momo->value() - _cash->value();
}

// A total of zero or less never counts as paid, so Confirm stays disabled for an empty estimate
// even when remaining() is 0.
bool EstimateConversionDialog::paidInFull() const {
  return _estimate.total > 0 && std::abs(remaining()) <= kTolerance;
}

// Picks one of three bands from remaining(). Within the tolerance of zero is "Paid in full". Below
// -kTolerance is "Over by" (a total of 50 with 55 entered shows "Over by" 5). Anything else is
// "Remaining". A zero total with nothing left falls through to "Remaining".
void EstimateConversionDialog::updateControls() {
  const double left = remaining();
  QPalette palette = _status->palette();
  if (paidInFull()) {
    _status->setText(QStringLiteral("Paid in full"));
    palette.setColor(QPalette::WindowText, SalesLook::green());
  } else if (left < -kTolerance) {
    _status->setText(QStringLiteral("Over by ") + money(-left));
    palette.setColor(QPalette::WindowText, Theme::colors().error);
  } else {
    _status->setText(QStringLiteral("Remaining ") + money(left));
    palette.setColor(QPalette::WindowText, Theme::colors().onSurfaceVariant);
  }
  _status->setPalette(palette);
  // The accessible name mirrors the visible status so assistive tools report the current state.
  _status->setAccessibleName(_status->text());
  _confirm->setEnabled(paidInFull());
}

// The builder captures the estimate by value, so each dialog it makes is constructed from its own
// copy.
QCoro::Task<std::optional<Json>> showEstimateConversionConfirmation(QWidget* context,
                                                                    Estimate estimate) {
  DialogBuilder build = [estimate]() -> ProductFormDialog* {
    return new EstimateConversionDialog(estimate);
  };
  QCoro::Task<std::optional<Json>> shown = showAppFormDialog<Json>(context, std::move(build), true);
  std::optional<Json> payments = co_await std::move(shown);
  co_return payments;
}

}  // namespace qb
