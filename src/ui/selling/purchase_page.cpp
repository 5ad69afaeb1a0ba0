/*
 * Builds the till's purchase page. It has a searchable product catalogue grid that also takes
 * scanned codes, and an order panel with the customer, MoMo and cash fields, credit and due date,
 * cart tiles, totals and the estimate and charge buttons. The store holds the order: every store
 * change refreshes the catalogue model and calls rebuild, which copies store values into the
 * fields and recomputes the panel. arrange rebuilds the panel card only when the page switches
 * between wide and narrow, moving the same long-lived controls into the new card. Sales, estimates
 * and the due-date picker run as coroutines that recheck QPointers after every await. The
 * OrderFlow flag lets only one sale or estimate flow run at a time.
 */
#include "ui/selling/purchase_page.h"

#include <QAction>
#include <QBoxLayout>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

#include "api/errors.h"
#include "models/formatting.h"
#include "rules/money.h"
#include "store/stock_store.h"
#include "ui/common/amount_field.h"
#include "ui/common/delete_soon.h"
#include "ui/common/form_field_pair.h"
#include "ui/common/icons.h"
#include "ui/common/mini_button.h"
#include "ui/common/notice.h"
#include "ui/common/page_pad.h"
#include "ui/common/print_sale.h"
#include "ui/common/product_form_dialog.h"
#include "ui/common/receipt_row.h"
#include "ui/common/status_pill.h"
#include "ui/common/theme.h"
#include "ui/selling/cart_line_tile.h"
#include "ui/selling/order_confirmation.h"
#include "ui/selling/print_after_sale.h"
#include "ui/selling/product_sale_card.h"
#include "ui/selling/purchase_catalogue_model.h"
#include "ui/selling/quantity_control.h"

namespace qb {

namespace {

using namespace std::chrono_literals;

// Result notices of a sale or an estimate stay up for seven seconds.
constexpr auto kResultNotice = 7000ms;

// Printing takes the keyboard focus away (the notice's button goes, the print dialog comes
// and goes); the cashier's next keys (F2, Ctrl+F, a scanned code) belong to the search field.
QCoro::Task<void> searchAfter(QCoro::Task<void> printing, QPointer<QLineEdit> search) {
  co_await std::move(printing);
  // The page may have been closed or hidden by the time printing ends; focus is then left alone.
  if (!search || !search->isVisible()) co_return;
  search->setFocus(Qt::OtherFocusReason);
  search->selectAll();
}
const QColor kIndigo(0x4F, 0x46, 0xE5);
const QColor kAmber(0xB4, 0x53, 0x09);
// Fixed sizes of the wide layout: the band's height, the left column (customer and payment) and
// the right column (totals and actions). The cart scroll area takes the remaining width.
constexpr int kBandHeight = 228;
constexpr int kLeftColumn = 245;
constexpr int kRightColumn = 285;

// The white rounded card the order panel sits on.
class OrderCard : public QFrame {
 public:
  explicit OrderCard(QWidget* parent = nullptr) : QFrame(parent) {
    setObjectName(QStringLiteral("orderPanel"));
  }

 protected:
  // The frame's own drawing is skipped entirely. The card is a rounded, antialiased surface with a
  // hairline border.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::colors().outlineVariant.lighter(108), 1));
    painter.setBrush(Theme::colors().surface);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  }
};

// The catalogue grid: a tap (click, Enter or Space on the current card) adds its product.
class CatalogueView : public QListView {
 public:
  std::function<void(int)> onTap;
  std::function<void()> onResize;

  explicit CatalogueView(QWidget* parent) : QListView(parent) {
    // A click on empty space past the last card gives an invalid index and is ignored.
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
      if (onTap && index.isValid()) onTap(index.row());
    });
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    // Only an unmodified Enter or Space counts as a tap. Other keys, and these keys with
    // modifiers, go to the list's own navigation.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
        event->modifiers() == Qt::NoModifier && currentIndex().isValid()) {
      if (onTap) onTap(currentIndex().row());
      event->accept();
      return;
    }
    QListView::keyPressEvent(event);
  }

  // Two quick taps on a card add two: the list would take the second as a double-click and
  // swallow it, so it is handled as the press of another tap.
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    // A press built from the double-click's positions, buttons and device goes to the normal press
    // handler, so the release that follows completes an ordinary click.
    QMouseEvent press(QEvent::MouseButtonPress, event->position(), event->scenePosition(),
                      event->globalPosition(), event->button(), event->buttons(),
                      event->modifiers(), event->pointingDevice());
    mousePressEvent(&press);
  }

  void resizeEvent(QResizeEvent* event) override {
    // The base handler runs first so the viewport already has its new width when the page
    // recomputes the cell size from it.
    QListView::resizeEvent(event);
    if (onResize) onResize();
  }
};

QLabel* textLabel(const QString& text, int size, QFont::Weight weight, const QColor& color,
                  QWidget* parent = nullptr) {
  auto* label = new QLabel(text, parent);
  // Plain text means the label never interprets its text as markup.
  label->setTextFormat(Qt::PlainText);
  label->setFont(Theme::font(size, weight));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

QFrame* line(Qt::Orientation orientation, QWidget* parent = nullptr) {
  auto* divider = new QFrame(parent);
  divider->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
  if (orientation == Qt::Horizontal) {
    divider->setFixedHeight(1);
  } else {
    divider->setFixedWidth(1);
  }
  // With no border and a background colour, the frame shows as a solid 1 px line in the outline
  // colour.
  divider->setStyleSheet(QStringLiteral("QFrame { border: none; background: %1; }")
                             .arg(Theme::colors().outlineVariant.name()));
  return divider;
}

// Finds the value label inside a receipt row by the object name "receiptValue"; findChild gives
// null when there is no such label.
QLabel* valueOf(QWidget* row) { return row->findChild<QLabel*>(QStringLiteral("receiptValue")); }

// A field with a small label above it.
QWidget* labelled(const QString& text, QWidget* field, bool dense) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dense ? 2 : 4);
  column->addWidget(
      textLabel(text, dense ? 11 : 12, QFont::DemiBold, Theme::colors().onSurfaceVariant, box));
  column->addWidget(field);
  return box;
}

// Marks a sale or estimate flow of the page for as long as the flow's coroutine runs.
class OrderFlow {
 public:
  // Setting the flag at once means a second sale or estimate started while this flow is suspended
  // on an await sees it and returns.
  OrderFlow(bool& flag, QPointer<PurchasePage> page) : _flag(flag), _page(std::move(page)) {
    _flag = true;
  }
  // Runs when the coroutine frame is destroyed, on every co_return and exception. The flag is a
  // member of the page, so it is only written while the page still exists.
  ~OrderFlow() {
    if (!_page) return;
    _flag = false;
    // The rebuild turns the estimate, charge and cancel buttons back on; they were disabled while
    // the flag was set.
    _page->rebuild();
  }
  OrderFlow(const OrderFlow&) = delete;
  OrderFlow& operator=(const OrderFlow&) = delete;

