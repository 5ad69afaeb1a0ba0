/*
 * Builds the inventory screen: a heading with role-dependent actions, a filter card with search,
 * category and export, and a product table drawn by a delegate over a sort proxy. The StockStore
 * holds the query, category and products; edits to the search and category are written to the
 * store, and each `changed` signal runs refresh(), which pulls permissions, categories, text and
 * filtered products back into the widgets. InventoryRow paints either a wide column layout or a
 * narrow stacked one, and columnsFor is shared by painting, click tests in InventoryList and
 * header placement, so cells and headings line up. The list is fixed to the height of all its rows
 * and the page scrolls instead. Also includes the dialog that sets every "count pending" product
 * to one quantity through a coroutine.
 */
#include "ui/inventory/inventory_page.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

#include "api/errors.h"
#include "models/formatting.h"
#include "store/stock_store.h"
#include "ui/common/file_picker.h"
#include "ui/common/icons.h"
#include "ui/common/notice.h"
#include "ui/common/product_form_dialog.h"
#include "ui/common/product_icon.h"
#include "ui/common/status_pill.h"
#include "ui/common/theme.h"
#include "ui/common/window_width.h"
#include "ui/inventory/affix_field.h"
#include "ui/inventory/flow_layout.h"
#include "ui/inventory/form_field.h"
#include "ui/inventory/full_screen_page.h"
#include "ui/inventory/inventory_archive_page.h"
#include "ui/inventory/inventory_export.h"
#include "ui/inventory/label_printing.h"
#include "ui/inventory/product_dialogs.h"
#include "ui/inventory/product_list_model.h"

namespace qb {

namespace {

constexpr int kCellGap = 12;  // between a right-aligned amount and the next column

// Rounded, bordered panel; the selector is scoped by object name, so the border applies only to
// this frame and not to frames inside it.
QFrame* card(const char* name, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QLatin1String(name));
  frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; "
                                      "border-radius: 16px; }")
                           .arg(QLatin1String(name), Theme::colors().surface.name(),
                                Theme::colors().outlineVariant.name()));
  return frame;
}

// One-pixel horizontal rule in the outline colour.
QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setObjectName(QStringLiteral("tableDivider"));
  line->setFixedHeight(1);
  line->setStyleSheet(
      QStringLiteral("background: %1; border: none;").arg(Theme::colors().outlineVariant.name()));
  return line;
}

// The icon is tinted to contrast with the variant: onPrimary on a filled button, primary on the
// others. The visible text doubles as the accessible name.
QPushButton* actionButton(const QString& text, const QString& icon, ButtonVariant variant,
                          const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  button->setAccessibleName(text);
  const QColor color =
      variant == ButtonVariant::Filled ? Theme::colors().onPrimary : Theme::colors().primary;
  button->setIcon(Icons::icon(icon, color, 18));
  button->setIconSize(QSize(18, 18));
  button->setCursor(Qt::PointingHandCursor);
  Theme::setButtonVariant(button, variant);
  return button;
}

// Replaces the alpha outright instead of scaling it, on a copy of the colour.
QColor faded(QColor color, float alpha) {
  color.setAlphaF(alpha);
  return color;
}

}  // namespace

// TableHead

TableHead::TableHead(const QString& text, QWidget* parent) : QAbstractButton(parent) {
  setText(text);
  // For example "PRICE" gives the accessible name "Sort by price".
  setAccessibleName(QStringLiteral("Sort by %1").arg(text.toLower()));
  setFont(Theme::font(11, QFont::Black));
  setCursor(Qt::PointingHandCursor);
  // Reached with Tab; a click sorts without leaving a focus mark behind.
  setFocusPolicy(Qt::TabFocus);
}

// 1 shows an upward arrow (ascending), -1 a downward one (descending), 0 none; update() repaints
// with the new mark.
void TableHead::setSortMark(int mark) {
  _mark = mark;
  update();
}

// Measured with the same 0.8 px letter spacing that paintEvent uses; the extra 18 px leaves room
// for the 14 px arrow slot. The height is fixed at 36.
QSize TableHead::sizeHint() const {
  QFont spaced = font();
  spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  return {QFontMetrics(spaced).horizontalAdvance(text()) + 18, 36};
}

