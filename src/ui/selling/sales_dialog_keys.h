#pragma once

#include <QString>
#include <vector>

class QAbstractButton;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace qb {

// Keyboard of the follow-up dialogs: Escape presses `cancel` while it is enabled; Enter
// presses the focused button, or `main` while it is enabled when focus is elsewhere (an
// amount field). Tab goes through `fields` in order, then cancel, then main (their places on
// screen); the body's scroll area gets the dialog's title as its accessible name.
void installDialogKeys(QWidget* dialog, QAbstractButton* cancel, QAbstractButton* main,
                       const std::vector<QWidget*>& fields = {});

// A caption above a field (for an amount
// field in a FormFieldPair). The label is the field's buddy.
QWidget* captionedField(const QString& caption, QWidget* field);

class AmountField;

// The MoMo and cash fields side by side with the payment status line under them, added to
// `column` of `panel`; object names start with `prefix` ("credit" gives "creditMomo",
// "creditCash", "creditStatus").
struct PaymentBlock {
  AmountField* momo;
  AmountField* cash;
  QLabel* status;
};
PaymentBlock addPaymentBlock(QVBoxLayout* column, QWidget* panel, const QString& prefix);

}  // namespace qb
