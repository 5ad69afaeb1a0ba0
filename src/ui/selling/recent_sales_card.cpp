/*
 * Lists recent sales as painted cards. SalesListModel holds a copy of the store's sales, capped at
 * a count. SaleRowDelegate lays out and paints each row and turns clicks on its painted buttons
 * into action requests. SalesListView switches the delegate between the wide and the two-line
 * layout as the viewport crosses a breakpoint, and RecentSalesCard wires all of these to the
 * store. On each store change the card resyncs the model, which inserts new sales at the top,
 * resets on any other change of order or length, or updates changed rows in place; a flipped
 * invoice-viewed flag starts a timed highlight that the model's ticker drives through two data
 * roles.
 */
#include "ui/selling/recent_sales_card.h"

#include <QAbstractItemView>
#include <QEasingCurve>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "models/formatting.h"
#include "store/stock_store.h"
#include "ui/common/icons.h"
#include "ui/common/print_sale.h"
#include "ui/common/theme.h"
#include "ui/selling/credit_payment_dialog.h"
#include "ui/selling/invoice_view_indicator.h"
#include "ui/selling/return_dialog.h"

namespace qb {

// A balance counts as owed only above 0.009, so a rounding leftover under a cent, such as 0.004,
// shows as settled.
bool saleOwes(const SaleRecord& sale) { return sale.balanceDue > 0.009; }

// A sale is returnable only if it is saved (id not 0) and its status, in any letter case, is paid,
// credit or partially refunded; every other status offers no return.
bool saleReturnable(const SaleRecord& sale) {
  const QString status = sale.status.toLower();
  return sale.id != 0 && (status == QLatin1String("paid") || status == QLatin1String("credit") ||
                          status == QLatin1String("partially_refunded"));
}

// "partially_refunded" has its own wording, while other statuses lose their underscores and gain a
// capital, so "on_hold" becomes "On hold". withOwed appends the balance only for a sale that owes.
QString saleStatusText(const SaleRecord& sale, bool withOwed) {
  const QString status = sale.status.trimmed().toLower();
  QString words;
  if (status == QLatin1String("partially_refunded")) {
    words = QStringLiteral("Partly refunded");
  } else {
    words = status;
    words.replace(QLatin1Char('_'), QLatin1Char(' '));
    if (!words.isEmpty()) words[0] = words[0].toUpper();
  }
  if (withOwed && saleOwes(sale))
    words += QStringLiteral(" — ") + money(sale.balanceDue) + QStringLiteral(" owed");
  return words;
}

// Takes the first letter of at most the first two space-separated words, so "red blue green" gives
// "rb"; an empty or all-blank name gives an empty string.
QString customerInitials(const QString& name) {
  QString initials;
  int words = 0;
  for (const QString& word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    initials += word.at(0);
    if (++words == 2) break;
  }
  return initials;
}

// Text for the amber third details line: the balance, plus the due date when the sale has one.
QString saleOwedLine(const SaleRecord& sale) {
  QString line = money(sale.balanceDue) + QStringLiteral(" owed");
  if (sale.dueDate) line += QStringLiteral(" • due ") + displayDate(*sale.dueDate);
  return line;
}

namespace {

// Menu text for a button key; every key other than "pdf" and "payment" falls back to "Return
// items".
QString actionLabel(const QString& action) {
  if (action == QLatin1String("pdf")) return QStringLiteral("Open invoice PDF");
  if (action == QLatin1String("payment")) return QStringLiteral("Record credit payment");
  return QStringLiteral("Return items");
}

constexpr int kPad = 14;
constexpr int kAvatar = 40;
constexpr int kButton = 32;
constexpr int kTotalWidth = 80;
constexpr int kPillSlot = 168;  // room for "Credit — GH₵1234.00 owed"
constexpr int kNarrowIndent = 48;

QFont pillFont() { return Theme::font(9, QFont::ExtraBold); }
QFont buttonFont() { return Theme::font(13, QFont::DemiBold); }

}  // namespace

// Model.

SalesListModel::SalesListModel(QObject* parent) : QAbstractListModel(parent) {
  // About 60 ticks a second while any highlight runs; tick stops the timer once none is left.
  _ticker.setInterval(16);
  connect(&_ticker, &QTimer::timeout, this, &SalesListModel::tick);
}

int SalesListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(_rows.size());
}