void TableHead::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont spaced = font();
  spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  painter.setFont(spaced);
  const QColor grey = Theme::colors().onSurfaceVariant;
  painter.setPen(hasFocus() ? Theme::colors().primary : grey);
  const int textWidth = QFontMetrics(spaced).horizontalAdvance(text());
  const int arrow = _mark ? 14 : 0;
  QRect area = rect();
  // Right-aligned heads place text plus arrow flush with the right edge, so they end where the
  // amounts below end. Example: width 100, text 40, arrow 14 gives x = 99 + 1 - 54 = 46.
  int x = _right ? area.right() + 1 - textWidth - arrow : area.left();
  painter.drawText(QRect(x, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
  if (_mark) {
    const QString glyph =
        _mark > 0 ? QStringLiteral("arrow_upward") : QStringLiteral("arrow_downward");
    // A 12 px arrow, vertically centred, 2 px after the text.
    Icons::paint(painter, QRectF(x + textWidth + 2, (height() - 12) / 2.0, 12, 12), glyph,
                 hasFocus() ? Theme::colors().primary : grey);
  }
  // The focus policy only allows Tab focus, so this underline under text and arrow appears only
  // for keyboard users.
  if (hasFocus()) {
    painter.setPen(QPen(Theme::colors().primary, 1));
    painter.drawLine(x, height() - 6, x + textWidth + arrow, height() - 6);
  }
}

// InventoryRow

InventoryRow::Columns InventoryRow::columnsFor(const QRect& row) {
  // The edit column keeps a fixed kEditWidth at the right. The rest is split into eighths: four
  // eighths for the first column and one eighth for each of the next four. Example: 800 px shared
  // gives unit 100, so edges fall at 0, 400, 500, 600, 700 and 800. Clamping `shared` at 0 gives
  // zero-width cells instead of negative ones on very narrow rows.
  const QRect inner = row.adjusted(kPadX, 0, -kPadX, 0);
  const int shared = std::max(0, inner.width() - kEditWidth);
  const double unit = shared / 8.0;
  // Both edges are rounded from the same unit, so neighbouring cells meet exactly with no gaps or
  // overlaps.
  auto at = [&](double from, double to) {
    const int left = inner.left() + static_cast<int>(std::lround(from * unit));
    const int right = inner.left() + static_cast<int>(std::lround(to * unit));
    return QRect(left, row.top(), right - left, row.height());
  };
  return {at(0, 4), at(4, 5), at(5, 6),
          at(6, 7), at(7, 8), QRect(inner.left() + shared, row.top(), kEditWidth, row.height())};
}

// The height depends only on the mode, which is what lets InventoryList use uniform item sizes and
// compute its height in fitHeight.
QSize InventoryRow::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), _wide ? kWideHeight : kNarrowHeight};
}

namespace {

// Picture, name and "{sku}  •  {category}" in `cell`, the picture's top at `top`.
void paintProductCell(QPainter* painter, const QRect& cell, int top, const Product& product,
                      qreal ratio) {
  // Text starts 12 px after the picture. Its width is clamped at 0, and both lines are elided on
  // the right to fit the cell.
  const int size = InventoryRow::kIconSize;
  ProductIcon::paintTile(*painter, QRectF(cell.left(), top, size, size), product, ratio);
  const int textLeft = cell.left() + size + 12;
  const int textWidth = std::max(0, cell.right() - textLeft - 8);
  const QFont nameFont = Theme::font(14, QFont::Bold);
  const QFont lineFont = Theme::font(12);
  painter->setFont(nameFont);
  painter->setPen(Theme::colors().onSurface);
  const QString name = QFontMetrics(nameFont).elidedText(product.name, Qt::ElideRight, textWidth);
  painter->drawText(QRect(textLeft, top + 3, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                    name);
  painter->setFont(lineFont);
  painter->setPen(Theme::colors().onSurfaceVariant);
  const QString line = QFontMetrics(lineFont).elidedText(
      QStringLiteral("%1  •  %2").arg(product.sku, product.category), Qt::ElideRight, textWidth);
  painter->drawText(QRect(textLeft, top + 25, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                    line);
}

}  // namespace

void InventoryRow::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
  const Product product = index.data(ProductListModel::ProductRole).value<Product>();
  const StockStatus status = stockStatusOf(product);
  // The bottom pixel is left free for the separator drawn at the end.
  const QRect row = option.rect.adjusted(0, 0, 0, -1);
  const ThemeColors& colors = Theme::colors();
  const qreal ratio = painter->device()->devicePixelRatioF();
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // Selection takes precedence over hover, so a selected row under the mouse keeps the selection
  // tint.
  if (option.state & QStyle::State_Selected) {
    painter->fillRect(row, faded(colors.primaryContainer, 0.45f));
  } else if (option.state & QStyle::State_MouseOver) {
    painter->fillRect(row, faded(colors.primary, 0.04f));
  }
  if (option.state & QStyle::State_HasFocus) {
    painter->setPen(QPen(colors.primary, 2));
    painter->setBrush(Qt::NoBrush);
    // The 2 px pen is inset by one pixel so the outline stays inside the row.
    painter->drawRect(QRectF(row).adjusted(1, 1, -1, -1));
  }

  const QFont amountFont = Theme::font(14, QFont::Bold);
  const QFont plainFont = Theme::font(14);
  const QString price = money(product.sellingPrice);
  const QString stock = stockTextOf(product);
  const QSize pill = StatusPill::sizeFor(status.text);
  if (_wide) {
    const Columns columns = columnsFor(row);
    paintProductCell(painter, columns.product, row.top() + (row.height() - kIconSize) / 2, product,
                     ratio);
    // Amounts are right-aligned, with kCellGap kept before the next column, and elided on the left
    // so the end of the text stays visible.
    auto amount = [&](const QRect& cell, const QFont& font, const QString& text) {
      painter->setFont(font);
      painter->setPen(colors.onSurface);
      const QRect box = cell.adjusted(0, 0, -kCellGap, 0);
      painter->drawText(box, Qt::AlignRight | Qt::AlignVCenter,
                        QFontMetrics(font).elidedText(text, Qt::ElideLeft, box.width()));
    };
    amount(columns.price, amountFont, price);
    // The margin tells what the cost price is; only those who may edit products read it.
    amount(columns.margin, plainFont, _canEdit ? marginTextOf(product) : QString());
    amount(columns.stock, plainFont, stock);
    // The pill starts kCellGap into its cell, matching the offset eventFilter gives the STATUS
    // head.
    StatusPill::paint(*painter,
                      QRect(QPoint(columns.status.left() + kCellGap,
                                   row.top() + (row.height() - pill.height()) / 2),
                            pill),
                      status.text, status.color);
    // Without edit rights the pencil is drawn at 30% opacity, and InventoryList also ignores
    // clicks on it.
    const QColor pencil = _canEdit ? colors.onSurfaceVariant : faded(colors.onSurfaceVariant, 0.3f);
    const QRect edit = columns.edit;
    Icons::paint(*painter, QRectF(edit.center().x() - 9, edit.center().y() - 9, 20, 20),
                 QStringLiteral("edit"), pencil);
  } else {
    // Narrow layout: picture and text at the top, then a 26 px line below with the price on the
    // left, the pill on the right, and the stock text right-aligned 10 px before the pill.
    const QRect inner = row.adjusted(kPadX, 0, -kPadX, 0);
    paintProductCell(painter, inner, row.top() + 12, product, ratio);
    const QRect line(inner.left(), row.top() + 12 + kIconSize + 8, inner.width(), 26);
    painter->setFont(amountFont);
    painter->setPen(colors.onSurface);
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, price);
    const QRect pillBox(
        QPoint(line.right() + 1 - pill.width(), line.top() + (line.height() - pill.height()) / 2),
        pill);
    StatusPill::paint(*painter, pillBox, status.text, status.color);
    painter->setFont(plainFont);
    painter->setPen(colors.onSurface);
    painter->drawText(
        QRect(line.left(), line.top(), pillBox.left() - 10 - line.left(), line.height()),
        Qt::AlignRight | Qt::AlignVCenter, stock);
  }
  // The separator uses the full option rect, not `row`, so it lands on the pixel that was reserved
  // above.
  painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1),
                    colors.outlineVariant);
  painter->restore();
}

