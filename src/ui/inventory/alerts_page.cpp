/*
 * Builds the restock alerts page: a heading, a banner counting low-stock products with an
 * always-on switch, and a list of cards for those products. refresh reads the store's products,
 * keeps those whose isLow is true, rewrites the banner and hands them to a ProductListModel, which
 * the AlertList shows through AlertCard. The list is sized to hold all its cards and has no scroll
 * bars; the page scrolls instead, and a change of the current card scrolls the page to it.
 * Clicking a card's Restock button, or pressing Enter on a card, opens the product edit dialog for
 * it.
 */
#include "ui/inventory/alerts_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <functional>

#include "store/stock_store.h"
#include "ui/common/icons.h"
#include "ui/common/product_icon.h"
#include "ui/common/theme.h"
#include "ui/inventory/product_dialogs.h"
#include "ui/inventory/product_list_model.h"

namespace qb {

namespace {

const QColor kAlertRed(0xE24A4A);
const QColor kAmber(0xD17B16);

// The card list: as tall as its cards; a click on "Restock" or Enter on a card restocks.
class AlertList : public QListView {
 public:
  // Called with the card's index when Restock is clicked or Enter is pressed; when left empty,
  // both do nothing.
  std::function<void(const QModelIndex&)> onRestock;

  explicit AlertList(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("alertList"));
    setAccessibleName(QStringLiteral("Products that need restocking"));
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    // Starts at zero height; fitHeight sets the real height once rows exist.
    setFixedHeight(0);
  }

  // Makes the list exactly as tall as its cards, kHeight per row, so it never needs to scroll:
  // three rows give 258 pixels.
  void fitHeight() { setFixedHeight(model() ? model()->rowCount() * AlertCard::kHeight : 0); }

 protected:
  // The index is taken before the base handler runs, which updates the selection and the current
  // index. Restock fires only for a left-button release that lands on that card's button, not
  // anywhere else on the card.
  void mouseReleaseEvent(QMouseEvent* event) override {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    QListView::mouseReleaseEvent(event);
    if (index.isValid() && event->button() == Qt::LeftButton &&
        AlertCard::restockRect(visualRect(index)).contains(at) && onRestock) {
      onRestock(index);
    }
  }

  // Shows a pointing hand only over a Restock button; the mouse tracking set in the constructor
  // delivers these moves even when no button is pressed.
  void mouseMoveEvent(QMouseEvent* event) override {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    const bool onButton = index.isValid() && AlertCard::restockRect(visualRect(index)).contains(at);
    viewport()->setCursor(onButton ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QListView::mouseMoveEvent(event);
  }

  // Return and Enter restock the current card and are consumed; other keys keep normal list
  // navigation.
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && currentIndex().isValid() && onRestock) {
      onRestock(currentIndex());
      event->accept();
      return;
    }
    QListView::keyPressEvent(event);
  }
};

}  // namespace

// Drops the gap below the card, then places a 118×36 button 16 pixels in from the right edge,
// centred vertically. For a card rect of x 0–599 and y 0–85, the box ends at y 75, so the button
// spans x 466–583 and y 20–55.
QRect AlertCard::restockRect(const QRect& card) {
  const QRect box = card.adjusted(0, 0, 0, -kGap);
  const int width = 118;
  const int height = 36;
  return {box.right() - 16 - width + 1, box.top() + (box.height() - height) / 2, width, height};
}

QString AlertCard::remainingLine(const Product& product) {
  // A capacity of zero or less gives a share of 0 rather than dividing by it; 4 of 50 units reads
  // "4 of 50 units remaining • 8.0%".
  const double share =
      product.stockCapacity > 0 ? 100.0 * product.stockQuantity / product.stockCapacity : 0.0;
  return QStringLiteral("%1 of %2 units remaining • %3%")
      .arg(product.stockQuantity)
      .arg(product.stockCapacity)
      .arg(QString::number(share, 'f', 1));
}

QSize AlertCard::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), kHeight};
}