void SalesListModel::sync(const std::vector<SaleRecord>& sales, int limit) {
  // A negative limit shows every sale; otherwise at most limit rows are shown, so 250 sales with a
  // limit of 20 keep the first 20.
  const std::size_t shown = limit < 0 ? sales.size() : std::min(sales.size(), std::size_t(limit));
  // New sales on top of the rows already shown (a sale just made, a refresh that found new
  // ones) are inserted rather than resetting a year of rows: the view keeps its place and
  // lays out only the new rows.
  if (shown > _rows.size() && !_rows.empty()) {
    // Checks that the old rows sit unchanged right after the new ones. With 5 rows shown and 7 now
    // wanted, sales[2..6] must match rows 0..4 by id and invoice number.
    const std::size_t added = shown - _rows.size();
    bool prepended = true;
    for (std::size_t i = 0; prepended && i < _rows.size(); ++i) {
      prepended = _rows[i].id == sales[added + i].id &&
                  _rows[i].invoiceNumber == sales[added + i].invoiceNumber;
    }
    if (prepended) {
      beginInsertRows({}, 0, int(added) - 1);
      _rows.insert(_rows.begin(), sales.begin(), sales.begin() + std::ptrdiff_t(added));
      rebuildIndex();
      endInsertRows();
    }
  }
  // This also runs after an insert, so the in-place pass below still picks up changed fields in
  // the older rows; a failed prepend check ends in a reset.
  bool sameList = shown == _rows.size();
  for (std::size_t i = 0; sameList && i < shown; ++i) {
    sameList = _rows[i].id == sales[i].id && _rows[i].invoiceNumber == sales[i].invoiceNumber;
  }
  if (!sameList) {
    // The viewed flags shown before, by invoice number, so a flag that changed with the
    // reload still animates on its own row.
    QHash<QString, bool> viewedBefore;
    viewedBefore.reserve(int(_rows.size()));
    for (const SaleRecord& row : _rows) viewedBefore.insert(row.invoiceNumber, row.invoiceViewed);
    beginResetModel();
    _rows.assign(sales.begin(), sales.begin() + std::ptrdiff_t(shown));
    rebuildIndex();
    endResetModel();
    for (const SaleRecord& row : _rows) {
      auto before = viewedBefore.constFind(row.invoiceNumber);
      // Only invoices present both before and after, with a flipped flag, animate; invoices new to
      // the list appear at rest.
      if (before != viewedBefore.constEnd() && *before != row.invoiceViewed) {
        animate(row.invoiceNumber);
      }
    }
    return;
  }
  // Same rows in the same order: only rows that differ are copied, and one dataChanged spans the
  // first to the last changed row, so changes in rows 2 and 7 announce rows 2..7.
  int first = -1;
  int last = -1;
  for (std::size_t i = 0; i < shown; ++i) {
    if (_rows[i] == sales[i]) continue;
    if (_rows[i].invoiceViewed != sales[i].invoiceViewed) animate(sales[i].invoiceNumber);
    _rows[i] = sales[i];
    if (first < 0) first = int(i);
    last = int(i);
  }
  if (first >= 0) emit dataChanged(index(first), index(last));
}

// Maps each invoice number to its row so tick can find a highlighted row. It is rebuilt whenever
// rows are inserted or replaced, and with duplicate invoice numbers the later row wins.
void SalesListModel::rebuildIndex() {
  _rowOf.clear();
  _rowOf.reserve(int(_rows.size()));
  for (int i = 0; i < int(_rows.size()); ++i) _rowOf.insert(_rows[std::size_t(i)].invoiceNumber, i);
}

// An invoice that is already animating restarts its clock, because insert replaces its entry.
void SalesListModel::animate(const QString& invoiceNumber) {
  QElapsedTimer started;
  started.start();
  _changes.insert(invoiceNumber, started);
  if (!_ticker.isActive()) _ticker.start();
}