bool InventoryRow::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                             const QStyleOptionViewItem& option, const QModelIndex& index) {
  // Only the wide layout has an edit column. Anywhere else, the tooltip is hidden so "Edit
  // product" does not linger after the pointer leaves the pencil.
  if (event->type() == QEvent::ToolTip && _wide &&
      columnsFor(option.rect).edit.contains(event->pos())) {
    QToolTip::showText(event->globalPos(), QStringLiteral("Edit product"), view);
    return true;
  }
  QToolTip::hideText();
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// InventoryList

InventoryList::InventoryList(InventoryRow* row, QWidget* parent) : QListView(parent), _row(row) {
  setObjectName(QStringLiteral("inventoryTable"));
  setAccessibleName(QStringLiteral("Products"));
  setItemDelegate(row);
  // Valid because InventoryRow::sizeHint returns the same height for every row in a given mode.
  setUniformItemSizes(true);
  setFrameShape(QFrame::NoFrame);
  // Scrollbars are off and the height is fixed: the surrounding page does the scrolling, and
  // fitHeight grows the list to show every row. It starts at 0 until a model fills it.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
  setFixedHeight(0);
}

// Row count times the mode's row height; for example, 12 rows in wide mode give 12 × kWideHeight.
// It has to run again after the row count or the mode changes.
void InventoryList::fitHeight() {
  const int rows = model() ? model()->rowCount() : 0;
  setFixedHeight(rows * (_row->wide() ? InventoryRow::kWideHeight : InventoryRow::kNarrowHeight));
}

void InventoryList::mouseReleaseEvent(QMouseEvent* event) {
  // The index is taken before the base class handles the release.
  const QModelIndex index = indexAt(event->position().toPoint());
  QListView::mouseReleaseEvent(event);
  if (!index.isValid() || event->button() != Qt::LeftButton) return;
  // In narrow mode a left click anywhere on a row asks for editing. In wide mode only a click
  // inside the edit cell does, and only when editing is allowed.
  if (!_row->wide()) {
    emit editRequested(index);
  } else if (_row->canEdit() && InventoryRow::columnsFor(visualRect(index))
                                    .edit.contains(event->position().toPoint())) {
    emit editRequested(index);
  }
}

void InventoryList::mouseMoveEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  // The pointing cursor follows the same rule as the release handler, so it shows only where a
  // click would edit.
  const bool clickable =
      index.isValid() &&
      (!_row->wide() ||
       (_row->canEdit() &&
        InventoryRow::columnsFor(visualRect(index)).edit.contains(event->position().toPoint())));
  viewport()->setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  QListView::mouseMoveEvent(event);
}

