/*
 * A list model holding copies of the open estimates, and a delegate that paints each one as a card
 * and turns clicks on its painted buttons into actions. Every geometry comes from layoutCard,
 * given the item rectangle: paint, editorEvent and helpEvent each call it, so the hit areas match
 * the drawing. The row height depends only on the width: sizeHint uses the width given through
 * setRowWidth, and layoutCard reads the one-line or two-line choice back from rowHeight. Hover
 * state lives in the delegate and is shared by all rows. A `_converting` flag blocks a second
 * conversion while one is being asked for or saved.
 */
#include "ui/selling/estimate_card.h"

#include "ui/selling/order_confirmation.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>

#include "api/errors.h"
#include "models/formatting.h"
#include "store/stock_store.h"
#include "ui/common/icons.h"
#include "ui/common/notice.h"
#include "ui/common/theme.h"
#include "ui/selling/estimate_conversion_dialog.h"

namespace qb {

namespace {

constexpr int kPad = 16;
constexpr int kIcon = 44;
constexpr int kButton = 36;
constexpr int kTotalSlot = 110;
constexpr int kCompactConvert = 132;
constexpr int kDetailsMin = 220;

QFont titleFont() { return Theme::font(14, QFont::Bold); }
QFont smallFont() { return Theme::font(12); }
QFont buttonFont() { return Theme::font(13, QFont::DemiBold); }
QFont totalFont() { return Theme::font(16, QFont::ExtraBold); }

QString convertLabel() { return QStringLiteral("Convert to sale"); }

int controlsWidth() {
  const int convert = paintedButtonWidth(QFontMetrics(buttonFont()), convertLabel());
  // The full row of controls: print (36), gap 6, edit (36), gap 12, the 110 px total, gap 12, then
  // the convert button. That is 212 px plus the convert width.
  return kButton + 6 + kButton + 12 + kTotalSlot + 12 + convert;
}

// Controls 3 to 6 placed right to left ending at `right`, centred on `middle`.
void placeControls(EstimateCard::CardLayout& layout, int right, int middle, int convertWidth,
                   int totalWidth) {
  // Each control's left edge is taken from the one to its right. Buttons and the total are centred
  // vertically on `middle`, at heights of 36 and 40.
  const QRect convert(right - convertWidth, middle - 18, convertWidth, 36);
  const QRect total(convert.left() - 12 - totalWidth, middle - 20, totalWidth, 40);
  const QRect edit(total.left() - 12 - kButton, middle - kButton / 2, kButton, kButton);
  const QRect print(edit.left() - 6 - kButton, middle - kButton / 2, kButton, kButton);
  layout.total = total;
  layout.buttons = {
      {QStringLiteral("print"),
       print,
       QStringLiteral("print"),
       {},
       QStringLiteral("Print estimate"),
       PaintedButton::Icon},
      {QStringLiteral("edit"),
       edit,
       QStringLiteral("edit"),
       {},
       QStringLiteral("Open estimate in Purchase"),
       PaintedButton::Icon},
      {QStringLiteral("convert"), convert, QStringLiteral("shopping_cart_checkout"), convertLabel(),
       convertLabel(), PaintedButton::Filled},
  };
}

// Draws `text` in at most `maxLines` lines of `rect`, the last cut with an ellipsis.
void drawLines(QPainter& painter, const QRect& rect, const QString& text, int maxLines) {
  const QFontMetrics metrics(painter.font());
  // QTextLayout breaks the text at the rect width. The loop stops early once the text runs out, so
  // short titles use fewer lines.
  QTextLayout layout(text, painter.font());
  layout.beginLayout();
  int y = rect.top();
  for (int line = 0; line < maxLines; ++line) {
    QTextLine textLine = layout.createLine();
    if (!textLine.isValid()) break;
    textLine.setLineWidth(rect.width());
    const QString part = text.mid(textLine.textStart(), textLine.textLength());
    const bool last = line == maxLines - 1;
    const QString shown =
        last ? metrics.elidedText(text.mid(textLine.textStart()), Qt::ElideRight, rect.width())
             : part.trimmed();
    painter.drawText(QRect(rect.left(), y, rect.width(), metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, shown);
    y += metrics.height();
  }
  layout.endLayout();
}

int titleLines(const QString& text, int width) {
  const QFontMetrics metrics(titleFont());
  // This is an estimate from the text width alone: anything wider than one line counts as two, and
  // drawLines cuts off whatever does not fit.
  return metrics.horizontalAdvance(text) > width ? 2 : 1;
}

}  // namespace

// Model.

void EstimateListModel::sync(const std::vector<Estimate>& estimates) {
  // The list counts as the same only when it has the same length and the same backendId and number
  // at each position. Any insert, removal or reorder resets the whole model.
  bool sameList = estimates.size() == _rows.size();
  for (std::size_t i = 0; sameList && i < _rows.size(); ++i) {
    sameList =
        _rows[i].backendId == estimates[i].backendId && _rows[i].number == estimates[i].number;
  }
  if (!sameList) {
    beginResetModel();
    _rows = estimates;
    endResetModel();
    return;
  }
  int first = -1;
  int last = -1;
  for (std::size_t i = 0; i < _rows.size(); ++i) {
    if (_rows[i] == estimates[i]) continue;
    _rows[i] = estimates[i];
    if (first < 0) first = int(i);
    last = int(i);
  }
  // One signal covers the span from the first to the last changed row, unchanged rows between them
  // included.
  if (first >= 0) emit dataChanged(index(first), index(last));
}

int EstimateListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(_rows.size());
}

QVariant EstimateListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(_rows.size())) return {};
  const Estimate& row = _rows[std::size_t(index.row())];
  if (role == Qt::DisplayRole) return row.number;
  if (role == Qt::AccessibleTextRole) {
    return QStringLiteral("%1, %2, %3").arg(row.number, row.customerName, money(row.total));
  }
  return {};
}

