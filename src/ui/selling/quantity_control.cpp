/*
 * Shows one cart line's quantity between a minus and a plus button, and passes taps on to the
 * store. Minus asks the store directly for a change of -1. Plus runs a checked change as a
 * coroutine and shows any failure text as a notice. setLine rereads the quantity from the store's
 * cart and switches minus to a delete icon when one unit is left. The store is held through a
 * guarded pointer, so each action first checks that it is still there.
 */
#include "ui/selling/quantity_control.h"

#include <QHBoxLayout>
#include <QLabel>

#include "api/errors.h"
#include "store/stock_store.h"
#include "ui/common/icons.h"
#include "ui/common/mini_button.h"
#include "ui/common/notice.h"
#include "ui/common/theme.h"

namespace qb {

QuantityControl::QuantityControl(StockStore* store, std::size_t line, QWidget* parent)
    : QFrame(parent), _store(store), _line(line) {
  setObjectName(QStringLiteral("quantityControl"));
  setStyleSheet(QStringLiteral("#quantityControl { background: %1; border-radius: 14px; }")
                    .arg(Theme::colors().pageBackground.darker(103).name()));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(2, 1, 2, 1);
  row->setSpacing(2);
  _minus = new MiniButton(QStringLiteral("remove"), QStringLiteral("Remove one"), [this] {
    // Minus uses the unchecked change with a delta of -1, and nothing about its result is shown
    // here.
    if (_store) _store->changeQuantity(_line, -1);
  });
  _minus->setObjectName(QStringLiteral("quantityMinus"));
  _quantity = new QLabel(this);
  _quantity->setObjectName(QStringLiteral("quantityValue"));
  _quantity->setFont(Theme::font(13, QFont::Bold));
  _quantity->setAlignment(Qt::AlignCenter);
  _quantity->setMinimumWidth(22);
  _plus = new MiniButton(QStringLiteral("add"), QStringLiteral("Add one"), [this] { addOne(); });
  _plus->setObjectName(QStringLiteral("quantityPlus"));
  row->addWidget(_minus);
  row->addWidget(_quantity);
  row->addWidget(_plus);
  // Fills in the label and, through the null-icon test in setLine, the minus button's first icon.
  setLine(line);
}

void QuantityControl::setLine(std::size_t line) {
  _line = line;
  // A gone store or an index past the end of the cart leaves the label and icon showing their last
  // values, though _line is stored regardless.
  if (!_store || line >= _store->cart.size()) return;
  const int quantity = _store->cart[line].quantity;
  _quantity->setText(QString::number(quantity));
  _quantity->setAccessibleName(QStringLiteral("Quantity %1").arg(quantity));
  // At quantity 1 a minus tap takes the line out of the order, so minus shows a delete icon:
  // quantity 2 shows "remove", quantity 1 shows "delete_outline".
  const bool deletes = quantity == 1;
  // The icon, tooltip and accessible name are rebuilt only when the mode flips or the button has
  // no icon yet, so refreshes at the same quantity skip the icon lookup.
  if (deletes != _showsDelete || _minus->icon().isNull()) {
    _showsDelete = deletes;
    _minus->setIcon(
        Icons::icon(deletes ? QStringLiteral("delete_outline") : QStringLiteral("remove"),
                    Theme::colors().onSurfaceVariant, MiniButton::kIconSize));
    const QString name =
        deletes ? QStringLiteral("Remove from order") : QStringLiteral("Remove one");
    _minus->setAccessibleName(name);
    _minus->setToolTip(name);
  }
}

void QuantityControl::addOne() {
  if (!_store) return;
  // The coroutine takes guarded copies instead of this, so after the await it can tell whether the
  // control still exists before showing anything.
  auto run = [](QPointer<QuantityControl> self, QPointer<StockStore> store,
                std::size_t line) -> QCoro::Task<void> {
    QString failure;
    try {
      // Any exception from the checked change, such as a refusal, becomes notice text instead of
      // escaping the coroutine.
      auto adding = store->changeQuantityChecked(line);
      co_await std::move(adding);
    } catch (const std::exception& error) {
      failure = errorText(error);
    }
    // An empty failure means the unit was added; a notice only appears on a control that is still
    // alive and visible.
    if (!failure.isEmpty() && self && self->isVisible()) Notice::show(self, failure);
  };
  // The returned task is not kept, and the control does not wait for it.
  run(this, _store, _line);
}

}  // namespace qb