void InventoryList::keyPressEvent(QKeyEvent* event) {
  // Return or Enter opens the current row's editor instead of being passed on to the list.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      currentIndex().isValid()) {
    emit editRequested(currentIndex());
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

void InventoryList::contextMenuEvent(QContextMenuEvent* event) {
  // From the keyboard the menu opens at the centre of the current row; from the mouse, at the
  // pointer. Both points are in viewport coordinates before being mapped to global ones.
  const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
  const QModelIndex index = keyboard ? currentIndex() : indexAt(event->pos());
  if (!index.isValid()) return;
  const QPoint at = keyboard ? visualRect(index).center() : event->pos();
  event->accept();
  emit menuRequested(index, viewport()->mapToGlobal(at));
}

// InventoryPage

InventoryPage::InventoryPage(StockStore* store, FilePicker* picker, QWidget* parent)
    : PagePad(parent), _store(store), _picker(picker ? picker : QtFilePicker::shared()) {
  setObjectName(QStringLiteral("page-inventory"));
  setAccessibleName(QStringLiteral("Inventory"));
  // The rows and controls take the keyboard; the scrolling frame itself is not a stop.
  setFocusPolicy(Qt::NoFocus);
  const ThemeColors& colors = Theme::colors();
  QWidget* content = widget();

  // Heading and actions.
  _heading = new QWidget(content);
  _heading->setObjectName(QStringLiteral("inventoryHeading"));
  auto* headingLayout = new QBoxLayout(QBoxLayout::TopToBottom, _heading);
  headingLayout->setContentsMargins(0, 0, 0, 0);
  headingLayout->setSpacing(12);
  _titleBlock = new QWidget(_heading);
  auto* titles = new QVBoxLayout(_titleBlock);
  titles->setContentsMargins(0, 0, 0, 0);
  titles->setSpacing(4);
  auto* title = new QLabel(QStringLiteral("All inventory"), _titleBlock);
  title->setObjectName(QStringLiteral("inventoryTitle"));
  title->setFont(Theme::font(26, QFont::ExtraBold));
  auto* subtitle = new QLabel(
      QStringLiteral("Manage stock levels and selling prices in real time."), _titleBlock);
  subtitle->setObjectName(QStringLiteral("inventorySubtitle"));
  subtitle->setWordWrap(true);
  QPalette muted = subtitle->palette();
  muted.setColor(QPalette::WindowText, colors.onSurfaceVariant);
  subtitle->setPalette(muted);
  titles->addWidget(title);
  titles->addWidget(subtitle);
  _stockValue = new QLabel(_titleBlock);
  _stockValue->setObjectName(QStringLiteral("stockValue"));
  _stockValue->setTextFormat(Qt::PlainText);  // category names are typed by people
  _stockValue->setWordWrap(true);
  _stockValue->setFont(Theme::font(13, QFont::DemiBold));
  titles->addWidget(_stockValue);
  headingLayout->addWidget(_titleBlock);

  _actions = new QWidget(_heading);
  _actions->setObjectName(QStringLiteral("inventoryActions"));
  _actionFlow = new FlowLayout(10, 8, _actions);
  _archive = actionButton(QStringLiteral("Archive / restore"), QStringLiteral("archive"),
                          ButtonVariant::Outlined, "archiveButton", _actions);
  _import = actionButton(QStringLiteral("Import inventory"), QStringLiteral("upload_file"),
                         ButtonVariant::Outlined, "importButton", _actions);
  // No text yet: refresh() sets it with the pending count.
  _resolve = actionButton(QString(), QStringLiteral("inventory"), ButtonVariant::Outlined,
                          "resolvePendingButton", _actions);
  _labels = actionButton(QStringLiteral("Print labels"), QStringLiteral("qr_code"),
                         ButtonVariant::Outlined, "labelsButton", _actions);
  _labels->setToolTip(QStringLiteral("Print barcode labels of the listed products"));
  _add = actionButton(QStringLiteral("Add product"), QStringLiteral("add"), ButtonVariant::Filled,
                      "addProductButton", _actions);
  // The buttons are added in this order, which differs from their creation order; the tab order
  // below follows it.
  for (QPushButton* button : {_archive, _import, _labels, _resolve, _add}) {
    _actionFlow->addWidget(button);
  }
  headingLayout->addWidget(_actions);
  column()->addWidget(_heading);

  // Search, category and export.
  _filterCard = card("filterCard", content);
  auto* filters = new QGridLayout(_filterCard);
  filters->setContentsMargins(16, 16, 16, 16);
  filters->setHorizontalSpacing(10);
  filters->setVerticalSpacing(10);
  _search = new QLineEdit(_filterCard);
  _search->setObjectName(QStringLiteral("inventorySearch"));
  _search->setAccessibleName(QStringLiteral("Search product name or SKU"));
  _search->setPlaceholderText(QStringLiteral("Search product name or SKU..."));
  _search->setClearButtonEnabled(true);
  _search->addAction(Icons::icon(QStringLiteral("search"), colors.onSurfaceVariant, 20),
                     QLineEdit::LeadingPosition);
  _category = new QComboBox(_filterCard);
  _category->setObjectName(QStringLiteral("inventoryCategory"));
  _category->setAccessibleName(QStringLiteral("Category"));
  _category->setFixedWidth(200);
  _category->setStyleSheet(QStringLiteral("QComboBox::drop-down { border: none; width: 28px; }"));
  _category->view()->setTextElideMode(Qt::ElideRight);
  _export = actionButton(QStringLiteral("Export"), QStringLiteral("download"),
                         ButtonVariant::Outlined, "exportButton", _filterCard);
  _export->setToolTip(QStringLiteral("Save the listed products as a CSV file"));
  // Resizes of the filter card are caught in eventFilter to switch the grid between one and two
  // lines.
  _filterCard->installEventFilter(this);
  column()->addWidget(_filterCard);

  // The table.
  auto* tableCard = card("tableCard", content);
  auto* tableColumn = new QVBoxLayout(tableCard);
  tableColumn->setContentsMargins(0, 4, 0, 8);
  tableColumn->setSpacing(0);
  _header = new QWidget(tableCard);
  _header->setObjectName(QStringLiteral("tableHeader"));
  _header->setFixedHeight(40);
  // 1-based display position; positions 2 to 4 (price, margin, stock) are right-aligned to match
  // the right-aligned amounts, while status stays left.
  int headColumn = 1;
  // Left to right, with the sort column each one stands for.
  const std::pair<const char*, int> heads[] = {
      {"PRODUCT", 1}, {"PRICE", 2}, {"MARGIN", 5}, {"STOCK", 3}, {"STATUS", 4}};
  for (const auto& [caption, sortColumn] : heads) {
    auto* head = new TableHead(QLatin1String(caption), _header);
    head->setObjectName(QStringLiteral("head-") + QLatin1String(caption).toString().toLower());
    head->setRightAligned(headColumn >= 2 && headColumn <= 4);
    head->setProperty("sortColumn", sortColumn);
    // The lambda holds its own copy of the sort column, since the loop variable goes out of scope.
    connect(head, &TableHead::clicked, this, [this, column = sortColumn] { headClicked(column); });
    _heads.append(head);
    ++headColumn;
  }
  // Resizes of the header are caught in eventFilter to place the heads with the same columnsFor
  // split as the rows.
  _header->installEventFilter(this);
  tableColumn->addWidget(_header);
  _headerDivider = divider(tableCard);
  tableColumn->addWidget(_headerDivider);

  // Model, then sort proxy, then list: the delegate reads ProductRole through the proxy, so
  // painting follows the sorted order.
  _model = new ProductListModel(this);
  _sorted = new QSortFilterProxyModel(this);
  _sorted->setSourceModel(_model);
  _row = new InventoryRow(this);
  _list = new InventoryList(_row, tableCard);
  _list->setModel(_sorted);
  tableColumn->addWidget(_list);
  column()->addWidget(tableCard);

  // Any change to the rows or their order may change the row count, so the fixed-height list is
  // refitted.
  connect(_sorted, &QAbstractItemModel::modelReset, _list, &InventoryList::fitHeight);
  connect(_sorted, &QAbstractItemModel::layoutChanged, _list, &InventoryList::fitHeight);
  connect(_sorted, &QAbstractItemModel::rowsInserted, _list, &InventoryList::fitHeight);
  connect(_sorted, &QAbstractItemModel::rowsRemoved, _list, &InventoryList::fitHeight);
  // Keyboard moves through the rows: the page scrolls to keep the current one in sight.
  connect(_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (!current.isValid()) return;
            const QRect row = _list->visualRect(current);
            const QPoint top = _list->viewport()->mapTo(widget(), row.topLeft());
            // Maps the row from viewport coordinates into the scrolled content, then asks for its
            // middle with a margin of half a row plus 8 px, so the whole row and a little space
            // around it stay visible.
            ensureVisible(top.x(), top.y() + row.height() / 2, 0, row.height() / 2 + 8);
          });
  connect(_list, &InventoryList::editRequested, this, &InventoryPage::openEditor);
  connect(_list, &InventoryList::menuRequested, this, &InventoryPage::showProductMenu);

  // Search and category are not filtered here: the store takes them, emits changed, and refresh()
  // reloads the filtered products.
  connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (_store) _store->setQuery(text);
  });
  // `activated` fires only on user choice, so the index changes refresh() makes do not write back
  // to the store.
  connect(_category, &QComboBox::activated, this, [this](int index) {
    if (_store && index >= 0) _store->setCategory(_category->itemText(index));
  });
  connect(_archive, &QPushButton::clicked, this, [this] {
    if (_store) showFullScreenPage(this, new InventoryArchivePage(_store));
  });
  connect(_import, &QPushButton::clicked, this, [this] {
    if (_store) openImportScreen(this, _store, _picker);
  });
  connect(_resolve, &QPushButton::clicked, this, [this] {
    if (_store) resolvePendingStockDialog(this, _store);
  });
  connect(_add, &QPushButton::clicked, this, [this] {
    if (_store) showProductDialog(this, _store);
  });
  connect(_export, &QPushButton::clicked, this, &InventoryPage::exportListed);
  connect(_labels, &QPushButton::clicked, this, [this] {
    // Labels are printed for the products as currently listed, in the current sort order.
    if (_store && _store->canManage()) printProductLabels(this, _store, listedProducts());
  });

  // Tab follows the page from top to bottom.
  setTabOrder(_archive, _import);
  setTabOrder(_import, _labels);
  setTabOrder(_labels, _resolve);
  setTabOrder(_resolve, _add);
  setTabOrder(_add, _search);
  setTabOrder(_search, _category);
  setTabOrder(_category, _export);
  QWidget* previous = _export;
  for (TableHead* head : _heads) {
    setTabOrder(previous, head);
    previous = head;
  }
  setTabOrder(previous, _list);

  // The watcher reports window width changes to applyWindowWidth.
  _watcher = new WindowWidthWatcher(this, [this](int width) { applyWindowWidth(width); });
  if (_store) connect(_store, &StockStore::changed, this, &InventoryPage::refresh);
  // Fills the widgets from the store once, then sets up the heading and filter layouts for the
  // current size.
  refresh();
  applyHeadingWidth();
  applyFilterWidth();
}