// Card.

EstimateCard::EstimateCard(StockStore* store, std::shared_ptr<const Clock> clock, QObject* parent)
    : QStyledItemDelegate(parent),
      _store(store),
      _clock(clock ? std::move(clock) : systemClock()) {}

int EstimateCard::rowHeight(int width) {
  const bool oneLine =
      width >= kBreakpoint && width - 2 * kPad - kIcon - 12 - 12 - controlsWidth() >= kDetailsMin;
  // One line is 84 px and two are 136 px, plus the 12 px gap, so rows are 96 or 148 px tall.
  return (oneLine ? 84 : 84 + 52) + kGap;
}

EstimateCard::CardLayout EstimateCard::layoutCard(const QRect& rect) {
  CardLayout layout;
  // The card leaves out the gap at the bottom and one pixel on the right.
  layout.card = QRect(rect.left(), rect.top(), rect.width() - 1, rowHeight(rect.width()) - kGap);
  const QRect inner = layout.card.adjusted(kPad, 0, -kPad, 0);
  const QRect first(inner.left(), inner.top(), inner.width(), 84);
  layout.icon = QRect(first.left(), first.center().y() - kIcon / 2, kIcon, kIcon);
  const int left = layout.icon.right() + 1 + 12;
  const int convertWidth = paintedButtonWidth(QFontMetrics(buttonFont()), convertLabel());
  if (rect.width() >= kBreakpoint) {
    // The one-line choice is read back from the height rowHeight gave, so layout and size hint
    // always agree.
    const bool oneLine = layout.card.height() == 84;
    if (oneLine) {
      placeControls(layout, first.right() + 1, first.center().y(), convertWidth, kTotalSlot);
      // The details end 12 px before the print button, the leftmost control.
      layout.details = QRect(left, first.top() + 12, layout.buttons[0].rect.left() - 12 - left,
                             first.height() - 24);
    } else {
      layout.details = QRect(left, first.top() + 12, first.right() + 1 - left, first.height() - 24);
      // The controls stay right-aligned on a 52 px second band, centred 26 px below the first
      // band.
      placeControls(layout, inner.right() + 1, first.bottom() + 26, convertWidth, kTotalSlot);
    }
    return layout;
  }
  layout.details = QRect(left, first.top() + 12, first.right() + 1 - left, first.height() - 24);
  const int middle = first.bottom() + 26;
  // Below the breakpoint, print and edit sit at the left and a 132 px convert button at the right.
  // The total takes the space between them.
  const QRect convert(inner.right() + 1 - kCompactConvert, middle - 18, kCompactConvert, 36);
  const QRect print(inner.left(), middle - kButton / 2, kButton, kButton);
  const QRect edit(print.right() + 1 + 6, middle - kButton / 2, kButton, kButton);
  layout.total =
      QRect(edit.right() + 1 + 12, middle - 20, convert.left() - 12 - (edit.right() + 1 + 12), 40);
  layout.buttons = {
      {QStringLiteral("print"),
       print,
       QStringLiteral("print"),
       {},
       QStringLiteral("Print estimate"),
       PaintedButton::Icon},
      {QStringLiteral("edit"),
       edit,
       QStringLiteral("edit"),
       {},
       QStringLiteral("Open estimate in Purchase"),
       PaintedButton::Icon},
      {QStringLiteral("convert"), convert, QStringLiteral("shopping_cart_checkout"), convertLabel(),
       convertLabel(), PaintedButton::Filled},
  };
  return layout;
}