// Repaints the two animated roles for each animating invoice still in the rows and erases an entry
// once it passes kHighlightMs. Because the erase comes before that last repaint runs, the repaint
// reads the resting value 1.0; an invoice no longer listed simply runs out its time.
void SalesListModel::tick() {
  for (auto it = _changes.begin(); it != _changes.end();) {
    const int row = _rowOf.value(it.key(), -1);
    const bool done = it->elapsed() >= kHighlightMs;
    if (row >= 0) emit dataChanged(index(row), index(row), {HighlightRole, TagProgressRole});
    it = done ? _changes.erase(it) : std::next(it);
  }
  if (_changes.isEmpty()) _ticker.stop();
}

QVariant SalesListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(_rows.size())) return {};
  const SaleRecord& row = _rows[std::size_t(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return row.customerName;
    case Qt::AccessibleTextRole:
      return QStringLiteral("%1, %2, %3, %4")
          .arg(row.customerName, row.invoiceNumber, money(row.total), saleStatusText(row));
    case HighlightRole:
    case TagProgressRole: {
      auto it = _changes.constFind(row.invoiceNumber);
      // 1.0 is the resting value, meaning no animation for this invoice.
      if (it == _changes.constEnd()) return 1.0;
      // Each role eases out-cubic over its own duration, clamped at 1; halfway through, a linear
      // 0.5 eases to 0.875.
      const int duration = role == HighlightRole ? kHighlightMs : InvoiceViewIndicator::kDurationMs;
      const qreal linear = std::min<qreal>(1.0, qreal(it->elapsed()) / duration);
      return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(linear);
    }
    default:
      return {};
  }
}

// Delegate.

SaleRowDelegate::SaleRowDelegate(std::shared_ptr<const Clock> clock, QObject* parent)
    : QStyledItemDelegate(parent), _clock(clock ? std::move(clock) : systemClock()) {}