// Walks the proxy rows in display order and maps each one back to its model row. The result
// follows both the store's filter and the chosen sort; for example, with price descending the
// export starts at the most expensive product.
std::vector<Product> InventoryPage::listedProducts() const {
  std::vector<Product> listed;
  listed.reserve(static_cast<std::size_t>(_sorted->rowCount()));
  for (int row = 0; row < _sorted->rowCount(); ++row) {
    listed.push_back(_model->productAt(_sorted->mapToSource(_sorted->index(row, 0)).row()));
  }
  return listed;
}

// Column 0 restores the model's own order via sort(-1). Any other column sets its role and sorts
// proxy column 0. Out-of-range columns are clamped to 0..5, and kRoles[0] is never read.
void InventoryPage::sortBy(int column, Qt::SortOrder order) {
  static constexpr int kRoles[] = {0,
                                   ProductListModel::NameSortRole,
                                   ProductListModel::PriceSortRole,
                                   ProductListModel::StockSortRole,
                                   ProductListModel::StatusSortRole,
                                   ProductListModel::MarginSortRole};
  _sortColumn = std::clamp(column, 0, 5);
  _sortOrder = order;
  if (_sortColumn == 0) {
    _sorted->sort(-1);
  } else {
    _sorted->setSortRole(kRoles[_sortColumn]);
    _sorted->sort(0, order);
  }
  // Only the head whose sortColumn property matches gets an arrow; the others are cleared.
  for (TableHead* head : _heads) {
    const bool sorted = _sortColumn == head->property("sortColumn").toInt();
    head->setSortMark(sorted ? (order == Qt::AscendingOrder ? 1 : -1) : 0);
  }
}