QSize EstimateCard::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // The option's rectangle is ignored; every row gets the width given through setRowWidth.
  return {_width, rowHeight(_width)};
}

void EstimateCard::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
  const auto* model = qobject_cast<const EstimateListModel*>(index.model());
  // Any other model paints nothing.
  if (!model) return;
  const Estimate& estimate = model->estimate(index.row());
  const CardLayout layout = layoutCard(option.rect);
  const ThemeColors& colors = Theme::colors();
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const bool focused = option.state & QStyle::State_HasFocus;
  painter->setPen(QPen(focused ? colors.primary : SalesLook::border(), focused ? 1.5 : 1));
  painter->setBrush(colors.surface);
  // The half-pixel inset keeps a 1 px outline on whole pixels; the corners have a 14 px radius.
  painter->drawRoundedRect(QRectF(layout.card).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);

  QColor pale = SalesLook::indigo();
  pale.setAlphaF(0.10f);
  painter->setPen(Qt::NoPen);
  painter->setBrush(pale);
  painter->drawEllipse(layout.icon);
  // The 11 px inset draws a 22 px glyph inside the 44 px circle.
  Icons::paint(*painter, QRectF(layout.icon).adjusted(11, 11, -11, -11),
               QStringLiteral("description"), SalesLook::indigo());

  const QString title = estimate.number + QStringLiteral(" • ") + estimate.customerName;
  const int lines = titleLines(title, layout.details.width());
  const QFontMetrics titleMetrics(titleFont());
  const QFontMetrics smallMetrics(smallFont());
  // The title and the smaller line are measured together so the block can be centred vertically in
  // the details area.
  const int height = lines * titleMetrics.height() + 4 + smallMetrics.height();
  int y = layout.details.center().y() - height / 2;
  painter->setFont(titleFont());
  painter->setPen(colors.onSurface);
  drawLines(*painter,
            QRect(layout.details.left(), y, layout.details.width(), lines * titleMetrics.height()),
            title, 2);
  y += lines * titleMetrics.height() + 4;
  painter->setFont(smallFont());
  painter->setPen(colors.onSurfaceVariant);
  const QString created = QStringLiteral("%1 products • Created %2")
                              .arg(estimate.lines.size())
                              .arg(timeAgo(estimate.createdAt, _clock->nowUtc()));
  painter->drawText(QRect(layout.details.left(), y, layout.details.width(), smallMetrics.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    smallMetrics.elidedText(created, Qt::ElideRight, layout.details.width()));

  painter->setFont(totalFont());
  painter->setPen(colors.onSurface);
  painter->drawText(layout.total, Qt::AlignRight | Qt::AlignVCenter,
                    QFontMetrics(totalFont())
                        .elidedText(money(estimate.total), Qt::ElideLeft, layout.total.width()));
  painter->setFont(buttonFont());
  for (const PaintedButton& button : layout.buttons) {
    // A button shows hover only when both its row and its key match the stored hover.
    paintButton(*painter, button, _hoverRow == index && _hoverKey == button.key);
  }
  painter->restore();
}