// Computes every rectangle of a row from its rect alone, as a static call, so paint, hit tests,
// tooltips and the card's action menu all see the same buttons. With followUps off, return and
// payment buttons are left out, while the PDF button depends only on the sale having a URL.
SaleRowDelegate::RowLayout SaleRowDelegate::layoutRow(const QRect& rect, const SaleRecord& sale,
                                                      bool followUps) {
  RowLayout layout;
  // The card leaves kGap empty below it and one pixel on the right for its border.
  layout.card = rect.adjusted(0, 0, -1, -kGap);
  const QRect inner = layout.card.adjusted(kPad, 0, -kPad, 0);
  // The layout is picked from the rect's width here, while sizeHint takes the row height from the
  // delegate's narrow flag, which the view keeps in step on resize.
  const bool narrow = rect.width() <= kBreakpoint;
  const bool owes = followUps && saleOwes(sale);
  const bool returnable = followUps && saleReturnable(sale);
  const QFontMetrics buttonMetrics(buttonFont());
  const QFontMetrics pillMetrics(pillFont());
  // The pill is the text height plus 4 px above and below.
  const int pillHeight = pillMetrics.height() + 8;

  if (!narrow) {
    const int middle = inner.center().y();
    layout.avatar = QRect(inner.left(), middle - kAvatar / 2, kAvatar, kAvatar);
    const int returnWidth = paintedButtonWidth(buttonMetrics, QStringLiteral("Return items"));
    const int paymentWidth = paintedButtonWidth(buttonMetrics, QStringLiteral("Record payment"));
    // Slots are reserved even when a sale lacks a button, so the columns line up from row
    // to row, unless that would leave the details too little room.
    const int reservedControls =
        returnWidth + 8 + paymentWidth + 8 + kButton + 8 + kTotalWidth + 12 + kPillSlot;
    // Slots are reserved only if the details still get 240 px. With both text buttons 100 px wide,
    // the controls take 100+8+100+8+32+8+80+12+168 = 516 px, so the inner width must be at least
    // 40+12+516+24+240 = 832 px.
    const bool reserve = inner.width() - kAvatar - 12 - reservedControls - 24 >= 240;
    // A row without room to spare leaves what is owed to the details line below the name.
    layout.status = saleStatusText(sale, reserve);
    const int pillWidth = pillMetrics.horizontalAdvance(layout.status) + 20;
    // Buttons are placed right to left from the inner edge, with right one past the last pixel;
    // when reserving, an absent button still moves right, which leaves its slot empty.
    int right = inner.right() + 1;
    std::vector<PaintedButton> buttons;
    if (reserve || returnable) right -= returnWidth;
    if (returnable) {
      buttons.push_back({QStringLiteral("return"), QRect(right, middle - 17, returnWidth, 34),
                         QStringLiteral("assignment_return"), QStringLiteral("Return items"),
                         QStringLiteral("Return items"), PaintedButton::Outlined});
    }
    if (reserve || owes) right -= 8 + paymentWidth;
    if (owes) {
      buttons.push_back({QStringLiteral("payment"), QRect(right, middle - 17, paymentWidth, 34),
                         QStringLiteral("account_balance_wallet"), QStringLiteral("Record payment"),
                         QStringLiteral("Record credit payment"), PaintedButton::Outlined});
    }
    if (reserve || sale.pdfUrl) right -= 8 + kButton;
    if (sale.pdfUrl) {
      buttons.push_back({QStringLiteral("pdf"),
                         QRect(right, middle - kButton / 2, kButton, kButton),
                         QStringLiteral("picture_as_pdf"),
                         {},
                         QStringLiteral("Open invoice PDF"),
                         PaintedButton::Icon});
    }
    // Buttons are collected right to left and then reversed, so they run left to right: pdf,
    // payment, return.
    layout.buttons.assign(buttons.rbegin(), buttons.rend());
    right -= 8 + kTotalWidth;
    layout.total = QRect(right, inner.top(), kTotalWidth, inner.height());
    const int left = layout.avatar.right() + 1 + 12;
    // A long status ("Credit — GH₵12.50 owed") on a tight row is cut, never laid over the
    // details.
    const int pillRoom = std::max(0, right - 12 - 12 - left - 24);
    // When reserving, the slot is the full 168 px; otherwise it is the pill's own width up to 168.
    // In both cases it never exceeds pillRoom, so a 90 px pill on an unreserved row with 300 px of
    // room takes 90.
    const int pillSlot = std::min(reserve ? kPillSlot : std::min(pillWidth, kPillSlot), pillRoom);
    right -= 12 + pillSlot;
    // The pill is right-aligned in its slot and shrinks to the slot when wider, so a 90 px pill in
    // a 168 px slot starts 78 px in.
    layout.pill = QRect(right + std::max(0, pillSlot - pillWidth), middle - pillHeight / 2,
                        std::min(pillWidth, pillSlot), pillHeight);
    const int free = std::max(0, right - 12 - left - 12);
    // Three shares to the details and one to the invoice number, but the number may take up
    // to a third when that lets more of it show: its tail is what tells sales apart.
    const int numberWidth = QFontMetrics(Theme::font(12)).horizontalAdvance(sale.invoiceNumber);
    // With free at 400 and a 160 px number, max(100, min(133, 160)) gives 133 to the number and
    // 267 to the details; a 60 px number still gets the quarter, 100.
    const int detailsWidth = free - std::max(free / 4, std::min(free / 3, numberWidth));
    layout.details = QRect(left, inner.top() + 10, detailsWidth, inner.height() - 20);
    layout.invoice =
        QRect(left + detailsWidth + 12, inner.top(), free - detailsWidth, inner.height());
    return layout;
  }

  // Two lines: the first 64 px high, the second 44 px.
  layout.status = saleStatusText(sale);
  const int pillWidth = pillMetrics.horizontalAdvance(layout.status) + 20;
  // The first line holds the avatar, details and pill; the indented second line holds the buttons,
  // total and invoice number.
  const QRect first(inner.left(), inner.top() + 8, inner.width(), 64);
  const QRect second(inner.left() + kNarrowIndent, first.bottom() + 1,
                     inner.width() - kNarrowIndent, 44);
  layout.avatar = QRect(first.left(), first.center().y() - kAvatar / 2, kAvatar, kAvatar);
  layout.pill = QRect(first.right() + 1 - pillWidth, first.center().y() - pillHeight / 2, pillWidth,
                      pillHeight);
  const int left = layout.avatar.right() + 1 + 12;
  layout.details =
      QRect(left, first.top(), std::max(0, layout.pill.left() - 12 - left), first.height());
  const int middle = second.center().y();
  int right = second.right() + 1;
  // Each icon slot is taken from the right even when its button is absent, so the total and
  // invoice keep their place; a row with no return and no payment still leaves 32+4+32 px empty.
  right -= kButton;
  if (returnable) {
    layout.buttons.push_back({QStringLiteral("return"),
                              QRect(right, middle - kButton / 2, kButton, kButton),
                              QStringLiteral("assignment_return"),
                              {},
                              QStringLiteral("Return items"),
                              PaintedButton::Icon});
  }
  right -= 4 + kButton;
  // Inserted at the front, so the buttons end in the same left-to-right order as in the wide
  // layout.
  if (owes) {
    layout.buttons.insert(layout.buttons.begin(),
                          PaintedButton{QStringLiteral("payment"),
                                        QRect(right, middle - kButton / 2, kButton, kButton),
                                        QStringLiteral("account_balance_wallet"),
                                        {},
                                        QStringLiteral("Record credit payment"),
                                        PaintedButton::Icon});
  }
  right -= 4 + kButton;
  if (sale.pdfUrl) {
    layout.buttons.insert(layout.buttons.begin(),
                          PaintedButton{QStringLiteral("pdf"),
                                        QRect(right, middle - kButton / 2, kButton, kButton),
                                        QStringLiteral("picture_as_pdf"),
                                        {},
                                        QStringLiteral("Open invoice PDF"),
                                        PaintedButton::Icon});
  }
  right -= 8 + kTotalWidth;
  layout.total = QRect(right, second.top(), kTotalWidth, second.height());
  layout.invoice =
      QRect(second.left(), second.top(), std::max(0, right - 8 - second.left()), second.height());
  return layout;
}