// Clicking the sorted head again flips the order; a different head starts ascending. For example,
// PRICE, PRICE gives ascending then descending.
void InventoryPage::headClicked(int column) {
  if (column == _sortColumn) {
    sortBy(column, _sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
  } else {
    sortBy(column, Qt::AscendingOrder);
  }
}

void InventoryPage::refresh() {
  // Does nothing once the store is gone or disposed, since every line below reads from it.
  if (!_store || _store->disposed) return;
  StockStore& store = *_store;
  const bool manage = store.canManage();
  const bool hasClient = store.client != nullptr;
  // The archive button needs an admin with a client and is usable only when writing online is
  // possible; import needs a client and is usable only while online.
  _actions->setVisible(manage);
  _archive->setVisible(manage && store.isAdmin() && hasClient);
  _archive->setEnabled(store.canWriteOnline());
  _import->setVisible(manage && hasClient);
  _import->setEnabled(store.online);
  const int pending = store.pendingStockCount();
  _resolve->setVisible(manage && pending > 0);
  // For example, 3 pending products give "Set 3 pending to 20". The text and accessible name are
  // rewritten only when the count changes.
  const QString resolveText = QStringLiteral("Set %1 pending to 20").arg(pending);
  if (_resolve->text() != resolveText) {
    _resolve->setText(resolveText);
    _resolve->setAccessibleName(resolveText);
  }
  _add->setVisible(manage);
  _export->setVisible(manage);
  _labels->setVisible(manage);

  const QStringList categories = store.categories();
  QStringList shown;
  shown.reserve(_category->count());
  for (int i = 0; i < _category->count(); ++i) shown.append(_category->itemText(i));
  // The combo box is rebuilt only when the store's category list differs from the shown items.
  // Signals are blocked so clearing and refilling it sends nothing.
  if (shown != categories) {
    const QSignalBlocker quiet(_category);
    _category->clear();
    const QIcon filter =
        Icons::icon(QStringLiteral("filter_list"), Theme::colors().onSurfaceVariant, 18);
    for (const QString& name : categories) _category->addItem(filter, name);
  }
  if (_category->currentText() != store.category) {
    const QSignalBlocker quiet(_category);
    // A store category missing from the list gives findText -1, which is clamped to the first
    // entry.
    _category->setCurrentIndex(std::max(0, _category->findText(store.category)));
  }
  // Blocked so that setting the text does not run textChanged and write the same query back to the
  // store.
  if (_search->text() != store.query) {
    const QSignalBlocker quiet(_search);
    _search->setText(store.query);
  }

  // What the stock is worth tells the cost prices: for those who manage the catalogue.
  _stockValue->setVisible(manage);
  if (manage) {
    // The store's values are divided by 100 before formatting; for example, atCost 123450 is shown
    // as money(1234.50). Products without a cost price are counted in the singular or the plural.
    auto worth = [](const QString& of, const StockStore::StockValue& value) {
      QString text = QStringLiteral("%1: %2 at cost · %3 at selling price")
                         .arg(of, money(value.atCost / 100.0), money(value.atSellingPrice / 100.0));
      if (value.withoutCost > 0) {
        text += value.withoutCost == 1
                    ? QStringLiteral(" (1 product has no cost price)")
                    : QStringLiteral(" (%1 products have no cost price)").arg(value.withoutCost);
      }
      return text;
    };
    QString text = worth(QStringLiteral("Stock value"), store.stockValue());
    // When one category is selected, a second line gives that category's value under the overall
    // one.
    if (store.category != StockStore::kAllItems) {
      text += QLatin1Char('\n') + worth(store.category, store.stockValue(store.category));
    }
    _stockValue->setText(text);
  }

  _row->setCanEdit(manage);
  // Replaces the model's products with the store's filtered list, then refits the height and
  // repaints so the delegate picks up the new edit rights.
  _model->setProducts(store.filteredProducts());
  _list->fitHeight();
  _list->viewport()->update();
}

void InventoryPage::applyWindowWidth(int width) {
  // Returns early only when both the row mode and the header visibility already match the width.
  // This still runs if just the header is out of step.
  const bool wide = width >= kTableBreakpoint;
  if (wide == _row->wide() && _header->isHidden() == !wide) return;
  _row->setWide(wide);
  _header->setVisible(wide);
  _headerDivider->setVisible(wide);
  // Row heights change with the mode, so the list re-lays out its items before its height is
  // refitted.
  _list->doItemsLayout();
  _list->fitHeight();
}

void InventoryPage::applyHeadingWidth() {
  auto* layout = static_cast<QBoxLayout*>(_heading->layout());
  // Title and actions share one row when the viewport reaches kHeadingBreakpoint; below it they
  // stack.
  const bool oneRow = viewport()->width() >= kHeadingBreakpoint;
  const auto direction = oneRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  // The "set" property forces the first call through even when the direction already matches, so
  // that stretch and alignment are set at least once.
  if (layout->direction() == direction && _actionFlow->property("set").toBool()) return;
  _actionFlow->setProperty("set", true);
  layout->setDirection(direction);
  layout->setStretchFactor(_actions, oneRow ? 1 : 0);
  _actionFlow->setAlignRight(oneRow);
}

void InventoryPage::applyFilterWidth() {
  auto* grid = static_cast<QGridLayout*>(_filterCard->layout());
  const QMargins margins = grid->contentsMargins();
  // The width inside the card's margins decides the layout; strictly above kFilterBreakpoint keeps
  // everything on one line.
  const int inner = _filterCard->width() - margins.left() - margins.right();
  const bool oneLine = inner > kFilterBreakpoint;
  // An empty grid (the first call, before any widget was placed) always goes through, whatever the
  // stored flag says.
  if (grid->count() > 0 && grid->property("oneLine").toBool() == oneLine) return;
  grid->setProperty("oneLine", oneLine);
  // The three widgets are removed and re-added, and the stretches reset, so nothing is left over
  // from the other arrangement.
  for (QWidget* widget : {static_cast<QWidget*>(_search), static_cast<QWidget*>(_category),
                          static_cast<QWidget*>(_export)}) {
    grid->removeWidget(widget);
  }
  for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 0);
  if (oneLine) {
    grid->addWidget(_search, 0, 0);
    grid->addWidget(_category, 0, 1);
    grid->addWidget(_export, 0, 2);
    grid->setColumnStretch(0, 1);
  } else {
    // Two lines: search spans all three columns, and on the line below the stretch in column 2
    // keeps category and export at the left.
    grid->addWidget(_search, 0, 0, 1, 3);
    grid->addWidget(_category, 1, 0);
    grid->addWidget(_export, 1, 1);
    grid->setColumnStretch(2, 1);
  }
}