 private:
  bool& _flag;
  QPointer<PurchasePage> _page;
};

// Starts the draft save and returns without waiting. A failure is dropped so that typing a
// customer name never raises a notice.
void persistQuietly(QPointer<StockStore> store) {
  auto run = [](QPointer<StockStore> store) -> QCoro::Task<void> {
    if (!store) co_return;
    try {
      auto saving = store->persistDraft();
      co_await std::move(saving);
    } catch (...) {
      // The name stays in the store and goes out with the next draft save.
    }
  };
  run(std::move(store));
}

}  // namespace

PurchasePage::PurchasePage(StockStore* store, QWidget* parent) : QWidget(parent), _store(store) {
  // The shell names the page after its slot ("page-purchase").
  setAccessibleName(QStringLiteral("Purchase"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  _pad = new PagePad(this);
  _pad->setFocusPolicy(Qt::NoFocus);  // Tab goes from control to control, not to the page
  outer->addWidget(_pad);

  // The order card lives in this holder, so arrange can swap cards without moving the catalogue
  // within the page column.
  _panelHolder = new QWidget;
  _panelSlot = new QVBoxLayout(_panelHolder);
  _panelSlot->setContentsMargins(0, 0, 0, 0);
  _pad->column()->addWidget(_panelHolder);
  _pad->column()->addSpacing(10);
  // The long-lived controls must exist before the catalogue and the first arrange, which place
  // them and read from them.
  buildControls();
  _catalogue = buildCatalogue();
  _pad->column()->addWidget(_catalogue);
  _pad->column()->addStretch(1);

  auto shortcut = [this](const QKeySequence& keys, std::function<void()> run) {
    auto* made = new QShortcut(keys, this);
    // These shortcuts fire only while focus is inside the page, so other pages keep F2, F9 and the
    // Ctrl keys.
    made->setContext(Qt::WidgetWithChildrenShortcut);
    connect(made, &QShortcut::activated, this, std::move(run));
  };
  shortcut(QKeySequence(Qt::Key_F2), [this] { focusSearch(); });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { focusSearch(); });
  // F9, Ctrl+Return and the keypad's Ctrl+Enter all take the same charge path as pressing Enter in
  // an amount field.
  auto charge = [this] { chargeByKeyboard(); };
  shortcut(QKeySequence(Qt::Key_F9), charge);
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), charge);
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), charge);

  // The fields start from the store.
  _reconciling = true;
  // Filled while _reconciling is set, so the customer handler stores the name but neither saves a
  // draft nor rebuilds before the panel exists.
  _customer->setText(_store->customerName);
  _discount->setText(_store->orderDiscount == 0 ? QString() : numberText(_store->orderDiscount));
  _reconciling = false;

  // First layout for the starting width. Later, resizeEvent rearranges only when the page crosses
  // between wide and narrow.
  arrange(widePanelAt(width()));
  // Every store change updates the catalogue first (stock, list, filter) and then the order panel.
  connect(_store, &StockStore::changed, this, [this] {
    if (!_store) return;
    _model->refresh();
    rebuild();
  });
}

PurchasePage::~PurchasePage() = default;

// Columns by catalogue width, with each threshold exclusive: 800 px gives 3, 1051 gives 4 and
// exactly 400 gives 1.
int PurchasePage::gridColumnsAt(int width) {
  if (width > 1050) return 4;
  if (width > 670) return 3;
  if (width > 400) return 2;
  return 1;
}

// The shortest form to 15 significant digits, with ".0" added to whole numbers. For example, 10
// becomes "10.0" and 12.5 stays "12.5"; an exponent form such as "1e+20" is left as it is.
QString PurchasePage::numberText(double value) {
  QString text = QString::number(value, 'g', 15);
  if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
    text += QStringLiteral(".0");
  }
  return text;
}

