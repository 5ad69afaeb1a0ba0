/*
 * Paints catalogue cards straight onto the list's viewport with QPainter, so no widget is made per
 * product, and provides the delegate that drives this. For each row the delegate gets the product
 * from the purchase catalogue model and its available stock from the store. It passes these, with
 * a cached category picture, to the static paint routine. The availability text and colour are
 * computed in one place, so the painted line and the screen-reader text always agree. Pictures are
 * cached per category and device pixel ratio in a mutable hash, which lets the const paint path
 * fill the cache.
 */
#include "ui/selling/product_sale_card.h"

#include <QPainter>
#include <QPainterPath>

#include "models/formatting.h"
#include "store/stock_store.h"
#include "ui/common/icons.h"
#include "ui/common/product_icon.h"
#include "ui/common/theme.h"
#include "ui/selling/purchase_catalogue_model.h"

namespace qb {

namespace {

const QColor kAmber(0xB4, 0x53, 0x09);
constexpr int kAddIcon = 28;

}  // namespace

ProductSaleCard::Availability ProductSaleCard::availability(const Product& product, int available) {
  const ThemeColors& colors = Theme::colors();
  // A pending stock count replaces the count line entirely, so the low-stock colouring never
  // applies while a count is pending.
  if (product.countPending) return {QStringLiteral("Stock count pending"), kAmber};
  return {QStringLiteral("%1 available").arg(available),
          product.isLow() ? colors.error : colors.onSurfaceVariant};
}

QColor ProductSaleCard::addIconColor(int available) {
  return available >= 1 ? Theme::colors().primary : QColor(0x9E, 0x9E, 0x9E);
}

QString ProductSaleCard::accessibleText(const Product& product, int available) {
  return QStringLiteral("%1, %2, %3")
      .arg(product.name, availability(product, available).text, money(product.sellingPrice));
}

void ProductSaleCard::paint(QPainter& painter, const QRect& rect, const Product& product,
                            int available, const QPixmap& picture, bool hovered, bool focused) {
  const ThemeColors& colors = Theme::colors();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts a 1 px border on pixel centres, so antialiasing draws it as one
  // crisp line instead of two half-tone ones.
  const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(
      QPen(focused ? colors.primary : colors.outlineVariant.lighter(108), focused ? 2 : 1));
  painter.setBrush(hovered ? colors.surface.darker(102) : colors.surface);
  painter.drawRoundedRect(box, 16, 16);

  const QRect inner = rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
  painter.drawPixmap(QRect(inner.topLeft(), QSize(kIconSize, kIconSize)), picture);
  // QRect's right() is inclusive, so right() − 28 + 1 makes the 28 px icon end exactly on the
  // inner right edge, level with the picture's top.
  Icons::paint(painter, QRectF(inner.right() - kAddIcon + 1, inner.top(), kAddIcon, kAddIcon),
               QStringLiteral("add_circle"), addIconColor(available));

  // The name starts 10 px below the picture. With kPadding 14 and a card at y 0 that is 14 + 72 +
  // 10 = 96.
  int y = inner.top() + kIconSize + 10;
  const QFont nameFont = Theme::font(14, QFont::Bold);
  const QFontMetrics nameMetrics(nameFont);
  painter.setFont(nameFont);
  painter.setPen(colors.onSurface);
  painter.drawText(QRect(inner.left(), y, inner.width(), nameMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   nameMetrics.elidedText(product.name, Qt::ElideRight, inner.width()));
  y += nameMetrics.height() + 2;

  const Availability line = availability(product, available);
  const QFont smallFont = Theme::font(12);
  const QFontMetrics smallMetrics(smallFont);
  painter.setFont(smallFont);
  painter.setPen(line.color);
  painter.drawText(QRect(inner.left(), y, inner.width(), smallMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   smallMetrics.elidedText(line.text, Qt::ElideRight, inner.width()));

  const QFont priceFont = Theme::font(19, QFont::ExtraBold);
  const QFontMetrics priceMetrics(priceFont);
  painter.setFont(priceFont);
  painter.setPen(colors.onSurface);
  // The price is pinned to the bottom of the inner area, not placed after the availability line,
  // so prices line up across a row of cards. The +1 offsets the inclusive bottom().
  const QRect priceBox(inner.left(), inner.bottom() - priceMetrics.height() + 1, inner.width(),
                       priceMetrics.height());
  painter.drawText(
      priceBox, Qt::AlignLeft | Qt::AlignVCenter,
      priceMetrics.elidedText(money(product.sellingPrice), Qt::ElideRight, inner.width()));
  painter.restore();
}

ProductSaleCardDelegate::ProductSaleCardDelegate(StockStore* store, QObject* parent)
    : QStyledItemDelegate(parent), _store(store) {}

const QPixmap& ProductSaleCardDelegate::pictureFor(const Product& product, qreal ratio) const {
  // The cache key joins category and scale, so each category is rendered once per screen scale. A
  // category with ratio 1.5 gives "<category>@1.5".
  const QString key = product.category + QLatin1Char('@') + QString::number(ratio);
  auto found = _pictures.find(key);
  if (found != _pictures.end()) return *found;
  ProductIcon icon(product, ProductSaleCard::kIconSize);
  icon.resize(ProductSaleCard::kIconSize, ProductSaleCard::kIconSize);
  // The pixmap is sized in device pixels (72 × 1.5 = 108 at ratio 1.5) and tagged with the ratio,
  // so it paints as 72 logical pixels and stays sharp on high-DPI screens.
  QPixmap picture(QSize(ProductSaleCard::kIconSize, ProductSaleCard::kIconSize) * ratio);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  // The icon widget is never shown. It is rendered once into the transparent pixmap, together with
  // its children, and then discarded.
  icon.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  // insert returns an iterator to the copy held in the hash, so the reference handed back points
  // into the cache and not at the local pixmap.
  return *_pictures.insert(key, picture);
}

void ProductSaleCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  const auto* model = qobject_cast<const PurchaseCatalogueModel*>(index.model());
  const Product* product = model ? model->productAt(index.row()) : nullptr;
  // A row the model cannot resolve, for example one past a shrunken store list, is left unpainted.
  if (!product) return;
  // The gap is taken off the right and bottom of each grid cell, so neighbouring cards sit kGap
  // apart while cells stay uniform.
  const QRect card = option.rect.adjusted(0, 0, -kGap, -kGap);
  // Without a paint device the ratio falls back to 1.
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  ProductSaleCard::paint(*painter, card, *product, _store->availableStock(*product),
                         pictureFor(*product, ratio), option.state & QStyle::State_MouseOver,
                         option.state & QStyle::State_HasFocus);
}

// Every row reports the same cell size, the one updateGrid last set through setCellSize.
QSize ProductSaleCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return _cell;
}

}  // namespace qb