bool EstimateCard::editorEvent(QEvent* event, QAbstractItemModel* model,
                               const QStyleOptionViewItem& option, const QModelIndex& index) {
  const auto* estimates = qobject_cast<const EstimateListModel*>(model);
  if (!estimates || !index.isValid()) return false;
  // Only mouse moves, presses and releases are handled; every other event goes back to the view.
  if (event->type() != QEvent::MouseMove && event->type() != QEvent::MouseButtonRelease &&
      event->type() != QEvent::MouseButtonPress) {
    return false;
  }
  const auto* mouse = static_cast<QMouseEvent*>(event);
  const CardLayout layout = layoutCard(option.rect);
  const PaintedButton* hit = buttonAt(layout.buttons, mouse->position().toPoint());
  const QString key = hit ? hit->key : QString();
  auto* view =
      const_cast<QAbstractItemView*>(qobject_cast<const QAbstractItemView*>(option.widget));
  if (event->type() == QEvent::MouseMove) {
    // The whole viewport repaints, so the card losing hover clears as well as the one gaining it.
    if (_hoverRow != index || _hoverKey != key) {
      _hoverRow = index;
      _hoverKey = key;
      if (view) view->viewport()->update();
    }
    // Moves are never consumed, so the view keeps its own mouse handling.
    return false;
  }
  // A left press or release on a button is consumed, but the action runs only on the release.
  if (!hit || mouse->button() != Qt::LeftButton) return false;
  if (event->type() == QEvent::MouseButtonRelease) {
    runAction(view, estimates->estimate(index.row()), key);
  }
  return true;
}

bool EstimateCard::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                             const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() == QEvent::ToolTip) {
    const CardLayout layout = layoutCard(option.rect);
    // Buttons get their own tooltip; anywhere else the default delegate handling applies.
    if (const PaintedButton* hit = buttonAt(layout.buttons, event->pos())) {
      QToolTip::showText(event->globalPos(), hit->tooltip, view);
      return true;
    }
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void EstimateCard::runAction(QWidget* context, const Estimate& estimate, const QString& action) {
  if (!_store) return;
  if (action == QLatin1String("print")) {
    _printEstimate(context, _store, estimate);
  } else if (action == QLatin1String("edit")) {
    _store->beginEstimateEdit(estimate);
  } else if (action == QLatin1String("convert")) {
    // The returned task is not awaited here, so runAction returns before the conversion finishes.
    convertToSale(context, estimate);
  }
}

QCoro::Task<void> EstimateCard::convertToSale(QWidget* context, Estimate estimate) {
  QPointer<QWidget> screen(context);
  QPointer<StockStore> store = _store;
  // A second request while one is running, or while the store is saving a sale, is ignored.
  if (!store || _converting || store->savingSale) co_return;
  QPointer<EstimateCard> self(this);
  _converting = true;
  // The destructor clears the flag on every co_return path, success, cancel or error. It goes
  // through a QPointer in case the delegate is gone by then.
  struct Release {
    QPointer<EstimateCard> card;
    ~Release() {
      if (card) card->_converting = false;
    }
  } release{self};
  QCoro::Task<std::optional<Json>> asking = showEstimateConversionConfirmation(context, estimate);
  std::optional<Json> payments = co_await std::move(asking);
  // No payments means the confirmation was dismissed, so nothing is converted.
  if (!payments || !screen || !store) co_return;
  QString message;
  try {
    QCoro::Task<bool> converting = store->convertEstimateLive(estimate, std::move(*payments));
    const bool converted = co_await std::move(converting);
    // A false result from the store is reported as a stock shortfall rather than an error.
    message = converted ? QStringLiteral("Estimate converted. Stock has been deducted.")
                        : QStringLiteral("Some products no longer have enough stock.");
  } catch (const std::exception& error) {
    // Store errors become the notice text, so this coroutine does not throw.
    message = errorText(error);
  }
  if (screen) Notice::show(screen, message);
}

}  // namespace qb