void PurchasePage::buildControls() {
  const ThemeColors& colors = Theme::colors();

  _customer = new QLineEdit;
  _customer->setObjectName(QStringLiteral("customerField"));
  _customer->setAccessibleName(QStringLiteral("Customer name"));
  _customer->setPlaceholderText(QStringLiteral("Customer name (optional)"));
  _customer->addAction(Icons::icon(QStringLiteral("person"), colors.onSurfaceVariant, 20),
                       QLineEdit::LeadingPosition);
  // The store gets the name even while reconciling. Only the draft save and the rebuild are
  // skipped, so a name copied in from the store is not saved back as a fresh edit.
  connect(_customer, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!_store) return;
    _store->customerName = text;
    if (_reconciling) return;
    persistQuietly(_store);
    rebuild();
  });

  _momo = new AmountField;
  _momo->setObjectName(QStringLiteral("momoField"));
  _momo->setAccessibleName(QStringLiteral("MoMo amount"));
  _cash = new AmountField;
  _cash->setObjectName(QStringLiteral("cashField"));
  _cash->setAccessibleName(QStringLiteral("Cash amount"));
  // Typing in either amount field recomputes the status line, the hint and the charge button.
  // Enter in either field starts a charge.
  for (AmountField* field : {_momo, _cash}) {
    connect(field, &QLineEdit::textChanged, this, [this] {
      if (!_reconciling) rebuild();
    });
    connect(field, &QLineEdit::returnPressed, this, [this] { chargeByKeyboard(); });
  }

  _paymentStatus = new QLabel;
  _paymentStatus->setObjectName(QStringLiteral("paymentStatus"));
  _paymentStatus->setTextFormat(Qt::PlainText);
  _paymentStatus->setFont(Theme::font(12, QFont::Bold));
  _paymentStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  _credit = new QCheckBox(QStringLiteral("Credit"));
  _credit->setObjectName(QStringLiteral("creditBox"));
  _credit->setAccessibleName(QStringLiteral("Credit sale"));
  _credit->setFont(Theme::font(12, QFont::DemiBold));
  // Unticking credit also forgets the due date, so ticking it again starts without one.
  // _reconciling guards the programmatic setChecked in reconcileFields.
  connect(_credit, &QCheckBox::toggled, this, [this](bool checked) {
    if (_reconciling) return;
    _isCreditSale = checked;
    if (!checked) _creditDueDate.reset();
    rebuild();
  });

  _dueDate = new QPushButton(QStringLiteral("Due date"));
  _dueDate->setObjectName(QStringLiteral("dueDateButton"));
  _dueDate->setAccessibleName(QStringLiteral("Due date"));
  _dueDate->setIcon(Icons::icon(QStringLiteral("calendar_today"), colors.primary, 16));
  _dueDate->setStyleSheet(
      QStringLiteral("QPushButton { min-height: 26px; max-height: 26px; padding: 0 10px; "
                     "border-radius: 13px; font-size: 12px; }"));
  connect(_dueDate, &QPushButton::clicked, this, [this] {
    // The picker coroutine holds the page through a QPointer, so a page destroyed while the dialog
    // is open is noticed.
    auto run = [](QPointer<PurchasePage> self) -> QCoro::Task<void> {
      if (!self) co_return;
      auto picking = self->_selectCreditDueDate();
      co_await std::move(picking);
    };
    run(this);
  });

  _creditHint = textLabel(QString(), 12, QFont::DemiBold, kAmber);
  _creditHint->setObjectName(QStringLiteral("creditHint"));
  _creditHint->setWordWrap(true);
  // The hint wraps but is capped at two lines, so a long message cannot make the panel taller.
  _creditHint->setMaximumHeight(2 * _creditHint->fontMetrics().lineSpacing() + 2);

  // The cart column is created once and moved by arrange into the wide layout's scroll area or
  // directly into the narrow card.
  _cartColumn = new QWidget;
  _cartColumn->setObjectName(QStringLiteral("cartLines"));
  _cartLayout = new QVBoxLayout(_cartColumn);
  _cartLayout->setContentsMargins(0, 0, 0, 0);
  _cartLayout->setSpacing(2);
  // The empty-order placeholder stays in the column. Cart tiles are inserted ahead of it, and it
  // is hidden while the cart has lines.
  _emptyCart = new QWidget(_cartColumn);
  _emptyCart->setObjectName(QStringLiteral("emptyOrder"));
  auto* emptyColumn = new QVBoxLayout(_emptyCart);
  emptyColumn->setSpacing(6);
  emptyColumn->addStretch(1);
  auto* bag = new QLabel(_emptyCart);
  bag->setPixmap(Icons::pixmap(QStringLiteral("shopping_bag"), colors.onSurfaceVariant, 36,
                               devicePixelRatioF()));
  bag->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(bag);
  auto* emptyTitle = textLabel(QStringLiteral("Your order is empty"), 14, QFont::Bold,
                               colors.onSurface, _emptyCart);
  emptyTitle->setObjectName(QStringLiteral("emptyOrderTitle"));
  emptyTitle->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(emptyTitle);
  _emptyCartHint = textLabel(QStringLiteral("Add products from the catalog"), 12, QFont::Normal,
                             colors.onSurfaceVariant, _emptyCart);
  _emptyCartHint->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(_emptyCartHint);
  emptyColumn->addStretch(1);
  _cartLayout->addWidget(_emptyCart);
  _cartLayout->addStretch(1);

  _discount = new PercentField;
  _discount->setObjectName(QStringLiteral("orderDiscountField"));
  _discount->setAccessibleName(QStringLiteral("Order discount percent"));
  // The field only writes the discount to the store. reconcileFields writes the store's value back
  // when the two differ.
  connect(_discount, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (_reconciling || !_store) return;
    _store->setOrderDiscount(PercentField::readNumber(text));
  });

  _cancelEstimate = new QToolButton;
  _cancelEstimate->setObjectName(QStringLiteral("cancelEstimatePurchase"));
  _cancelEstimate->setToolTip(QStringLiteral("Cancel estimate purchase"));
  _cancelEstimate->setAccessibleName(QStringLiteral("Cancel estimate purchase"));
  _cancelEstimate->setIcon(Icons::icon(QStringLiteral("close"), colors.onSurfaceVariant, 20));
  _cancelEstimate->setIconSize(QSize(20, 20));
  _cancelEstimate->setFixedSize(40, 40);
  _cancelEstimate->setCursor(Qt::PointingHandCursor);
  _cancelEstimate->setStyleSheet(
      QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 20px; background: "
                     "transparent; } QToolButton:hover { background: rgba(0, 0, 0, 0.05); }")
          .arg(colors.outline.name()));
  // Cancelling an estimate edit empties the cart through the store.
  connect(_cancelEstimate, &QToolButton::clicked, this, [this] {
    if (_store) _store->clearCart();
  });

  _estimateButton = new QPushButton;
  _estimateButton->setObjectName(QStringLiteral("estimateButton"));
  Theme::setButtonVariant(_estimateButton, ButtonVariant::Outlined);
  connect(_estimateButton, &QPushButton::clicked, this, [this] {
    auto run = [](QPointer<PurchasePage> self) -> QCoro::Task<void> {
      if (!self) co_return;
      auto saving = self->_createEstimate();
      co_await std::move(saving);
    };
    run(this);
  });

  _charge = new QPushButton;
  _charge->setObjectName(QStringLiteral("chargeButton"));
  Theme::setButtonVariant(_charge, ButtonVariant::Filled);
  _charge->setIcon(Icons::icon(QStringLiteral("lock"), colors.onPrimary, 18));
  connect(_charge, &QPushButton::clicked, this, [this] {
    auto run = [](QPointer<PurchasePage> self) -> QCoro::Task<void> {
      if (!self) co_return;
      auto selling = self->_completeSale();
      co_await std::move(selling);
    };
    run(this);
  });

  _note = textLabel(QString(), 11, QFont::Normal, colors.onSurfaceVariant);
  _note->setObjectName(QStringLiteral("orderNote"));
  _note->setWordWrap(true);
}