void InventoryPage::resizeEvent(QResizeEvent* event) {
  PagePad::resizeEvent(event);
  // The heading's arrangement depends on the viewport width, so it is rechecked on every resize.
  applyHeadingWidth();
}

bool InventoryPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    if (watched == _filterCard) applyFilterWidth();
    if (watched == _header) {
      const InventoryRow::Columns columns = InventoryRow::columnsFor(_header->rect());
      // The same columnsFor split and kCellGap trims used when painting rows, so each head's text
      // edge lines up with its column's contents. There are five cells for the five heads, in
      // display order.
      const QRect cells[] = {columns.product, columns.price.adjusted(0, 0, -kCellGap, 0),
                             columns.margin.adjusted(0, 0, -kCellGap, 0),
                             columns.stock.adjusted(0, 0, -kCellGap, 0),
                             columns.status.adjusted(kCellGap, 0, 0, 0)};
      for (int i = 0; i < _heads.size(); ++i) _heads[i]->setGeometry(cells[i]);
    }
  }
  return PagePad::eventFilter(watched, event);
}

void InventoryPage::openEditor(const QModelIndex& index) {
  if (!_store || !index.isValid()) return;
  // The product is read through the proxy index, so it is the row that was clicked in sorted
  // order.
  const Product product = index.data(ProductListModel::ProductRole).value<Product>();
  editProductDialog(this, _store, product);
}

void InventoryPage::showProductMenu(const QModelIndex& index, const QPoint& at) {
  // The menu is offered only to users who manage the catalogue.
  if (!_store || !index.isValid() || !_store->canManage()) return;
  // A copy: the list may change while the menu is open.
  const Product product = index.data(ProductListModel::ProductRole).value<Product>();
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("productMenu"));
  menu.setAccessibleName(QStringLiteral("Product actions"));
  QAction* edit = menu.addAction(QStringLiteral("Edit product"));
  QAction* labels = menu.addAction(QStringLiteral("Print labels"));
  labels->setObjectName(QStringLiteral("printProductLabels"));
  // exec() runs a nested event loop in which the page may be destroyed. The guard is checked
  // before anything after it touches the page or the store.
  QPointer<InventoryPage> self(this);
  QAction* chosen = menu.exec(at);
  if (!self || !_store || !chosen) return;
  if (chosen == edit) {
    editProductDialog(this, _store, product);
  } else if (chosen == labels) {
    printProductLabels(this, _store, {product});
  }
}

void InventoryPage::exportListed() {
  if (!_store || !_store->canManage()) return;
  // The picker returns nothing on cancel, and the export is then skipped.
  const std::optional<QString> path = _picker->saveFile(this, QStringLiteral("Export inventory"),
                                                        QStringLiteral("inventory.csv"), {"csv"});
  if (!path) return;
  const std::vector<Product> listed = listedProducts();
  try {
    // Write errors arrive as exceptions and are shown as a notice; the success message is only
    // reached when the file was saved.
    exportInventoryCsv(*path, listed);
  } catch (const std::exception& error) {
    Notice::show(this, errorText(error));
    return;
  }
  // For example "12 products exported.", counting the rows as listed.
  Notice::show(this, QStringLiteral("%1 products exported.").arg(listed.size()));
}

