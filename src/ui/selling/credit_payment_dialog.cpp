/*
 * A dialog that records Mobile Money and cash paid against the balance a credit sale owes. Every
 * text change runs updateControls, which rewrites the status line and enables Save only while
 * canSave holds. save is a coroutine: it marks the dialog busy, hands the payments to the store
 * and, once that succeeds, closes the dialog and shows a notice on the screen widget.
 * paymentsSettling turns an entry that exceeds the balance only within the tolerance into payments
 * summing to the balance in cents.
 */
#include "ui/selling/credit_payment_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "api/errors.h"
#include "models/formatting.h"
#include "store/stock_store.h"
#include "ui/common/amount_field.h"
#include "ui/common/form_field_pair.h"
#include "ui/common/icons.h"
#include "ui/common/notice.h"
#include "ui/common/receipt_row.h"
#include "ui/common/theme.h"
#include "ui/selling/order_confirmation.h"
#include "ui/selling/sales_dialog_keys.h"

namespace qb {

namespace {
// Amounts within 0.009 count as equal; the small margin keeps sums like 50 - 50.009 (which
// come out a hair below -0.009 in binary) on the right side of that line.
constexpr double kTolerance = 0.009 + 1e-9;
}  // namespace

// With momo 30.00, cash 20.01 and a target of 50, the cents are 3000 and 2001. The difference is
// -1, so the cash entry becomes 2000 and the payments total exactly 5000.
Json paymentsSettling(double momo, double cash, double target) {
  qint64 momoCents = std::llround(momo * 100);
  qint64 cashCents = std::llround(cash * 100);
  const qint64 difference = std::llround(target * 100) - (momoCents + cashCents);
  // The difference goes to the cash entry whenever one was entered; otherwise Mobile Money absorbs
  // it.
  if (cashCents > 0) {
    cashCents += difference;
  } else {
    momoCents += difference;
  }
  return paymentsList(double(momoCents) / 100, double(cashCents) / 100);
}

CreditPaymentDialog::CreditPaymentDialog(StockStore* store, SaleRecord sale, QWidget* screen)
    : ProductFormDialog(QStringLiteral("Record credit payment")),
      _store(store),
      _sale(std::move(sale)),
      _screen(screen) {
  setObjectName(QStringLiteral("creditPaymentDialog"));
  setLeadingIcon(QStringLiteral("account_balance_wallet"));

  auto* body = new QWidget;
  auto* centre = new QHBoxLayout(body);
  centre->setContentsMargins(0, 0, 0, 0);
  auto* panel = new QWidget(body);
  panel->setMaximumWidth(430);
  centre->addWidget(panel);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(receiptRow(QStringLiteral("Customer"), _sale.customerName, false, panel));
  column->addWidget(receiptRow(QStringLiteral("Invoice"), _sale.invoiceNumber, false, panel));
  column->addWidget(
      receiptRow(QStringLiteral("Balance owed"), money(_sale.balanceDue), true, panel));
  column->addSpacing(4);

  const PaymentBlock fields = addPaymentBlock(column, panel, QStringLiteral("credit"));
  _momo = fields.momo;
  _cash = fields.cash;
  _status = fields.status;
  column->addStretch(1);
  setBody(body);

  _cancel = addButton(QStringLiteral("Cancel"), ButtonVariant::Outlined);
  _cancel->setObjectName(QStringLiteral("creditCancel"));
  connect(_cancel, &QPushButton::clicked, this, [this] { dismiss(); });
  _save = addButton(QStringLiteral("Save payment"), ButtonVariant::Filled);
  _save->setObjectName(QStringLiteral("creditSave"));
  _save->setIcon(Icons::icon(QStringLiteral("check"), Theme::colors().onPrimary, 18));
  connect(_save, &QPushButton::clicked, this, [this] { save(); });
  // textChanged also fires for programmatic changes, so the status line stays right however the
  // fields are filled.
  connect(_momo, &QLineEdit::textChanged, this, [this] { updateControls(); });
  connect(_cash, &QLineEdit::textChanged, this, [this] { updateControls(); });
  installDialogKeys(this, _cancel, _save, {_momo, _cash});
  // Fills the status line and sets the buttons before the first edit.
  updateControls();
}

double CreditPaymentDialog::remaining() const {
  return _sale.balanceDue - (_momo->value() + _cash->value());
}

bool CreditPaymentDialog::canSave() const {
  const double paid = _momo->value() + _cash->value();
  // With a balance of 50, an entry of 50.009 passes and 50.01 does not. An entry of 0 never
  // passes.
  return !_busy && paid > 0 && paid <= _sale.balanceDue + kTolerance;
}

void CreditPaymentDialog::updateControls() {
  const double left = remaining();
  QPalette palette = _status->palette();
  // An overpayment within the tolerance still reads as a remaining balance; std::max shows it as 0
  // rather than a negative amount.
  if (left >= -kTolerance) {
    _status->setText(QStringLiteral("Balance after payment: ") + money(std::max(0.0, left)));
    palette.setColor(QPalette::WindowText, Theme::colors().onSurfaceVariant);
  } else {
    _status->setText(QStringLiteral("Payment exceeds balance by ") + money(-left));
    palette.setColor(QPalette::WindowText, Theme::colors().error);
  }
  _status->setPalette(palette);
  _status->setAccessibleName(_status->text());
  _momo->setEnabled(!_busy);
  _cash->setEnabled(!_busy);
  _cancel->setEnabled(!_busy);
  _save->setText(_busy ? QStringLiteral("Saving...") : QStringLiteral("Save payment"));
  _save->setAccessibleName(_save->text());
  _save->setEnabled(canSave());
}

QCoro::Task<void> CreditPaymentDialog::save() {
  // save is public, so the conditions are checked again here as well as through the button state.
  if (!canSave() || !_store) co_return;
  // The dialog may be destroyed while the store call is awaited. Everything read after the await
  // goes through these QPointers or through the copies made below.
  QPointer<CreditPaymentDialog> self(this);
  QPointer<QWidget> screen = _screen;
  const double left = remaining();
  const QString invoice = _sale.invoiceNumber;
  // Within the tolerance above the balance, exactly the balance is paid.
  const bool over = left < 0;
  const double paid = over ? _sale.balanceDue : _momo->value() + _cash->value();
  // An entry within the tolerance above the balance is reshaped in cents, so the store is not sent
  // one cent too much.
  Json payments = over ? paymentsSettling(_momo->value(), _cash->value(), _sale.balanceDue)
                       : paymentsList(_momo->value(), _cash->value());
  // Going busy disables the fields, Cancel and Save before the await, so a second press cannot
  // submit again.
  _busy = true;
  updateControls();
  try {
    QCoro::Task<void> paying = _store->receiveCreditPayment(_sale, std::move(payments));
    co_await std::move(paying);
  } catch (const std::exception& error) {
    const QString message = errorText(error);
    // On failure the dialog becomes editable again and shows the error, but only if it is still
    // open.
    if (self && !self->isFinished()) {
      self->_busy = false;
      self->updateControls();
      Notice::show(self, message);
    }
    co_return;
  }
  // Closing and the success notice happen only when both the dialog and the screen are still
  // alive.
  if (!self || self->isFinished() || !screen) co_return;
  self->dismiss();
  Notice::show(screen,
               left > 0.009
                   ? QStringLiteral("%1 recorded. %2 remains.").arg(money(paid), money(left))
                   : QStringLiteral("%1 has been paid in full.").arg(invoice));
}

QCoro::Task<void> showCreditPaymentDialog(QWidget* context, StockStore* store, SaleRecord sale) {
  QPointer<QWidget> screen(context);
  // Both pointers are checked before the dialog is built. The builder captures them and the sale
  // by value, so the dialog can be created later.
  QPointer<StockStore> owner(store);
  if (!screen || !owner) co_return;
  DialogBuilder build = [owner, sale, screen]() -> ProductFormDialog* {
    return new CreditPaymentDialog(owner, sale, screen);
  };
  QCoro::Task<std::any> shown = showAppFormDialogValue(screen, std::move(build), false);
  // The value the dialog returns is not used; this coroutine only waits for it to close.
  co_await std::move(shown);
}

}  // namespace qb
