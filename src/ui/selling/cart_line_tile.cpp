/*
 * A text field for a percentage and a two-row tile showing one line of the current order. The tile
 * reads its product, price and line total from the store's cart at the index `_line`. Each user
 * edit of the discount field goes straight to the store through setLineDiscount. setLine points
 * the tile at another index and refreshes the labels, but it leaves the discount text as typed. A
 * resize re-runs applyWidth and elideName, so the compact layout and the cut name follow the
 * tile's width.
 */
#include "ui/selling/cart_line_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "models/formatting.h"
#include "rules/typed_number.h"
#include "store/stock_store.h"
#include "ui/common/product_icon.h"
#include "ui/common/theme.h"
#include "ui/selling/quantity_control.h"

namespace qb {

PercentField::PercentField(QWidget* parent) : QLineEdit(parent) {
  setPlaceholderText(QStringLiteral("0"));
  setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The field's height is fixed through a style sheet. The padding is chosen to leave room for the
  // "%" that paintEvent draws.
  setBoxHeight(32);
}

void PercentField::setBoxHeight(int height) {
  // Room for the "%" at the right.
  setFieldHeight(this, height, QStringLiteral("0 18px 0 6px"), QStringLiteral("0 17px 0 5px"));
}

void setFieldHeight(QLineEdit* field, int height, const QString& padding,
                    const QString& focusPadding) {
  // Equal min and max heights pin the box. The focused state is 2 px shorter and its padding 1 px
  // smaller on each side; for a height of 32 that gives 30 px unfocused and 28 px focused. Each
  // arg fills the lowest remaining marker, so the two heights take %1 and %2, and the paddings
  // take %3 and %4.
  field->setStyleSheet(QStringLiteral("QLineEdit { min-height: %1px; max-height: %1px; padding: "
                                      "%3; } QLineEdit:focus { min-height: %2px; max-height: "
                                      "%2px; padding: %4; }")
                           .arg(height - 2)
                           .arg(height - 4)
                           .arg(padding, focusPadding));
}

double PercentField::readNumber(const QString& text) {
  // Text that readTypedNumber cannot read counts as 0, so clearing the field or typing letters
  // sends a 0 % discount.
  return rules::readTypedNumber(text).value_or(0.0);
}

void PercentField::paintEvent(QPaintEvent* event) {
  // The "%" is drawn after the base paint so it lies on top of the text area. Its 7 px inset falls
  // inside the 18 px right padding.
  QLineEdit::paintEvent(event);
  QPainter painter(this);
  painter.setPen(isEnabled() ? Theme::colors().onSurfaceVariant
                             : Theme::colors().onSurfaceVariant.lighter(150));
  painter.setFont(font());
  painter.drawText(rect().adjusted(0, 0, -7, 0), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("%"));
}

CartLineTile::CartLineTile(StockStore* store, std::size_t line, QWidget* parent)
    : QFrame(parent), _store(store), _line(line) {
  setObjectName(QStringLiteral("cartLineTile"));
  const ThemeColors& colors = Theme::colors();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 6, 0, 6);
  column->setSpacing(6);

  // An index past the end of the cart builds the tile from an empty Product. setLine then returns
  // early, so the labels stay blank.
  const Product product = line < store->cart.size() ? store->cart[line].product : Product{};
  // The product id is taken once here; setLine does not update it.
  _productId = product.id;
  auto* first = new QHBoxLayout;
  first->setSpacing(9);
  _icon = new ProductIcon(product, 39, this);
  _icon->setFixedSize(39, 39);
  first->addWidget(_icon);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  _name = new QLabel(this);
  _name->setObjectName(QStringLiteral("cartLineName"));
  _name->setTextFormat(Qt::PlainText);
  _name->setFont(Theme::font(13, QFont::Bold));
  _name->setMinimumWidth(40);
  _name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  _price = new QLabel(this);
  _price->setObjectName(QStringLiteral("cartLinePrice"));
  _price->setTextFormat(Qt::PlainText);
  _price->setFont(Theme::font(12));
  QPalette grey = _price->palette();
  grey.setColor(QPalette::WindowText, colors.onSurfaceVariant);
  _price->setPalette(grey);
  texts->addWidget(_name);
  texts->addWidget(_price);
  first->addLayout(texts, 1);
  _quantity = new QuantityControl(store, line, this);
  first->addWidget(_quantity, 0, Qt::AlignVCenter);
  column->addLayout(first);

  _second = new QHBoxLayout;
  _second->setSpacing(8);
  auto* label = new QLabel(QStringLiteral("Item discount"), this);
  label->setFont(Theme::font(12));
  label->setPalette(grey);
  _second->addWidget(label);
  _discount = new PercentField(this);
  _discount->setObjectName(QStringLiteral("lineDiscount"));
  _discount->setAccessibleName(QStringLiteral("Item discount for ") + product.name);
  _discount->setBoxHeight(30);
  _second->addWidget(_discount);
  _second->addStretch(1);
  _total = new QLabel(this);
  _total->setObjectName(QStringLiteral("cartLineTotal"));
  _total->setTextFormat(Qt::PlainText);
  _total->setFont(Theme::font(13, QFont::ExtraBold));
  _total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  _second->addWidget(_total);
  column->addLayout(_second);

  // textEdited fires only for user edits, not for setText, so the store is never fed its own value
  // back. The `_store` check covers a store already destroyed, since the QPointer then reads null.
  connect(_discount, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (_store) _store->setLineDiscount(_line, PercentField::readNumber(text));
  });
  // This runs while `_total` still has a minimum width of 0, so applyWidth sets the sizes even
  // when `_compact` already matches the width.
  applyWidth();
  setLine(line);
}

void CartLineTile::setLine(std::size_t line) {
  _line = line;
  // The quantity control follows the new index even when the index is out of range and the labels
  // are left unchanged.
  _quantity->setLine(line);
  if (!_store || line >= _store->cart.size()) return;
  const CartLine& cartLine = _store->cart[line];
  elideName();
  _name->setToolTip(cartLine.product.name);
  _name->setAccessibleName(cartLine.product.name);
  _price->setText(money(cartLine.product.sellingPrice));
  // Rounded to the pesewa as the engine prices the line, so the lines add up to the total.
  const double total = static_cast<double>(StockStore::lineTotalMinor(cartLine)) / 100;
  _total->setText(money(total));
  _total->setAccessibleName(QStringLiteral("Line total ") + money(total));
}

QString CartLineTile::totalText() const { return _total->text(); }

void CartLineTile::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  applyWidth();
  elideName();
}

void CartLineTile::elideName() {
  if (!_store || _line >= _store->cart.size()) return;
  // One line with an ellipsis, in the width the picture and the quantity control leave.
  const int room = std::max(40, width() - 39 - 18 - _quantity->sizeHint().width());
  const QString& name = _store->cart[_line].product.name;
  _name->setText(QFontMetrics(_name->font()).elidedText(name, Qt::ElideRight, room));
}

void CartLineTile::applyWidth() {
  const bool compact = width() < kCompactBelow;
  // The sizes are set only when the mode flips, or when they have never been set.
  if (compact == _compact && _total->minimumWidth() > 0) return;
  _compact = compact;
  // 48 is the 39 px picture plus the 9 px gap, so in the wide mode the discount row starts under
  // the name.
  _second->setContentsMargins(compact ? 0 : 48, 0, 0, 0);
  _discount->setFixedWidth(compact ? 60 : 68);
  // The column's width; a large amount widens it rather than being cut.
  _total->setMinimumWidth(compact ? 62 : 67);
}

}  // namespace qb