void AlertCard::paint(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index) const {
  const Product product = index.data(ProductListModel::ProductRole).value<Product>();
  const ThemeColors& colors = Theme::colors();
  // Leaves the kGap strip at the bottom empty as spacing between cards; the extra pixel keeps the
  // 1-pixel border inside the rect.
  const QRect box = option.rect.adjusted(0, 0, -1, -kGap - 1);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const bool focused = option.state & QStyle::State_HasFocus;
  painter->setPen(QPen(focused ? colors.primary : colors.outlineVariant, focused ? 2 : 1));
  painter->setBrush(colors.surface);
  painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);

  const QRectF icon(box.left() + 16, box.top() + (box.height() - kIconSize) / 2.0, kIconSize,
                    kIconSize);
  ProductIcon::paintTile(*painter, icon, product, painter->device()->devicePixelRatioF());

  const QRect button = restockRect(option.rect);
  // The text column runs from 14 pixels after the icon to 12 pixels before the button, with its
  // width clamped at zero.
  const int textLeft = static_cast<int>(icon.right()) + 14;
  const int textWidth = std::max(0, button.left() - 12 - textLeft);
  const QFont nameFont = Theme::font(15, QFont::Bold);
  const QFont lineFont = Theme::font(13);
  painter->setFont(nameFont);
  painter->setPen(colors.onSurface);
  // The name sits in the 22 pixels just above the card's middle, and the remaining line sits in
  // the 20 pixels starting 2 pixels below it.
  painter->drawText(QRect(textLeft, box.top() + box.height() / 2 - 22, textWidth, 22),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(nameFont).elidedText(product.name, Qt::ElideRight, textWidth));
  painter->setFont(lineFont);
  painter->setPen(kAlertRed);
  painter->drawText(
      QRect(textLeft, box.top() + box.height() / 2 + 2, textWidth, 20),
      Qt::AlignLeft | Qt::AlignVCenter,
      QFontMetrics(lineFont).elidedText(remainingLine(product), Qt::ElideRight, textWidth));

  // The outlined "Restock" button with its add-box icon.
  painter->setPen(QPen(colors.outline, 1));
  painter->setBrush(Qt::NoBrush);
  painter->drawRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
  const QFont buttonFont = Theme::font(14, QFont::Bold);
  const QString label = QStringLiteral("Restock");
  const int labelWidth = QFontMetrics(buttonFont).horizontalAdvance(label);
  // Centres the icon, a 6-pixel space and the label as one group: with a 60-pixel label the group
  // is 84 pixels wide and starts 17 pixels into the 118-pixel button. The label is drawn at
  // contentLeft + 24, after the 18-pixel icon and the space.
  const int contentLeft = button.left() + (button.width() - (18 + 6 + labelWidth)) / 2;
  Icons::paint(*painter, QRectF(contentLeft, button.center().y() - 8, 18, 18),
               QStringLiteral("add_box"), colors.primary);
  painter->setFont(buttonFont);
  painter->setPen(colors.primary);
  painter->drawText(QRect(contentLeft + 24, button.top(), labelWidth + 2, button.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, label);
  painter->restore();
}

AlwaysOnSwitch::AlwaysOnSwitch(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("alertSwitch"));
  setAccessibleName(QStringLiteral("In-app stock alerts"));
  setCheckable(true);
  setChecked(true);
  setCursor(Qt::PointingHandCursor);
  // The alerts cannot be turned off: a toggle puts the switch straight back.
  connect(this, &QAbstractButton::toggled, this, [this](bool on) {
    if (!on) setChecked(true);
  });
}

// Paints only the on state, with the track filled in the primary colour and the knob at the right
// end, whatever isChecked returns. With the 44×26 hint, the track is 20 pixels high and the knob
// is 14.
void AlwaysOnSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
  painter.setPen(hasFocus() ? QPen(Theme::colors().onSurface, 2) : Qt::NoPen);
  painter.setBrush(Theme::colors().primary);
  painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const qreal knob = track.height() - 6;
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::colors().onPrimary);
  painter.drawEllipse(QRectF(track.right() - 3 - knob, track.top() + 3, knob, knob));
}

