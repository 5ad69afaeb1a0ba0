/*
 * Shared helpers for the sales follow-up dialogs: installDialogKeys sets Tab order and the Escape
 * and Enter shortcuts, captionedField puts a buddy caption over a field, and addPaymentBlock uses
 * it to build the MoMo and cash pair with a status line under them.
 */
#include "ui/selling/sales_dialog_keys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "ui/common/amount_field.h"
#include "ui/common/form_field_pair.h"
#include "ui/common/product_form_dialog.h"
#include "ui/common/theme.h"

namespace qb {

void installDialogKeys(QWidget* dialog, QAbstractButton* cancel, QAbstractButton* main,
                       const std::vector<QWidget*>& fields) {
  std::vector<QWidget*> order = fields;
  order.push_back(cancel);
  order.push_back(main);
  // Chains tab order pairwise, for example minus, plus, Cancel, then the main button.
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
  auto* frame = qobject_cast<ProductFormDialog*>(dialog);
  // The accessible name is set only when the dialog is a ProductFormDialog with a scroll area
  // named dialogBody.
  auto* body = dialog->findChild<QScrollArea*>(QStringLiteral("dialogBody"));
  if (frame && body) body->setAccessibleName(frame->title());
  // QPointer guards let the shortcut lambdas skip a button deleted before the dialog.
  QPointer<QAbstractButton> cancelButton(cancel);
  QPointer<QAbstractButton> mainButton(main);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), dialog);
  // Limits the shortcut to when focus is inside the dialog.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(escape, &QShortcut::activated, dialog, [cancelButton] {
    if (cancelButton && cancelButton->isEnabled()) cancelButton->click();
  });
  for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
    auto* enter = new QShortcut(QKeySequence(key), dialog);
    enter->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(enter, &QShortcut::activated, dialog, [dialog, mainButton] {
      // A focused button inside the dialog takes the key even when disabled, which then does
      // nothing rather than falling back to main; focus elsewhere, such as an amount field,
      // presses main.
      auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
      if (focused && dialog->isAncestorOf(focused)) {
        if (focused->isEnabled()) focused->click();
        return;
      }
      if (mainButton && mainButton->isEnabled()) mainButton->click();
    });
  }
}

QWidget* captionedField(const QString& caption, QWidget* field) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* label = new QLabel(caption, box);
  label->setFont(Theme::font(12, QFont::DemiBold));
  label->setBuddy(field);
  column->addWidget(label);
  // The field is moved into the box and takes the caption as its accessible name.
  field->setParent(box);
  field->setAccessibleName(caption);
  column->addWidget(field);
  return box;
}

PaymentBlock addPaymentBlock(QVBoxLayout* column, QWidget* panel, const QString& prefix) {
  PaymentBlock block;
  block.momo = new AmountField;
  block.momo->setObjectName(prefix + QStringLiteral("Momo"));
  block.cash = new AmountField;
  block.cash->setObjectName(prefix + QStringLiteral("Cash"));
  column->addWidget(new FormFieldPair(captionedField(QStringLiteral("MoMo"), block.momo),
                                      captionedField(QStringLiteral("Cash"), block.cash), panel));
  block.status = new QLabel(panel);
  block.status->setObjectName(prefix + QStringLiteral("Status"));
  block.status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  block.status->setTextFormat(Qt::PlainText);
  column->addWidget(block.status);
  return block;
}

}  // namespace qb
