/*
 * Builds and shows the dialog that confirms a cart before it becomes a sale or an estimate. It
 * also holds the till helpers that convert minor units, build the payments JSON, judge and
 * describe the payment state, and word the credit hint. The dialog's wording comes from three
 * flags (estimate, editing, online). Its summary reads the cart figures from StockStore when it is
 * built, and the payment rows appear only for sales. showOrderConfirmation resolves true only for
 * Confirm. Delete clears the cart and resolves false, as Cancel does, while _printEstimate reports
 * any print failure as a notice.
 */
#include "ui/selling/order_confirmation.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "api/errors.h"
#include "models/formatting.h"
#include "store/stock_store.h"
#include "ui/common/icons.h"
#include "ui/common/notice.h"
#include "ui/common/product_form_dialog.h"
#include "ui/common/receipt_row.h"
#include "ui/common/theme.h"

namespace qb {

namespace {

constexpr int kDialogWidth = 460;

// Minor units to cedi; 1250 becomes 12.5.
double cedi(std::int64_t minor) { return static_cast<double>(minor) / 100; }

// A missing or non-numeric amount counts as 0.
double amountOf(const Json& entry) {
  auto found = entry.find("amount");
  return found != entry.end() && found->is_number() ? found->get<double>() : 0.0;
}

// Adds up every entry whose payment_method matches, so two momo entries of 10 and 5 give 15. A
// non-array value gives 0.
double methodTotal(const Json& payments, const char* method) {
  double total = 0;
  if (!payments.is_array()) return total;
  for (const Json& entry : payments) {
    auto found = entry.find("payment_method");
    if (found != entry.end() && found->is_string() && found->get<std::string>() == method) {
      total += amountOf(entry);
    }
  }
  return total;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("QFrame { border: none; background: %1; }")
                          .arg(Theme::colors().outlineVariant.name()));
  return line;
}

struct DialogTexts {
  QString title;
  QString deleteTip;
  QString intro;
  QString totalLabel;
  QString confirm;
};

// Checked in order: editing an estimate, then a new estimate, then an online sale, and otherwise
// an offline provisional sale. The online flag has no effect for estimates.
DialogTexts textsFor(bool estimate, bool editing, bool online) {
  if (estimate && editing) {
    return {QStringLiteral("Confirm estimate changes"), QStringLiteral("Discard estimate changes"),
            QStringLiteral("Review the updated estimate before saving. Stock quantities will "
                           "not change."),
            QStringLiteral("Estimate total"), QStringLiteral("Save changes")};
  }
  if (estimate) {
    return {QStringLiteral("Confirm estimate"), QStringLiteral("Delete estimate draft"),
            QStringLiteral("Review this estimate before saving it. Stock quantities will not "
                           "change."),
            QStringLiteral("Estimate total"), QStringLiteral("Create estimate")};
  }
  if (online) {
    return {QStringLiteral("Confirm purchase"), QStringLiteral("Delete order"),
            QStringLiteral("Review this purchase before taking payment. Confirming will deduct "
                           "the items from stock."),
            QStringLiteral("Amount to charge"), QStringLiteral("Confirm purchase")};
  }
  return {QStringLiteral("Save provisional sale"), QStringLiteral("Delete order"),
          QStringLiteral(
              "Offline: available stock comes from the last successful sync, minus pending "
              "sales on this device. This records payment details locally; it does not verify "
              "Mobile Money or reserve server stock. Another device may have sold these items. "
              "The server may reject the sale on reconnect; resolve stock and any "
              "payment/refund before cancelling it."),
          QStringLiteral("Amount to charge"), QStringLiteral("Save provisional sale")};
}

// The summary box: a pale rounded frame around the receipt rows.
class SummaryBox : public QFrame {
 public:
  explicit SummaryBox(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("orderSummary"));
    setStyleSheet(
        QStringLiteral("#orderSummary { background: %1; border: 1px solid %2; "
                       "border-radius: 12px; }")
            .arg(Theme::colors().pageBackground.name(), Theme::colors().outlineVariant.name()));
  }
};