// Height comes from the delegate's narrow flag, set by the view; the row fills the option's width.
QSize SaleRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), _narrow ? kNarrowHeight : kWideHeight};
}

void SaleRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  // Painting needs the full SaleRecord, so only a SalesListModel can be painted, and any other
  // model draws nothing.
  const auto* model = qobject_cast<const SalesListModel*>(index.model());
  if (!model) return;
  const SaleRecord& sale = model->sale(index.row());
  // The layout is recomputed on every paint with the same call that editorEvent and helpEvent use,
  // so painted buttons and their hit areas match.
  const RowLayout layout = layoutRow(option.rect, sale, _followUps);
  const ThemeColors& colors = Theme::colors();
  const qreal progress = index.data(SalesListModel::HighlightRole).toReal();
  // green is 0 for a white card and 1 for full pale green. It climbs with the highlight for a
  // viewed invoice and falls for an unviewed one, so progress 0.875 gives 0.875 or 0.125; at rest
  // a viewed card is green and an unviewed one white.
  const qreal green = sale.invoiceViewed ? progress : 1 - progress;
  const bool owes = saleOwes(sale);

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // Card: white blending into pale green as the invoice becomes viewed.
  const QColor white = colors.surface;
  const QColor pale = SalesLook::paleGreen();
  // Each colour channel is blended linearly from the surface colour toward pale green by green.
  const QColor fill =
      QColor::fromRgbF(float(white.redF() + (pale.redF() - white.redF()) * green),
                       float(white.greenF() + (pale.greenF() - white.greenF()) * green),
                       float(white.blueF() + (pale.blueF() - white.blueF()) * green));
  // The half-pixel inset lands the 1 px antialiased border on whole pixels.
  const QRectF card = QRectF(layout.card).adjusted(0.5, 0.5, -0.5, -0.5);
  const bool focused = option.state & QStyle::State_HasFocus;
  painter->setPen(QPen(focused ? colors.primary : SalesLook::border(), focused ? 1.5 : 1));
  painter->setBrush(fill);
  painter->drawRoundedRect(card, 12, 12);
  // The 4 px bar on the left fades with green and is clipped to the card's rounded corners.
  if (green > 0) {
    QPainterPath clip;
    clip.addRoundedRect(card, 12, 12);
    painter->setClipPath(clip);
    QColor bar = SalesLook::green();
    bar.setAlphaF(float(green));
    painter->fillRect(QRectF(card.left(), card.top(), 4, card.height()), bar);
    painter->setClipping(false);
  }

  // Avatar.
  QColor disc = colors.primary;
  disc.setAlphaF(0.12f);
  painter->setPen(Qt::NoPen);
  painter->setBrush(disc);
  painter->drawEllipse(layout.avatar);
  painter->setFont(Theme::font(14, QFont::Bold));
  painter->setPen(colors.primary);
  painter->drawText(layout.avatar, Qt::AlignCenter, customerInitials(sale.customerName));

  // Details.
  const QFont nameFont = Theme::font(14, QFont::Bold);
  const QFont smallFont = Theme::font(12);
  const QFontMetrics nameMetrics(nameFont);
  const QFontMetrics smallMetrics(smallFont);
  // An owing sale adds a third, amber line, and the block is centred vertically in the details
  // rect; a 20 px name and 16 px small lines give 20 + 2×19 = 58 px.
  const int lines = owes ? 3 : 2;
  const int detailsHeight = nameMetrics.height() + (lines - 1) * (smallMetrics.height() + 3);
  int y = layout.details.center().y() - detailsHeight / 2;
  const int w = layout.details.width();
  painter->setFont(nameFont);
  painter->setPen(colors.onSurface);
  painter->drawText(QRect(layout.details.left(), y, w, nameMetrics.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    nameMetrics.elidedText(sale.customerName, Qt::ElideRight, w));
  y += nameMetrics.height() + 3;
  painter->setFont(smallFont);
  painter->setPen(colors.onSurfaceVariant);
  // The age is measured against the delegate's clock, which is the system clock unless one was
  // given, so this text updates only when the row repaints.
  const QString counts = countOf(sale.itemCount, QStringLiteral("item"), QStringLiteral("items")) +
                         QStringLiteral(" • ") + timeAgo(sale.createdAt, _clock->nowUtc());
  painter->drawText(QRect(layout.details.left(), y, w, smallMetrics.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    smallMetrics.elidedText(counts, Qt::ElideRight, w));
  if (owes) {
    y += smallMetrics.height() + 3;
    painter->setPen(SalesLook::amber());
    painter->drawText(QRect(layout.details.left(), y, w, smallMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      smallMetrics.elidedText(saleOwedLine(sale), Qt::ElideRight, w));
  }

  // Invoice number with its tag: side by side where both fit, else the tag below.
  const QSize tag = InvoiceViewIndicator::tagSize(sale.invoiceViewed);
  painter->setFont(smallFont);
  painter->setPen(colors.onSurfaceVariant);
  const int numberAdvance = smallMetrics.horizontalAdvance(sale.invoiceNumber);
  // Side by side needs room for the number, 6 px and the tag in the invoice rect. Otherwise the
  // number sits above the centre and the tag below it, and the tag is left out when even it alone
  // is too wide.
  const bool sideBySide = numberAdvance + 6 + tag.width() <= layout.invoice.width();
  const int centre = layout.invoice.center().y();
  const QRect numberRect(
      layout.invoice.left(), sideBySide ? layout.invoice.top() : centre - smallMetrics.height() - 1,
      layout.invoice.width(), sideBySide ? layout.invoice.height() : smallMetrics.height());
  // Cut from the left when it must be: the tail ("…0123") tells sales apart, the prefix
  // ("LOCAL-000…") is the same on every row.
  painter->drawText(numberRect, Qt::AlignLeft | Qt::AlignVCenter,
                    smallMetrics.elidedText(sale.invoiceNumber, Qt::ElideLeft, numberRect.width()));
  const qreal tagProgress = index.data(SalesListModel::TagProgressRole).toReal();
  if (sideBySide) {
    InvoiceViewIndicator::paintTag(*painter, layout.invoice.left() + numberAdvance + 6, centre,
                                   sale.invoiceViewed, tagProgress);
  } else if (layout.invoice.width() >= tag.width()) {
    InvoiceViewIndicator::paintTag(*painter, layout.invoice.left(), centre + 2 + tag.height() / 2,
                                   sale.invoiceViewed, tagProgress);
  }

  // Status pill.
  const QColor pillColor = owes ? SalesLook::amber() : SalesLook::green();
  QColor pillFill = pillColor;
  pillFill.setAlphaF(0.12f);
  painter->setPen(Qt::NoPen);
  painter->setBrush(pillFill);
  const QRectF pill = QRectF(layout.pill);
  painter->drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
  painter->setFont(pillFont());
  painter->setPen(pillColor);
  // The status is elided to the pill's width less 8 px, which cuts it when the slot shrank the
  // pill.
  painter->drawText(
      layout.pill, Qt::AlignCenter,
      QFontMetrics(pillFont()).elidedText(layout.status, Qt::ElideRight, layout.pill.width() - 8));

  // Total, right-aligned.
  painter->setFont(Theme::font(14, QFont::ExtraBold));
  painter->setPen(colors.onSurface);
  const QFontMetrics totalMetrics(painter->font());
  // The total is elided from the left, so the end of the amount stays visible.
  painter->drawText(
      layout.total, Qt::AlignRight | Qt::AlignVCenter,
      totalMetrics.elidedText(money(sale.total), Qt::ElideLeft, layout.total.width()));

  painter->setFont(buttonFont());
  // Only the button under the pointer in the hovered row is drawn hovered, using the state that
  // editorEvent keeps.
  const bool hoveredRow = _hoverRow == index;
  for (const PaintedButton& button : layout.buttons) {
    paintButton(*painter, button, hoveredRow && _hoverKey == button.key);
  }
  painter->restore();
}

// A mouse move only tracks hover and never consumes the event. A left press or release on a
// painted button returns true, so the view stops handling it, but only the release emits
// actionRequested.
bool SaleRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
  const auto* sales = qobject_cast<const SalesListModel*>(model);
  if (!sales || !index.isValid()) return false;
  if (event->type() != QEvent::MouseMove && event->type() != QEvent::MouseButtonRelease &&
      event->type() != QEvent::MouseButtonPress) {
    return false;
  }
  const auto* mouse = static_cast<QMouseEvent*>(event);
  const RowLayout layout = layoutRow(option.rect, sales->sale(index.row()), _followUps);
  // Hit testing reruns layoutRow on this row's rect, so it follows the same wide or narrow layout
  // as paint.
  const PaintedButton* hit = buttonAt(layout.buttons, mouse->position().toPoint());
  const QString key = hit ? hit->key : QString();
  if (event->type() == QEvent::MouseMove) {
    if (_hoverRow != index || _hoverKey != key) {
      _hoverRow = index;
      _hoverKey = key;
      // A hover change repaints the whole viewport, so both the old and the new hovered row
      // redraw.
      if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
        view->viewport()->update();
      }
    }
    return false;
  }
  if (!hit || mouse->button() != Qt::LeftButton) return false;
  if (event->type() == QEvent::MouseButtonRelease) emit actionRequested(index.row(), key);
  return true;
}