AlertsPage::AlertsPage(StockStore* store, QWidget* parent) : PagePad(parent), _store(store) {
  setObjectName(QStringLiteral("page-alerts"));
  setAccessibleName(QStringLiteral("Stock alerts"));
  // The rows and controls take the keyboard; the scrolling frame itself is not a stop.
  setFocusPolicy(Qt::NoFocus);
  QWidget* content = widget();
  auto* title = new QLabel(QStringLiteral("Restock alerts"), content);
  title->setObjectName(QStringLiteral("alertsTitle"));
  title->setFont(Theme::font(26, QFont::ExtraBold));
  auto* subtitle = new QLabel(
      QStringLiteral("Automatic alerts appear when stock reaches 10% of capacity."), content);
  subtitle->setWordWrap(true);
  QPalette muted = subtitle->palette();
  muted.setColor(QPalette::WindowText, Theme::colors().onSurfaceVariant);
  subtitle->setPalette(muted);
  auto* heading = new QVBoxLayout;
  heading->setSpacing(4);
  heading->addWidget(title);
  heading->addWidget(subtitle);
  column()->addLayout(heading);

  auto* banner = new QFrame(content);
  banner->setObjectName(QStringLiteral("alertBanner"));
  banner->setStyleSheet(
      QStringLiteral("QFrame#alertBanner { background: #FFF4E5; border: 1px "
                     "solid #F5D9B0; border-radius: 14px; }"));
  auto* bannerRow = new QHBoxLayout(banner);
  bannerRow->setContentsMargins(16, 12, 16, 12);
  bannerRow->setSpacing(12);
  auto* bell = new QLabel(banner);
  bell->setPixmap(
      Icons::pixmap(QStringLiteral("notifications_active"), kAmber, 24, devicePixelRatioF()));
  bannerRow->addWidget(bell, 0, Qt::AlignVCenter);
  // Set to plain text, so the banner's wording is never read as rich text.
  _banner = new QLabel(banner);
  _banner->setObjectName(QStringLiteral("alertBannerText"));
  _banner->setTextFormat(Qt::PlainText);
  _banner->setWordWrap(true);
  bannerRow->addWidget(_banner, 1);
  bannerRow->addWidget(new AlwaysOnSwitch(banner), 0, Qt::AlignVCenter);
  column()->addWidget(banner);

  _model = new ProductListModel(this);
  auto* list = new AlertList(content);
  list->setItemDelegate(new AlertCard(list));
  list->setModel(_model);
  list->onRestock = [this](const QModelIndex& index) { restock(index); };
  _list = list;
  column()->addWidget(list);
  // Any model reset refits the list height, in addition to the explicit call in refresh.
  connect(_model, &QAbstractItemModel::modelReset, list, &AlertList::fitHeight);
  // When the current card changes, maps its top from the list's viewport into the scrolled content
  // widget. It then asks the page to show the card's middle with half a card plus 8 pixels of
  // margin, so keyboard moves keep the whole card in view.
  connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (!current.isValid()) return;
            const QRect card = _list->visualRect(current);
            const QPoint top = _list->viewport()->mapTo(widget(), card.topLeft());
            ensureVisible(top.x(), top.y() + card.height() / 2, 0, card.height() / 2 + 8);
          });

  // With no store the page stays empty; otherwise every store change rebuilds the list.
  if (_store) connect(_store, &StockStore::changed, this, &AlertsPage::refresh);
  refresh();
}

QString AlertsPage::bannerText() const { return _banner->text(); }

void AlertsPage::refresh() {
  // The store pointer is guarded, so a destroyed store reads as null here; a disposed store is
  // skipped as well.
  if (!_store || _store->disposed) return;
  std::vector<Product> low;
  for (const Product& product : _store->products) {
    if (product.isLow()) low.push_back(product);
  }
  const QString text = QStringLiteral(
                           "%1 products need attention. The in-app alert remains visible until "
                           "the items are restocked.")
                           .arg(low.size());
  // The banner is set only when its text differs, so a refresh with an unchanged count leaves the
  // label untouched.
  if (_banner->text() != text) _banner->setText(text);
  _model->setProducts(std::move(low));
  static_cast<AlertList*>(_list)->fitHeight();
  _list->viewport()->update();
}

void AlertsPage::restock(const QModelIndex& index) {
  // Does nothing without a store or with an invalid index; the dialog gets the product read by
  // value from the card's row.
  if (!_store || !index.isValid()) return;
  editProductDialog(this, _store, index.data(ProductListModel::ProductRole).value<Product>());
}

}  // namespace qb