// The bulk count dialog

namespace {

// Shared by the dialog builder, the button handlers and the coroutine. The dialog is a guarded
// pointer because it can close while an update is still running.
struct PendingForm {
  QPointer<ProductFormDialog> dialog;
  AffixField* field = nullptr;
  QPushButton* cancel = nullptr;
  QPushButton* update = nullptr;
  bool busy = false;
};

// While a request runs, the quantity field and both buttons are disabled, and the update button
// shows progress text.
void setBusy(PendingForm& form, bool busy) {
  form.busy = busy;
  form.field->setEnabled(!busy);
  form.cancel->setEnabled(!busy);
  form.update->setEnabled(!busy);
  form.update->setText(busy ? QStringLiteral("Updating...") : QStringLiteral("Update all"));
}

QCoro::Task<void> updateAllPending(std::shared_ptr<PendingForm> form, QPointer<QWidget> page,
                                   QPointer<StockStore> store) {
  // `busy` stops a second run from a click and an Enter press together; a missing store or dialog
  // ends the call.
  if (form->busy || !store || !form->dialog) co_return;
  bool whole = false;
  // Text that is not a whole number, such as "" or "2.5", makes the click do nothing.
  const int quantity = form->field->text().toInt(&whole);
  if (!whole) co_return;
  setBusy(*form, true);
  QString failure;
  int updated = 0;
  try {
    // Failures are collected as text, not handled inside the catch, and dealt with after the
    // await.
    auto resolving = store->resolvePendingStock(quantity);
    updated = co_await std::move(resolving);
  } catch (const std::exception& error) {
    failure = errorText(error);
  }
  // If the dialog closed during the request, nothing is left to update.
  if (!form->dialog) co_return;
  if (!failure.isEmpty()) {
    // On failure the form is enabled again and the dialog stays open, so the quantity can be
    // retried.
    setBusy(*form, false);
    Notice::show(form->dialog, failure);
    co_return;
  }
  // On success the dialog closes with true, and the result is announced on the page if it still
  // exists.
  if (!page) co_return;
  form->dialog->finishWith(true);
  Notice::show(
      page, QStringLiteral("%1 pending products updated to %2 units.").arg(updated).arg(quantity));
}

}  // namespace

QCoro::Task<void> resolvePendingStockDialog(QWidget* context, StockStore* store) {
  // Both pointers are guarded because the dialog outlives this call's stack and the store may go
  // away while it is shown.
  if (!context || !store) co_return;
  QPointer<QWidget> page(context);
  QPointer<StockStore> guard(store);
  auto form = std::make_shared<PendingForm>();
  DialogBuilder build = [form, page, guard]() -> ProductFormDialog* {
    // The dialog is built only while the store exists; otherwise the builder yields no dialog.
    if (!guard) return nullptr;
    auto* dialog = new ProductFormDialog(QStringLiteral("Set pending stock counts"));
    dialog->setObjectName(QStringLiteral("pendingStockDialog"));
    dialog->setLeadingIcon(QStringLiteral("inventory"));
    form->dialog = dialog;

    auto* body = new QWidget;
    body->setMaximumWidth(420);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // The count in this text is read once, when the dialog is built.
    auto* text = new QLabel(
        QStringLiteral("This will assign the same quantity to all %1 products marked “Count "
                       "pending”. Each change will be recorded in stock movements.")
            .arg(guard->pendingStockCount()));
    text->setObjectName(QStringLiteral("pendingText"));
    text->setWordWrap(true);
    column->addWidget(text);
    form->field = new AffixField(QString(), QStringLiteral("units"));
    form->field->setObjectName(QStringLiteral("pendingQuantity"));
    form->field->acceptOnlyDigits(false);
    // Nine digits always fit the count the store sends.
    form->field->setMaxLength(9);
    // The default matches the "to 20" in the button that opens this dialog.
    form->field->setText(QStringLiteral("20"));
    column->addWidget(
        new FormField(QStringLiteral("Quantity for every pending product"), form->field));
    dialog->setBody(body);

    form->cancel = dialog->addButton(QStringLiteral("Cancel"), ButtonVariant::Outlined);
    form->cancel->setObjectName(QStringLiteral("cancelButton"));
    form->update = dialog->addButton(QStringLiteral("Update all"));
    form->update->setObjectName(QStringLiteral("updateAllButton"));
    focusWhenOpened(form->field);
    QObject::connect(form->cancel, &QPushButton::clicked, dialog, [dialog] { dialog->dismiss(); });
    // The form is captured by shared pointer, so the state the coroutine uses lives as long as the
    // coroutine needs it.
    QObject::connect(form->update, &QPushButton::clicked, dialog,
                     [form, page, guard] { updateAllPending(form, page, guard); });
    QObject::connect(form->field, &QLineEdit::returnPressed, dialog, [form] {
      // Enter does nothing while the update button is disabled, so it cannot start a second
      // request during a busy one.
      if (form->update->isEnabled()) form->update->click();
    });
    return dialog;
  };
  // Waits until the dialog has closed.
  auto shown = showAppFormDialog<bool>(context, std::move(build));
  co_await std::move(shown);
}

}  // namespace qb