// Over a painted button the tip is that button's tooltip text, such as "Open invoice PDF" for the
// icon-only PDF button; elsewhere the default item tooltip applies.
bool SaleRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
  const auto* sales = qobject_cast<const SalesListModel*>(index.model());
  if (sales && event->type() == QEvent::ToolTip) {
    const RowLayout layout = layoutRow(option.rect, sales->sale(index.row()), _followUps);
    if (const PaintedButton* hit = buttonAt(layout.buttons, event->pos())) {
      QToolTip::showText(event->globalPos(), hit->tooltip, view);
      return true;
    }
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// View.

SalesListView::SalesListView(SaleRowDelegate* delegate, QWidget* parent)
    : PaintedCardListView(delegate, parent), _delegate(delegate) {
  // The viewport does not fill its own background, so the cards are drawn over whatever lies
  // behind the list.
  viewport()->setAutoFillBackground(false);
}

// Crossing the breakpoint flips the delegate's narrow flag and schedules a relayout, because
// sizeHint changes the row height with it; resizes on the same side of the breakpoint change
// nothing here.
void SalesListView::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  const bool narrow = viewport()->width() <= SaleRowDelegate::kBreakpoint;
  if (narrow != _delegate->narrow()) {
    _delegate->setNarrow(narrow);
    scheduleDelayedItemsLayout();
  }
}