ProductFormDialog* buildDialog(QPointer<StockStore> store, bool estimate,
                               const OrderConfirmationOptions& options) {
  // Editing only counts for an estimate, even when the store has an estimate open for editing.
  const bool editing = estimate && store->editingEstimate.has_value();
  const DialogTexts texts = textsFor(estimate, editing, store->canWriteOnline());

  auto* dialog = new ProductFormDialog(texts.title);
  dialog->setObjectName(QStringLiteral("orderConfirmation"));
  dialog->setMaximumWidth(kDialogWidth);

  // The red delete button sits in the title row, where the frame keeps its close button.
  auto* remove = new QToolButton(dialog);
  remove->setObjectName(QStringLiteral("deleteOrder"));
  remove->setToolTip(texts.deleteTip);
  remove->setAccessibleName(texts.deleteTip);
  remove->setIcon(Icons::icon(QStringLiteral("delete_outline"), Theme::colors().error, 22));
  remove->setIconSize(QSize(22, 22));
  remove->setFixedSize(40, 40);
  remove->setAutoRaise(true);
  remove->setCursor(Qt::PointingHandCursor);
  remove->setStyleSheet(
      QStringLiteral("QToolButton { border: none; border-radius: 20px; background: transparent; }"
                     "QToolButton:hover { background: rgba(186, 26, 26, 0.08); }"));
  // The header is found by object name and the button is inserted before the row's last item. If
  // the header or its horizontal layout is absent, the button is created but placed in no layout.
  if (auto* header = dialog->findChild<QWidget*>(QStringLiteral("dialogHeader"))) {
    if (auto* row = qobject_cast<QHBoxLayout*>(header->layout())) {
      row->insertWidget(row->count() - 1, remove, 0, Qt::AlignVCenter);
    }
  }
  // The button lambdas hold a QPointer to the dialog, so a click arriving after the dialog is gone
  // does nothing.
  QPointer<ProductFormDialog> guard(dialog);
  QObject::connect(remove, &QToolButton::clicked, dialog, [store, guard] {
    // The cart is cleared before finishing with false, so the caller sees the same answer as
    // Cancel but with an empty cart.
    if (store) store->clearCart();
    if (guard) guard->finishWith(false);
  });

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);

  auto* intro = new QLabel(texts.intro, body);
  intro->setObjectName(QStringLiteral("confirmationIntro"));
  intro->setTextFormat(Qt::PlainText);
  intro->setWordWrap(true);
  QPalette grey = intro->palette();
  grey.setColor(QPalette::WindowText, Theme::colors().onSurfaceVariant);
  intro->setPalette(grey);
  column->addWidget(intro);

  auto* box = new SummaryBox(body);
  auto* rows = new QVBoxLayout(box);
  rows->setContentsMargins(16, 14, 16, 14);
  rows->setSpacing(8);
  const double total = store->cartTotal();
  rows->addWidget(receiptRow(QStringLiteral("Items"), QString::number(store->cartItems()), false));
  rows->addWidget(receiptRow(QStringLiteral("Subtotal"), money(store->cartSubtotal())));
  // The discount is shown with one decimal as a percentage, so 5 appears as "5.0%".
  rows->addWidget(receiptRow(QStringLiteral("Order discount"),
                             QString::number(store->orderDiscount, 'f', 1) + QStringLiteral("%")));
  rows->addWidget(divider(box));
  rows->addWidget(receiptRow(texts.totalLabel, money(total), true));
  if (!estimate) {
    rows->addWidget(divider(box));
    // A row appears only for a method whose summed amount is positive. Change is shown only when a
    // tendered amount is given.
    const double momo = methodTotal(options.payments, "momo");
    const double cash = methodTotal(options.payments, "cash");
    if (momo > 0) rows->addWidget(receiptRow(QStringLiteral("Mobile Money"), money(momo)));
    if (cash > 0) rows->addWidget(receiptRow(QStringLiteral("Cash"), money(cash)));
    if (options.cashTendered) {
      rows->addWidget(receiptRow(QStringLiteral("Cash tendered"), money(*options.cashTendered)));
      rows->addWidget(receiptRow(QStringLiteral("Change"), money(options.change), true));
    }
    if (options.creditSale) {
      rows->addWidget(
          receiptRow(QStringLiteral("Credit balance"), money(options.balanceDue), true));
      rows->addWidget(receiptRow(QStringLiteral("Due date"), dueDateShown(options.dueDate)));
    }
  }
  column->addWidget(box);
  dialog->setBody(body);

  QPushButton* cancel = dialog->addButton(QStringLiteral("Cancel"), ButtonVariant::Outlined);
  cancel->setObjectName(QStringLiteral("cancelConfirmation"));
  cancel->setAccessibleName(QStringLiteral("Cancel"));
  cancel->setIcon(Icons::icon(QStringLiteral("close"), Theme::colors().primary, 18));
  QObject::connect(cancel, &QPushButton::clicked, dialog, [guard] {
    if (guard) guard->dismiss();
  });
  QPushButton* confirm = dialog->addButton(texts.confirm, ButtonVariant::Filled);
  confirm->setObjectName(QStringLiteral("confirmOrder"));
  confirm->setAccessibleName(texts.confirm);
  confirm->setIcon(Icons::icon(estimate ? QStringLiteral("description") : QStringLiteral("check"),
                               Theme::colors().onPrimary, 18));
  confirm->setDefault(true);
  QObject::connect(confirm, &QPushButton::clicked, dialog, [guard] {
    if (guard) guard->finishWith(true);
  });
  // Tab order runs delete, then Cancel, then Confirm.
  QWidget::setTabOrder(remove, cancel);
  QWidget::setTabOrder(cancel, confirm);
  // Enter confirms: the shortest way through a sale by keyboard. (A focus set here would not
  // survive the move into the window's dialog layer.)
  dialog->setInitialFocus(confirm);

  // As tall as the content needs; the frame lets the body scroll when the window is lower.
  dialog->setMaximumHeight(dialog->sizeHint().height() + 24);
  return dialog;
}

}  // namespace