QWidget* PurchasePage::buildCatalogue() {
  const ThemeColors& colors = Theme::colors();
  auto* catalogue = new QWidget;
  catalogue->setObjectName(QStringLiteral("catalogue"));
  auto* column = new QVBoxLayout(catalogue);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  auto* header = new QWidget(catalogue);
  _catalogueHeader = new QBoxLayout(QBoxLayout::TopToBottom, header);
  _catalogueHeader->setContentsMargins(0, 0, 0, 0);
  _catalogueHeader->setSpacing(10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(textLabel(QStringLiteral("Choose products"), 18, QFont::Bold, colors.onSurface));
  texts->addWidget(textLabel(QStringLiteral("Tap an item to add it to the current order."), 13,
                             QFont::Normal, colors.onSurfaceVariant));
  _catalogueHeader->addLayout(texts, 1);

  _search = new QLineEdit(header);
  _search->setObjectName(QStringLiteral("catalogSearch"));
  _search->setAccessibleName(QStringLiteral("Search catalog"));
  _search->setPlaceholderText(QStringLiteral("Search catalog..."));
  _search->setClearButtonEnabled(true);
  _search->addAction(Icons::icon(QStringLiteral("search"), colors.onSurfaceVariant, 20),
                     QLineEdit::LeadingPosition);
  // The page filters the search field's keys: Enter adds by code, and Down moves into the card
  // grid.
  _search->installEventFilter(this);
  connect(_search, &QLineEdit::textChanged, this,
          [this](const QString& text) { _model->setQuery(text); });
  _catalogueHeader->addWidget(_search);
  column->addWidget(header);

  _model = new PurchaseCatalogueModel(_store, this);
  _delegate = new ProductSaleCardDelegate(_store, this);
  auto* grid = new CatalogueView(catalogue);
  _grid = grid;
  _grid->setObjectName(QStringLiteral("catalogueGrid"));
  _grid->setAccessibleName(QStringLiteral("Products"));
  // A wrapping list lays out thousands of uniform cells without placing each one.
  _grid->setViewMode(QListView::ListMode);
  _grid->setMovement(QListView::Static);
  _grid->setResizeMode(QListView::Adjust);
  _grid->setFlow(QListView::LeftToRight);
  _grid->setWrapping(true);
  // Uniform sizes let the view use one cell size for every row instead of asking the delegate row
  // by row.
  _grid->setUniformItemSizes(true);
  _grid->setSelectionMode(QAbstractItemView::NoSelection);
  _grid->setMouseTracking(true);
  // The scroll bar is always shown, so its appearance never changes the viewport width that
  // updateGrid divides into cells.
  _grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  _grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  _grid->verticalScrollBar()->setSingleStep(24);
  _grid->setFrameShape(QFrame::NoFrame);
  _grid->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
  _grid->viewport()->setAutoFillBackground(false);
  _grid->setCursor(Qt::PointingHandCursor);
  _grid->setModel(_model);
  _grid->setItemDelegate(_delegate);
  grid->onTap = [this](int row) { addProduct(row); };
  grid->onResize = [this] { updateGrid(); };
  column->addWidget(_grid);
  // Resizes of the catalogue are watched to place the search beside the heading or below it.
  catalogue->installEventFilter(this);
  return catalogue;
}

QWidget* PurchasePage::headerRow() {
  const ThemeColors& colors = Theme::colors();
  auto* header = new QWidget;
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* title = textLabel(QStringLiteral("Current order"), 18, QFont::Bold, colors.onSurface);
  row->addWidget(title);
  // Names the estimate being edited. updateOrderPanel hides it when no estimate is loaded.
  _fromPill = new StatusPill(QString(), kIndigo, header);
  _fromPill->setObjectName(QStringLiteral("estimatePill"));
  row->addWidget(_fromPill);
  row->addStretch(1);
  _itemsPill = new StatusPill(QString(), colors.primary, header);
  _itemsPill->setObjectName(QStringLiteral("itemsPill"));
  row->addWidget(_itemsPill);
  return header;
}

// Built anew on each arrange, with the same amount fields, credit box, due-date button, status and
// hint moved into the new block. dense picks the wide layout's tighter sizes.
QWidget* PurchasePage::paymentFields(bool dense) {
  const ThemeColors& colors = Theme::colors();
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("paymentFields"));
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(dense ? 4 : 8);
  column->addWidget(textLabel(QStringLiteral("Payment"), 13, QFont::Bold, colors.onSurface));
  setFieldHeight(_momo, dense ? 40 : 48);
  setFieldHeight(_cash, dense ? 40 : 48);
  column->addWidget(new FormFieldPair(labelled(QStringLiteral("MoMo"), _momo, dense),
                                      labelled(QStringLiteral("Cash"), _cash, dense)));
  auto* creditRow = new QHBoxLayout;
  creditRow->setSpacing(8);
  creditRow->addWidget(_credit);
  creditRow->addWidget(_dueDate);
  creditRow->addStretch(1);
  // Remembered so updateOrderPanel picks a change font that fits where the status sits: 16 beside
  // the credit box, 22 on its own line.
  _paymentStatusDense = dense;
  if (dense) {
    // The narrow column has no room for a line of its own: the status ends the credit row.
    creditRow->addWidget(_paymentStatus);
  } else {
    column->addWidget(_paymentStatus);
  }
  column->addLayout(creditRow);
  column->addWidget(_creditHint);
  return block;
}

QWidget* PurchasePage::orderActions() {
  auto* actions = new QWidget;
  actions->setObjectName(QStringLiteral("orderActions"));
  auto* column = new QVBoxLayout(actions);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addWidget(_cancelEstimate);
  row->addWidget(_estimateButton);
  row->addWidget(_charge, 1);
  column->addLayout(row);
  column->addWidget(_note);
  return actions;
}

void PurchasePage::arrange(bool wide) {
  const ThemeColors& colors = Theme::colors();
  // The old card is deleted only at the end, once every long-lived control has been moved out of
  // it.
  QWidget* old = _panel;
  // A scroll area deletes its widget along with itself, so the cart column is taken back before
  // the old card goes.
  if (_cartScroll) _cartScroll->takeWidget();
  _cartScroll = nullptr;
  _wide = wide;
  _arranged = true;

  auto* card = new OrderCard;
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(18, 16, 18, 16);
  column->setSpacing(12);
  column->addWidget(headerRow());

  auto* subtotalRow = receiptRow(QStringLiteral("Subtotal"), QString());
  _subtotalValue = valueOf(subtotalRow);
  _subtotalValue->setObjectName(QStringLiteral("subtotalValue"));
  auto* discountRow = new QHBoxLayout;
  discountRow->setSpacing(8);
  discountRow->addWidget(
      textLabel(QStringLiteral("Order discount"), 12, QFont::Normal, colors.onSurfaceVariant));
  discountRow->addStretch(1);
  discountRow->addWidget(_discount);
  auto* totalRow = receiptRow(QStringLiteral("Total"), QString(), true);
  _totalValue = valueOf(totalRow);
  _totalValue->setObjectName(QStringLiteral("totalValue"));

  // Wide: a fixed-height band of three columns (customer and payment, the scrolling cart, totals
  // and actions). Narrow: everything stacked in one column.
  if (wide) {
    setFieldHeight(_customer, 40);
    _discount->setFixedWidth(82);
    _discount->setBoxHeight(32);
    // The short empty-order message suits the small band, and the band's height bounds the
    // placeholder.
    _emptyCartHint->hide();
    _emptyCart->setMinimumHeight(0);

    auto* band = new QHBoxLayout;
    band->setSpacing(16);
    auto* left = new QWidget;
    left->setFixedWidth(kLeftColumn);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(4);
    leftColumn->addWidget(
        textLabel(QStringLiteral("Customer"), 11, QFont::DemiBold, colors.onSurfaceVariant));
    leftColumn->addWidget(_customer);
    leftColumn->addSpacing(4);
    leftColumn->addWidget(paymentFields(true));
    leftColumn->addStretch(1);
    band->addWidget(left);
    band->addWidget(line(Qt::Vertical));

    _cartScroll = new QScrollArea;
    _cartScroll->setObjectName(QStringLiteral("cartScroll"));
    _cartScroll->setFocusPolicy(Qt::NoFocus);
    _cartScroll->setWidgetResizable(true);
    _cartScroll->setFrameShape(QFrame::NoFrame);
    _cartScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _cartScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _cartScroll->setWidget(_cartColumn);
    _cartColumn->setAutoFillBackground(false);
    _cartScroll->viewport()->setAutoFillBackground(false);
    band->addWidget(_cartScroll, 1);
    band->addWidget(line(Qt::Vertical));

    auto* right = new QWidget;
    right->setFixedWidth(kRightColumn);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(8);
    rightColumn->addWidget(subtotalRow);
    rightColumn->addLayout(discountRow);
    rightColumn->addWidget(line(Qt::Horizontal));
    rightColumn->addWidget(totalRow);
    rightColumn->addStretch(1);
    rightColumn->addWidget(orderActions());
    band->addWidget(right);

    auto* bandBox = new QWidget;
    bandBox->setObjectName(QStringLiteral("orderBand"));
    // The band's height is fixed, so a long cart scrolls inside it instead of pushing the
    // catalogue down.
    bandBox->setFixedHeight(kBandHeight);
    bandBox->setLayout(band);
    band->setContentsMargins(0, 0, 0, 0);
    column->addWidget(bandBox);
  } else {
    setFieldHeight(_customer, 48);
    _discount->setFixedWidth(90);
    _discount->setBoxHeight(48);
    _emptyCartHint->show();
    // In the narrow layout the cart sits directly in the card, so the empty placeholder needs a
    // height of its own to avoid collapsing.
    _emptyCart->setMinimumHeight(190);
    column->addWidget(_customer);
    column->addWidget(paymentFields(false));
    column->addWidget(_cartColumn);
    column->addWidget(line(Qt::Horizontal));
    column->addWidget(subtotalRow);
    column->addLayout(discountRow);
    column->addWidget(line(Qt::Horizontal));
    // The total row is created fresh on each arrange, so this large font appears only in the
    // narrow layout.
    _totalValue->setFont(Theme::font(24, QFont::Black));
    column->addWidget(totalRow);
    column->addWidget(orderActions());
  }

  _panelSlot->addWidget(card);
  _panel = card;
  // Deleting the old card also deletes its header pills, labels and dividers; the new card has its
  // own.
  delete old;
  // Fills the new subtotal and total labels, and resizes the grid, whose height depends on the
  // layout.
  rebuild();
  updateGrid();
}

void PurchasePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool wide = widePanelAt(width());
  // Ordinary resizes within one width class leave the panel alone; only a switch between wide and
  // narrow rebuilds it.
  if (wide != _wide || !_arranged) arrange(wide);
}

void PurchasePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Each time the page is shown the cursor goes to the search field, ready for a scan.
  focusSearch();
}

bool PurchasePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _search && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+Enter is let through so the charge shortcut still works from the search field.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        !(key->modifiers() & Qt::ControlModifier)) {
      addBySearch();
      // Returning true consumes the key, so the line edit does not also handle it.
      return true;
    }
    // Down leaves the search for the cards it found, where Enter adds the chosen one.
    if (key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier &&
        _model->rowCount() > 0) {
      // Focus and the current card go to the first result, where Enter or Space adds it through
      // the view's tap handling.
      _grid->setFocus(Qt::TabFocusReason);
      _grid->setCurrentIndex(_model->index(0));
      return true;
    }
  }
  if (watched == _catalogue && event->type() == QEvent::Resize) {
    // The search gets a fixed 430 px beside the heading, or full width below it.
    const bool beside = searchBesideHeaderAt(_catalogue->width());
    _catalogueHeader->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    if (beside) {
      _search->setFixedWidth(430);
    } else {
      _search->setMinimumWidth(0);
      _search->setMaximumWidth(QWIDGETSIZE_MAX);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void PurchasePage::updateGrid() {
  if (!_grid) return;
  _grid->setFixedHeight(gridHeightFor(_wide));
  _columns = gridColumnsAt(_catalogue->width());
  // For example, a 901 px viewport with 3 columns gives (901 − 1) / 3 = 300 px cells. Three of
  // them fill 900 px and leave the spare pixel. Cells never shrink below 80 px.
  const int room = std::max(1, _grid->viewport()->width());
  // The list wraps a cell that would reach the last pixel, so the row keeps one pixel spare.
  const QSize cell(std::max(80, (room - 1) / _columns),
                   ProductSaleCard::kHeight + ProductSaleCardDelegate::kGap);
  // An unchanged size returns early, so an ordinary resize does not relayout the whole list again.
  if (cell == _grid->gridSize()) return;
  // The delegate's size hint and the view's grid size must match, or cards would be drawn into
  // cells of another size.
  _delegate->setCellSize(cell);
  _grid->setGridSize(cell);
}

void PurchasePage::focusSearch() {
  _search->setFocus(Qt::ShortcutFocusReason);
  _search->selectAll();
}

bool PurchasePage::shown() const { return isVisible(); }

// Fields and panel.

void PurchasePage::rebuild() {
  // Nothing is done before the first arrange has created the panel's labels, or once the store is
  // gone.
  if (!_store || !_arranged) return;
  reconcileFields();
  // setQuery returns early for an unchanged text, so this only refilters when the search and the
  // model disagree.
  _model->setQuery(_search->text());
  updateOrderPanel();
}

void PurchasePage::reconcileFields() {
  StockStore& store = *_store;
  _reconciling = true;
  if (_customer->text() != store.customerName) _customer->setText(store.customerName);
  // The comparison is numeric, so "5" typed by the user and a stored 5 count as equal and the
  // user's text is kept.
  if (std::abs(PercentField::readNumber(_discount->text()) - store.orderDiscount) > 1e-9) {
    _discount->setText(store.orderDiscount == 0 ? QString() : numberText(store.orderDiscount));
  }
  const std::optional<QString> editing =
      store.editingEstimate ? std::optional<QString>(store.editingEstimate->number) : std::nullopt;
  // When the edited estimate changes (one loaded, another loaded, or editing ended), its customer
  // and discount fill the fields once; later edits stand. The customer handler still copies the
  // name into the store, because it writes the store before checking _reconciling.
  if (editing != _loadedEstimateNumber) {
    _loadedEstimateNumber = editing;
    _customer->setText(store.editingEstimate ? store.editingEstimate->customerName : QString());
    // An estimate discount of 5 shows as "5.0"; no estimate clears the field.
    _discount->setText(store.editingEstimate
                           ? QString::number(store.editingEstimate->orderDiscount, 'f', 1)
                           : QString());
  } else if (store.cart.empty() && store.orderDiscount == 0 && !_discount->text().isEmpty()) {
    _discount->clear();
  }
  // Emptying the cart drops any entered payment, along with the credit choice and due date.
  if (store.cart.empty() && (!_momo->text().isEmpty() || !_cash->text().isEmpty())) {
    _momo->clear();
    _cash->clear();
    _isCreditSale = false;
    _creditDueDate.reset();
  }
  // Also drops credit for an empty cart when no amounts were typed.
  if (store.cart.empty() && _isCreditSale) {
    _isCreditSale = false;
    _creditDueDate.reset();
  }
  // Set under _reconciling, so the toggled handler neither writes back nor rebuilds.
  _credit->setChecked(_isCreditSale);
  _reconciling = false;
}

void PurchasePage::updateOrderPanel() {
  StockStore& store = *_store;
  const ThemeColors& colors = Theme::colors();
  const bool hasLines = !store.cart.empty();
  const bool editing = store.editingEstimate.has_value();
  // While a sale or estimate is saved the order stays as it was sent; scans and taps wait in
  // the store's queue for the next order.
  const bool saving = store.savingSale || store.savingEstimate;

  _fromPill->setVisible(editing);
  if (editing) _fromPill->setText(QStringLiteral("From ") + store.editingEstimate->number);
  _itemsPill->setText(countOf(store.cartItems(), QStringLiteral("item"), QStringLiteral("items")));

  // The amount fields need at least one cart line, and every field locks while a save runs.
  _customer->setEnabled(!saving);
  _momo->setEnabled(hasLines && !saving);
  _cash->setEnabled(hasLines && !saving);
  _credit->setEnabled(!saving);
  _dueDate->setEnabled(!saving);
  _discount->setEnabled(!saving);
  const double total = _orderTotal();
  const double balance = _balanceDue();
  // The status, hint and charge button all come from the same _till() figures, so they agree with
  // what a charge would send.
  const PaymentStatus status = paymentStatus(_till(), _isCreditSale);
  _paymentStatus->setText(status.text);
  // The change is what the cashier counts out next: large enough to read from a step away.
  // Beside the credit box of the narrow column a smaller size still fits a four-digit change.
  _paymentStatus->setFont(status.large
                              ? Theme::font(_paymentStatusDense ? 16 : 22, QFont::ExtraBold)
                              : Theme::font(12, QFont::Bold));
  QPalette palette = _paymentStatus->palette();
  palette.setColor(QPalette::WindowText, status.color);
  _paymentStatus->setPalette(palette);
  // The status, credit box and hint are shown only when the cart has lines; the due-date button
  // also needs credit ticked.
  _paymentStatus->setVisible(hasLines);
  _credit->setVisible(hasLines);
  _dueDate->setVisible(hasLines && _isCreditSale);
  _dueDate->setText(_creditDueDate ? dueDateShown(_creditDueDate) : QStringLiteral("Due date"));
  const QString hint = creditHint(balance, _isCreditSale, _customer->text(), _creditDueDate);
  _creditHint->setText(hint);
  _creditHint->setVisible(hasLines && !hint.isEmpty());

  syncCartTiles();
  for (CartLineTile* tile : _tiles) tile->setEnabled(!saving);
  _emptyCart->setVisible(!hasLines);
  _subtotalValue->setText(money(store.cartSubtotal()));
  _totalValue->setText(money(total));

  _cancelEstimate->setVisible(editing);
  // The flow flag keeps these buttons off while a confirmation dialog is open, before the store
  // reports saving.
  _cancelEstimate->setEnabled(!saving && !_orderFlow);
  _estimateButton->setText(store.savingEstimate ? QStringLiteral("Saving…")
                           : editing            ? QStringLiteral("Save")
                                                : QStringLiteral("Estimate"));
  _estimateButton->setAccessibleName(editing ? QStringLiteral("Save estimate")
                                             : QStringLiteral("Save as estimate"));
  _estimateButton->setIcon(Icons::icon(
      editing ? QStringLiteral("save") : QStringLiteral("request_quote"), colors.primary, 18));
  _estimateButton->setEnabled(hasLines && !saving && !_orderFlow);
  // Offline, a charge is saved as provisional, and the button labels and the note say so.
  const bool online = store.canWriteOnline();
  if (store.savingSale) {
    _charge->setText(online ? QStringLiteral("Charging…") : QStringLiteral("Saving…"));
  } else {
    _charge->setText(online ? QStringLiteral("Charge") : QStringLiteral("Save provisional"));
  }
  _charge->setAccessibleName(_charge->text());
  // Enabled only with lines, a valid payment, the store's consent to checkout and no flow running.
  // The keyboard path checks neither payment nor lines beyond a non-empty cart; the sale flow
  // checks the payment itself.
  _charge->setEnabled(hasLines && _paymentIsValid() && store.canCheckout() && !_orderFlow);
  if (editing) {
    _note->setText(
        QStringLiteral("Save changes without affecting stock, or charge to complete the sale"));
  } else if (online) {
    _note->setText(QStringLiteral("Stock deducts only after payment"));
  } else {
    _note->setText(
        QStringLiteral("Last-synced stock only. Payment recorded locally, not "
                       "verified; confirmation requires sync."));
  }
  // Tiles come and go with the cart, so the tab chain is rebuilt on every update.
  updateTabOrder();
}

void PurchasePage::syncCartTiles() {
  const std::vector<CartLine>& cart = _store->cart;
  std::vector<CartLineTile*> unused = _tiles;
  std::vector<CartLineTile*> tiles;
  tiles.reserve(cart.size());
  for (std::size_t i = 0; i < cart.size(); ++i) {
    auto kept = std::find_if(unused.begin(), unused.end(), [&](CartLineTile* tile) {
      return tile && tile->productId() == cart[i].product.id;
    });
    // A matched tile is nulled in unused so a second line with the same id cannot claim it, and so
    // it is not deleted below.
    if (kept != unused.end()) {
      CartLineTile* tile = *kept;
      *kept = nullptr;
      tile->setLine(i);
      tiles.push_back(tile);
    } else {
      tiles.push_back(new CartLineTile(_store, i, _cartColumn));
    }
  }
  // Tiles still in unused belong to lines that are gone.
  for (CartLineTile* tile : unused) {
    if (!tile) continue;
    _cartLayout->removeWidget(tile);
    tile->hide();
    // The tile's own button may be what removed its line.
    deleteSoon(tile);
  }
  // Tiles are re-inserted at positions 0 to n − 1 only when the sequence changed or the first tile
  // is not at the top. This puts them in cart order ahead of the placeholder and stretch.
  if (tiles != _tiles || _cartLayout->indexOf(tiles.empty() ? nullptr : tiles.front()) != 0) {
    for (CartLineTile* tile : tiles) _cartLayout->removeWidget(tile);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      _cartLayout->insertWidget(static_cast<int>(i), tiles[i]);
      tiles[i]->show();
    }
  }
  _tiles = std::move(tiles);
}

void PurchasePage::updateTabOrder() {
  // Order of the tab chain: customer and payment first, then each tile's minus, plus and discount,
  // then the order discount, buttons, search and grid.
  std::vector<QWidget*> chain = {_customer, _momo, _cash, _credit, _dueDate};
  for (CartLineTile* tile : _tiles) {
    chain.push_back(tile->quantityControl()->minusButton());
    chain.push_back(tile->quantityControl()->plusButton());
    chain.push_back(tile->discountField());
  }
  chain.insert(chain.end(), {_discount, _cancelEstimate, _estimateButton, _charge, _search, _grid});
  for (std::size_t i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

// Payment.

rules::TillPayment PurchasePage::_till() const {
  // Amounts typed in cedi are turned into whole minor units before the till rules see them, so
  // totals and payments compare as integers.
  return rules::tillPayment(_store->cartTotalMinor(), rules::roundedMinorUnits(_momo->value()),
                            rules::roundedMinorUnits(_cash->value()), _isCreditSale);
}

double PurchasePage::_orderTotal() const { return _store->cartTotal(); }

double PurchasePage::_paidAmount() const {
  const rules::TillPayment till = _till();
  // Back to cedi: momo 1500 and cash 250 minor units give 17.5.
  return static_cast<double>(till.momo + till.cash) / 100;
}

// Taken from the till rules, so a credit balance and an overpayment are judged the same way as in
// the status line.
double PurchasePage::_balanceDue() const { return static_cast<double>(_till().balance) / 100; }

QString PurchasePage::_dueDateValue() const { return dueDateText(_creditDueDate); }

Json PurchasePage::_payments() const { return paymentsList(_till()); }

bool PurchasePage::_paymentIsValid() const {
  return paymentIsValid(_till(), _isCreditSale, _customer->text(), _creditDueDate.has_value());
}

// Catalogue taps and the scanner.

void PurchasePage::addProduct(int row) {
  const Product* product = _model->productAt(row);
  if (!product) return;
  // The product is copied into the coroutine, because the row's pointer into the store's vector
  // may not survive the await.
  auto run = [](QPointer<PurchasePage> self, QPointer<StockStore> store,
                Product product) -> QCoro::Task<void> {
    QString failure;
    try {
      auto adding = store->addToCartChecked(std::move(product));
      co_await std::move(adding);
    } catch (const std::exception& error) {
      failure = errorText(error);
    }
    // A failure is shown only while the page is on screen; it is dropped when the page is gone or
    // hidden.
    if (!self || !self->shown()) co_return;
    if (!failure.isEmpty()) Notice::show(self, failure);
    // Selecting the search text again would cut a code the scanner is typing.
    if (!self->_search->hasFocus()) self->focusSearch();
  };
  run(this, _store, *product);
}

void PurchasePage::addBySearch() {
  const QString typed = _search->text();
  // The code is trimmed so surrounding spaces from a scanner do not break the match. The raw text
  // is kept to tell later whether the field was left as it was.
  const QString code = typed.trimmed();
  if (code.isEmpty()) {
    // Enter on the empty field after the last scan goes on to the payment.
    if (!_store->cart.empty() && _cash->isEnabled()) {
      _cash->setFocus(Qt::TabFocusReason);
      _cash->selectAll();
    }
    return;
  }
  // A scanned code names one product by its SKU; a name that merely contains the code is the
  // cashier's choice (Down to the cards), never a guess.
  std::optional<Product> found;
  // The first product whose trimmed SKU equals the code, ignoring case, wins; products without a
  // SKU are skipped.
  for (const Product& product : _store->products) {
    if (!product.sku.isEmpty() && product.sku.trimmed().compare(code, Qt::CaseInsensitive) == 0) {
      found = product;
      break;
    }
  }
  if (!found) {
    // An unknown code stays selected, so the scanner's next code replaces it.
    Notice::show(this, QStringLiteral("No product with the code %1.").arg(code));
    _search->selectAll();
    return;
  }
  // The code stays, selected, until its unit is in the cart: the scanner's next code replaces
  // it, and a refused one is still there to read.
  _search->selectAll();
  auto run = [](QPointer<PurchasePage> self, QPointer<StockStore> store, Product product,
                QString typed) -> QCoro::Task<void> {
    QString failure;
    try {
      Product adding = product;
      auto added = store->addToCartChecked(std::move(adding));
      co_await std::move(added);
    } catch (const std::exception& error) {
      failure = errorText(error);
    }
    if (!self) co_return;
    if (failure.isEmpty()) {
      // The field is cleared only if nothing new was typed or scanned meanwhile, so a following
      // code is not lost.
      if (self->_search->text() == typed) self->_search->clear();
    } else if (self->shown()) {
      Notice::show(self, QStringLiteral("%1: %2").arg(product.name, failure));
    }
  };
  run(this, _store, *found, typed);
}

// Does nothing while a flow runs, with an empty cart, or when the store refuses checkout. The
// payment itself is checked inside the sale flow, which explains a refusal in a notice.
void PurchasePage::chargeByKeyboard() {
  if (_orderFlow || !_store || _store->cart.empty() || !_store->canCheckout()) return;
  auto run = [](QPointer<PurchasePage> self) -> QCoro::Task<void> {
    if (!self) co_return;
    auto selling = self->_completeSale();
    co_await std::move(selling);
  };
  run(this);
}

// The flows behind the buttons.

QCoro::Task<void> PurchasePage::_completeSale() {
  QPointer<PurchasePage> self(this);
  QPointer<StockStore> store = _store;
  if (!store || _orderFlow) co_return;
  // From here until this coroutine ends, the estimate, charge and cancel buttons stay disabled.
  OrderFlow flow(_orderFlow, self);
  rebuild();
  if (store->addingToCart) {
    // The order is charged with every unit scanned or tapped before the charge.
    auto settling = store->waitForCartAdditions();
    co_await std::move(settling);
    // Each await may outlive the page or the store, so both are checked after it.
    if (!self || !store) co_return;
  }
  if (!_paymentIsValid()) {
    Notice::show(this, _isCreditSale
                           ? QStringLiteral("Enter a customer name, select a due date, and ensure "
                                            "payment does not exceed the total.")
                           : QStringLiteral("Mobile Money and Cash must equal the order total."));
    co_return;
  }
  const Json payments = _payments();
  const rules::TillPayment till = _till();
  OrderConfirmationOptions options;
  // Only a sale that still owes more than 0.009 counts as credit, so credit ticked but paid in
  // full goes out as an ordinary sale. The balance shown is never negative.
  options.creditSale = _isCreditSale && _balanceDue() > kPaymentTolerance;
  options.balanceDue = std::max(_balanceDue(), 0.0);
  options.dueDate = _creditDueDate;
  options.payments = payments;
  // Tendered and change appear only when there is change: 5000 tendered and 500 change in minor
  // units show as 50 and 5.
  if (till.change > 0) {
    options.cashTendered = static_cast<double>(till.tendered) / 100;
    options.change = static_cast<double>(till.change) / 100;
  }
  auto asking = showOrderConfirmation(this, store, false, std::move(options));
  const bool confirmed = co_await std::move(asking);
  // Cancel, or the page or store going away, ends the flow with the cart and fields untouched.
  if (!confirmed || !self || !self->shown() || !store) co_return;
  // Scans of the next order go into the search field while this one is saved.
  focusSearch();

  // Recomputed after the dialog, with the same rule as the options shown in it.
  const bool creditSale = _isCreditSale && _balanceDue() > kPaymentTolerance;
  const std::optional<QString> dueDate =
      _creditDueDate ? std::optional<QString>(_dueDateValue()) : std::nullopt;
  std::optional<SaleRecord> sale;
  try {
    // payments was taken before the dialog, so the sale sends the payment rows the user confirmed.
    auto checkout = store->checkoutLive(_customer->text(), creditSale, dueDate, payments);
    sale = co_await std::move(checkout);
  } catch (const std::exception& error) {
    if (self && self->shown()) Notice::show(self, errorText(error));
    co_return;
  }
  // Without a record there is nothing to print, clear or announce.
  if (!sale) co_return;
  const SaleRecord done = *sale;
  // The counter's printer and drawer, as this PC is set up, even when the cashier has moved
  // on to another page meanwhile; the job leaves this thread.
  const ReceiptPrinterSettings counter = ReceiptPrinterSettings::load();
  if (store && (counter.printAfterSale || counter.openDrawer)) {
    // The print job is started without waiting, so the page resets for the next customer at once.
    printAfterSale(QPointer<QWidget>(self.data()), store, done, counter);
  }
  if (!self) co_return;

  // Clearing the customer goes through its handler, which stores and saves the empty name. The
  // amounts are cleared quietly and picked up by the rebuild below.
  _customer->clear();
  _reconciling = true;
  _momo->clear();
  _cash->clear();
  _reconciling = false;
  _isCreditSale = false;
  _creditDueDate.reset();
  rebuild();
  if (!shown()) co_return;
  if (!_search->hasFocus()) focusSearch();
  // An earlier notice, such as a failed scan, is dismissed so the result notice is the one shown.
  if (NoticeBar* current = Notice::current(this)) current->dismiss();
  // A provisional sale's notice offers no invoice print.
  if (sale->status == QLatin1String("Provisional")) {
    Notice::show(this,
                 QStringLiteral("%1 saved on this device. Pending server stock check; not a "
                                "confirmed invoice.")
                     .arg(sale->invoiceNumber),
                 std::nullopt, kResultNotice);
    co_return;
  }
  const QString cashier = store->user.name;
  // The action captures copies of the sale record and the cashier's name, so it still works after
  // the fields are reset or a new order is under way.
  NoticeAction print{QStringLiteral("Print invoice"), [self, store, done, cashier] {
                       if (self && store) {
                         searchAfter(_printSale(self, store, done, cashier), self->_search);
                       }
                     }};
  Notice::show(this, QStringLiteral("%1 completed successfully.").arg(sale->invoiceNumber),
               std::move(print), kResultNotice);
}

QCoro::Task<void> PurchasePage::_createEstimate() {
  QPointer<PurchasePage> self(this);
  QPointer<StockStore> store = _store;
  if (!store || _orderFlow) co_return;
  OrderFlow flow(_orderFlow, self);
  rebuild();
  if (store->addingToCart) {
    auto settling = store->waitForCartAdditions();
    co_await std::move(settling);
    if (!self || !store) co_return;
  }
  // A copy taken before the dialog decides between updating that estimate and creating a new one.
  const std::optional<Estimate> editing = store->editingEstimate;
  auto asking = showOrderConfirmation(this, store, true);
  const bool confirmed = co_await std::move(asking);
  if (!confirmed || !self || !self->shown() || !store) co_return;

  try {
    if (editing) {
      // The cart is copied, so the store receives a line list of its own.
      std::vector<CartLine> lines = store->cart;
      auto updating = store->updateEstimateLive(*editing, _customer->text(), std::move(lines),
                                                store->orderDiscount);
      co_await std::move(updating);
      if (!self || !self->shown()) co_return;
      _customer->clear();
      _discount->clear();
      // Forgetting the loaded number lets a later load of the same estimate fill the fields again.
      _loadedEstimateNumber.reset();
      Notice::show(this, QStringLiteral("%1 updated successfully.").arg(editing->number));
      co_return;
    }
    auto creating = store->createEstimateLive(_customer->text());
    const std::optional<Estimate> estimate = co_await std::move(creating);
    if (!self || !self->shown() || !estimate) co_return;
    _customer->clear();
    _discount->clear();
    if (NoticeBar* current = Notice::current(this)) current->dismiss();
    // Only an estimate with a backend id offers printing; one kept locally is announced as waiting
    // for sync.
    if (estimate->backendId) {
      const Estimate made = *estimate;
      NoticeAction print{QStringLiteral("Print estimate"), [self, store, made] {
                           if (self && store) {
                             searchAfter(_printEstimate(self, store, made), self->_search);
                           }
                         }};
      Notice::show(this, QStringLiteral("%1 created. Stock was not changed.").arg(made.number),
                   std::move(print), kResultNotice);
    } else {
      Notice::show(
          this,
          QStringLiteral("%1 saved locally for sync. Stock was not changed.").arg(estimate->number),
          std::nullopt, kResultNotice);
    }
  } catch (const std::exception& error) {
    if (self && self->shown()) Notice::show(self, errorText(error));
  }
}

QCoro::Task<void> PurchasePage::_selectCreditDueDate() {
  QPointer<PurchasePage> self(this);
  const QDate today = QDate::currentDate();
  // Due dates run from today to 31 December of the year ten years on; in year Y the last choice is
  // 31 December of Y + 10.
  const QDate latest(today.year() + 10, 12, 31);
  // The calendar opens on the date already chosen, or a week from today.
  const QDate initial = _creditDueDate.value_or(today.addDays(7));
  DialogBuilder build = [today, latest, initial]() -> ProductFormDialog* {
    auto* dialog = new ProductFormDialog(QStringLiteral("Due date"));
    dialog->setObjectName(QStringLiteral("dueDateDialog"));
    dialog->setLeadingIcon(QStringLiteral("calendar_today"));
    dialog->setMaximumWidth(460);
    auto* calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("dueDateCalendar"));
    calendar->setAccessibleName(QStringLiteral("Due date"));
    calendar->setMinimumDate(today);
    calendar->setMaximumDate(latest);
    calendar->setSelectedDate(initial);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    dialog->setBody(calendar);
    // The buttons reach the dialog through a QPointer, so a click arriving after the dialog is
    // gone does nothing.
    QPointer<ProductFormDialog> guard(dialog);
    QPushButton* cancel = dialog->addButton(QStringLiteral("Cancel"), ButtonVariant::Outlined);
    cancel->setObjectName(QStringLiteral("cancelDueDate"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, [guard] {
      if (guard) guard->dismiss();
    });
    QPushButton* pick = dialog->addButton(QStringLiteral("Select"), ButtonVariant::Filled);
    pick->setObjectName(QStringLiteral("pickDueDate"));
    pick->setDefault(true);
    auto choose = [guard, calendar] {
      if (guard) guard->finishWith(calendar->selectedDate());
    };
    QObject::connect(pick, &QPushButton::clicked, dialog, choose);
    // Double-clicking a day or pressing Enter on it (activated) selects it, just like the Select
    // button.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, choose);
    dialog->setMaximumHeight(dialog->sizeHint().height() + 120);
    calendar->setFocus();
    return dialog;
  };
  auto picking = showAppFormDialog<QDate>(this, std::move(build));
  const std::optional<QDate> picked = co_await std::move(picking);
  // A cancelled picker leaves the previous due date in place, and so does a page that is gone or
  // hidden.
  if (!picked || !self || !self->shown()) co_return;
  _creditDueDate = *picked;
  rebuild();
}

}  // namespace qb