// Card.

RecentSalesCard::RecentSalesCard(StockStore* store, int count, int listHeight,
                                 std::shared_ptr<const Clock> clock, QWidget* parent)
    : QFrame(parent), _store(store), _count(count) {
  setObjectName(QStringLiteral("recentSalesCard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);

  auto* heading = new QLabel(QStringLiteral("Sales history"), this);
  heading->setObjectName(QStringLiteral("salesHistoryHeading"));
  heading->setFont(Theme::font(18, QFont::Bold));
  column->addWidget(heading);
  auto* line =
      new QLabel(QStringLiteral("Completed purchases, invoices, and customer returns."), this);
  line->setObjectName(QStringLiteral("salesHistoryLine"));
  line->setWordWrap(true);
  QPalette grey = line->palette();
  grey.setColor(QPalette::WindowText, Theme::colors().onSurfaceVariant);
  line->setPalette(grey);
  column->addWidget(line);
  column->addSpacing(10);

  _model = new SalesListModel(this);
  _delegate = new SaleRowDelegate(std::move(clock), this);
  _list = new SalesListView(_delegate, this);
  _list->setObjectName(QStringLiteral("salesList"));
  _list->setAccessibleName(QStringLiteral("Sales history"));
  _list->setModel(_model);
  _list->setFixedHeight(listHeight);
  column->addWidget(_list);

  _empty = new QLabel(QStringLiteral("No completed sales yet."), this);
  _empty->setObjectName(QStringLiteral("noSalesYet"));
  _empty->setAccessibleName(_empty->text());
  _empty->setPalette(grey);
  _empty->setAlignment(Qt::AlignCenter);
  _empty->setMinimumHeight(80);
  // The list and the empty label take turns, and refresh shows exactly one of them.
  column->addWidget(_empty);

  connect(_delegate, &SaleRowDelegate::actionRequested, this, &RecentSalesCard::runAction);
  connect(_list, &QAbstractItemView::activated, this, &RecentSalesCard::showActionMenu);
  // Each store change resyncs the list, and refresh below fills it once at the start.
  if (store) connect(store, &StockStore::changed, this, &RecentSalesCard::refresh);
  refresh();
}

void RecentSalesCard::setListHeight(int height) { _list->setFixedHeight(height); }

void RecentSalesCard::refresh() {
  if (!_store) return;
  // Return and payment buttons appear only when the store can manage; the PDF button stays either
  // way.
  _delegate->setFollowUps(_store->canManage());
  _model->sync(_store->sales, _count);
  const bool empty = _model->rowCount() == 0;
  _list->setVisible(!empty);
  _empty->setVisible(empty);
}

void RecentSalesCard::runAction(int row, const QString& action) {
  // Ignores a row index past the current rows.
  if (row < 0 || row >= _model->rowCount()) return;
  // A copy: the dialogs outlive this call, and the model's rows may change meanwhile.
  const SaleRecord sale = _model->sale(row);
  runActionFor(sale, action);
}

// A PDF needs only a store. Payment and return are refused here too when the store can't manage,
// whatever asked for them, and an unknown action does nothing.
void RecentSalesCard::runActionFor(const SaleRecord& sale, const QString& action) {
  if (!_store) return;
  if (action == QLatin1String("pdf")) {
    _printSale(this, _store, sale);
    return;
  }
  if (!_store->canManage()) return;
  if (action == QLatin1String("payment")) {
    showCreditPaymentDialog(this, _store, sale);
  } else if (action == QLatin1String("return")) {
    showSaleReturnDialog(this, _store, sale);
  }
}

// Activating a row offers the same actions as its painted buttons, taken from the same layout and
// in the same order; a row without buttons opens no menu.
void RecentSalesCard::showActionMenu(const QModelIndex& index) {
  if (!index.isValid()) return;
  const SaleRecord sale = _model->sale(index.row());
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("saleActionsMenu"));
  menu.setAccessibleName(QStringLiteral("Sale actions"));
  const QRect rect = _list->visualRect(index);
  const SaleRowDelegate::RowLayout layout =
      SaleRowDelegate::layoutRow(rect, sale, _delegate->followUps());
  for (const PaintedButton& button : layout.buttons) {
    QAction* action = menu.addAction(actionLabel(button.key));
    action->setData(button.key);
  }
  if (menu.isEmpty()) return;
  // menu.exec runs a nested event loop, so the card may be destroyed before it returns; the guard
  // checks for that before acting, and the copied sale stays valid either way.
  QPointer<RecentSalesCard> self(this);
  QAction* chosen = menu.exec(_list->viewport()->mapToGlobal(rect.center()));
  if (self && chosen) runActionFor(sale, chosen->data().toString());
}

}  // namespace qb