QCoro::Task<bool> showOrderConfirmation(QWidget* context, StockStore* store, bool estimate,
                                        OrderConfirmationOptions options) {
  // The builder receives a QPointer so it does not keep a raw pointer to a store that may be
  // destroyed before the dialog is built.
  QPointer<StockStore> guard(store);
  DialogBuilder build = [guard, estimate, options]() -> ProductFormDialog* {
    return buildDialog(guard, estimate, options);
  };
  auto shown = showAppFormDialog<bool>(context, std::move(build));
  const std::optional<bool> answer = co_await std::move(shown);
  // A dismissed dialog yields no value, which becomes false.
  co_return answer.value_or(false);
}

// The context is tracked with a QPointer because it can be destroyed while printing is awaited.
// The notice is shown only if it still exists and is visible.
QCoro::Task<void> _printEstimate(QWidget* context, StockStore* store, Estimate estimate) {
  QPointer<QWidget> screen(context);
  QString failure;
  try {
    auto printing = store->printEstimate(std::move(estimate));
    const bool printed = co_await std::move(printing);
    // A successful print returns quietly. A false result without an exception gets the fixed
    // "unavailable" message instead.
    if (printed) co_return;
    failure = QStringLiteral("Estimate printing is unavailable on this device.");
  } catch (const std::exception& error) {
    failure = errorText(error);
  }
  if (screen && screen->isVisible()) Notice::show(screen, failure);
}

// Gives the yyyy-MM-dd form, or an empty string for a missing or invalid date. dueDateShown below
// uses the display format instead.
QString dueDateText(const std::optional<QDate>& date) {
  if (!date || !date->isValid()) return {};
  return date->toString(QStringLiteral("yyyy-MM-dd"));
}

QString dueDateShown(const std::optional<QDate>& date) {
  if (!date || !date->isValid()) return {};
  return displayDate(*date);
}

// Only positive amounts are added, momo first, then cash. Two zeros give an empty array.
Json paymentsList(double momo, double cash) {
  Json payments = Json::array();
  if (momo > 0) payments.push_back(Json{{"payment_method", "momo"}, {"amount", momo}});
  if (cash > 0) payments.push_back(Json{{"payment_method", "cash"}, {"amount", cash}});
  return payments;
}

// When there is change, the tendered amount is attached to the last entry: cash if cash was paid,
// otherwise momo. For example, cash 2000, tendered 5000 and change 3000 (minor units) give one
// cash entry of 20.0 with tendered 50.0.
Json paymentsList(const rules::TillPayment& till) {
  Json payments = paymentsList(cedi(till.momo), cedi(till.cash));
  if (till.change > 0 && !payments.empty()) payments.back()["tendered"] = cedi(till.tendered);
  return payments;
}

// Balances are integer minor units, so the comparisons are exact. A negative balance means
// over-payment and is rejected. A positive balance is accepted only as credit with a non-blank
// customer and a due date.
bool paymentIsValid(const rules::TillPayment& till, bool creditTicked, const QString& customer,
                    bool hasDueDate) {
  if (till.total <= 0) return false;
  if (till.balance < 0) return false;
  if (till.balance == 0) return true;
  return creditTicked && !customer.trimmed().isEmpty() && hasDueDate;
}

PaymentStatus paymentStatus(const rules::TillPayment& till, bool creditTicked) {
  const ThemeColors& colors = Theme::colors();
  if (till.total > 0 && till.balance == 0 && till.change > 0) {
    return {QStringLiteral("Change: ") + money(cedi(till.change)), colors.primary, true};
  }
  if (till.total > 0 && till.balance == 0) return {QStringLiteral("Paid in full"), colors.primary};
  if (till.balance < 0)
    return {QStringLiteral("Over by ") + money(cedi(-till.balance)), colors.error};
  // The clamp keeps the owed amount at zero or more. A zero total with zero balance reaches this
  // point and shows 0 owed.
  const double owed = cedi(std::max<std::int64_t>(till.balance, 0));
  if (creditTicked)
    return {QStringLiteral("Credit balance ") + money(owed), colors.onSurfaceVariant};
  return {QStringLiteral("Remaining ") + money(owed), colors.onSurfaceVariant};
}

// The balance here is in cedi and is compared with kPaymentTolerance. The hint is empty without
// credit or when nothing meaningful is owed. Otherwise it asks for the name first, then the due
// date, and finally summarises the amount, the customer and the due date.
QString creditHint(double balance, bool creditTicked, const QString& customer,
                   const std::optional<QDate>& dueDate) {
  if (!creditTicked || balance <= kPaymentTolerance) return {};
  const QString name = customer.trimmed();
  if (name.isEmpty()) {
    return QStringLiteral("Enter the customer name for this %1 balance.").arg(money(balance));
  }
  if (!dueDate) return QStringLiteral("Select when %1 must pay %2.").arg(name, money(balance));
  return QStringLiteral("%1 owed by %2 • due %3").arg(money(balance), name, dueDateShown(dueDate));
}

}  // namespace qb
