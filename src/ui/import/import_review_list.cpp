/*
 * Shows an import review as a column of cards that the user includes, excludes or opens for
 * editing. ImportReviewModel wraps an ImportReview and turns each change it reports into
 * dataChanged for the affected rows, plus reviewChanged. ImportCardDelegate reads the model's
 * roles to paint each card and turns clicks into toggleRequested or editRequested.
 * ImportReviewList relays those signals and adds Space, Enter and F2 for the current card. Neither
 * the delegate nor the list changes the review: a listener must handle the requests and call the
 * model's setters, which then repaint the touched cards.
 */
#include "ui/import/import_review_list.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "models/coercion.h"
#include "ui/common/icons.h"
#include "ui/common/theme.h"

namespace qb {

namespace {

// Border colour for cards whose row has issues; it is used only when the card is not drawn as
// focused.
const QColor kAmber(0xE0, 0x9B, 0x1A);
// Fill for excluded cards, used in place of the theme's surface colour.
const QColor kExcludedFill(0xEE, 0xF0, 0xF3);
const QColor kNoteColor(0x8A, 0x5A, 0x00);

// Returns the row's review_note, trimmed, or an empty string when the member is not present; the
// delegate adds a note line only for a non-empty result.
QString noteOf(const Json& row) {
  const Json& note = detail::member(row, "review_note");
  return detail::present(note) ? detail::textForm(note).trimmed() : QString();
}

}  // namespace

ImportReviewModel::ImportReviewModel(QObject* parent) : QAbstractListModel(parent) {}

// Replaces the whole review inside a model reset, so views drop every cached row; reviewChanged
// follows endResetModel, so its listeners already see the new row count.
void ImportReviewModel::setReview(ImportReview review) {
  beginResetModel();
  _review = std::move(review);
  endResetModel();
  emit reviewChanged();
}

// Repaints only rows first through last, inclusive, and only when the change reports any;
// reviewChanged is emitted in every case, even when no row's data changed.
void ImportReviewModel::_changed(ImportReview::Change change) {
  if (change.any()) {
    emit dataChanged(index(static_cast<int>(change.first)), index(static_cast<int>(change.last)));
  }
  emit reviewChanged();
}

void ImportReviewModel::setIncluded(std::size_t row, bool include) {
  _changed(_review.setIncluded(row, include));
}

void ImportReviewModel::setAllIncluded(bool include) { _changed(_review.setAllIncluded(include)); }

void ImportReviewModel::replaceRow(std::size_t row, Json value) {
  _changed(_review.replaceRow(row, std::move(value)));
}

// The list is flat: a valid parent has no children, so only the root reports the review's size.
int ImportReviewModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(_review.size());
}

QVariant ImportReviewModel::data(const QModelIndex& index, int role) const {
  // Rejects invalid indexes and rows past the end before the row is read, so a stale index from a
  // view gets an empty QVariant.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto row = static_cast<std::size_t>(index.row());
  const Json& value = _review.row(row);
  switch (role) {
    case Qt::DisplayRole:
      return importRowTitle(value);
    case Qt::AccessibleTextRole:
      return QStringLiteral("Include ") + importRowName(value, row);
    // Gives the standard check role the same inclusion state that IncludedRole gives the painter.
    case Qt::CheckStateRole:
      return _review.included(row) ? Qt::Checked : Qt::Unchecked;
    case FiguresRole:
      return importRowFigures(value);
    case StatusRole:
      return importRowStatus(value);
    case NoteRole:
      return noteOf(value);
    case IssuesRole:
      return _review.issues(row).join(QStringLiteral(" · "));
    case HasIssuesRole:
      return _review.hasIssues(row);
    case IncludedRole:
      return _review.included(row);
    case NameRole:
      return importRowName(value, row);
    default:
      return {};
  }
}

ImportCardDelegate::ImportCardDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Takes half the gap off the top, half plus one off the bottom and one pixel off the right. With
// kGap 8 and an item whose rows run 0 to 129, the card runs from row 4 to 124; editorEvent ignores
// clicks in the strip between cards.
QRect ImportCardDelegate::cardRect(const QRect& item) {
  return item.adjusted(0, kGap / 2, -1, -kGap / 2 - 1);
}

// A 36-pixel square 8 pixels in from the card's left edge, centred vertically; paint insets it by
// 8 on each side to draw a 20-pixel box, and the text column starts 10 pixels after this square.
QRect ImportCardDelegate::checkRect(const QRect& item) {
  const QRect card = cardRect(item);
  return {card.left() + 8, card.center().y() - 18, 36, 36};
}

// A 40-pixel square whose left edge is 52 pixels in from the card's right edge, centred
// vertically; the click test and the tooltip use the same square that paint draws.
QRect ImportCardDelegate::pencilRect(const QRect& item) {
  const QRect card = cardRect(item);
  return {card.right() - 52, card.center().y() - 20, 40, 40};
}

QSize ImportCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // A list in one column stretches every item to the viewport's width; a wider hint would
  // push the cards under the scroll bar.
  return {1, kCardHeight + kGap};
}

void ImportCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const ThemeColors& colors = Theme::colors();
  const bool included = index.data(ImportReviewModel::IncludedRole).toBool();
  const bool hasIssues = index.data(ImportReviewModel::HasIssuesRole).toBool();
  const bool enabled = option.state & QStyle::State_Enabled;

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRectF card = QRectF(cardRect(option.rect)).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath outline;
  outline.addRoundedRect(card, 14, 14);
  painter->fillPath(outline, included ? colors.surface : kExcludedFill);
  // Also requires the view itself to have focus, so the current card of an unfocused list gets no
  // focus border. The focus border takes precedence over the issues border, which takes precedence
  // over the plain one.
  const bool focused =
      (option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus();
  if (focused) {
    painter->setPen(QPen(colors.primary, 2));
  } else if (hasIssues) {
    painter->setPen(QPen(kAmber, 2));
  } else {
    painter->setPen(QPen(colors.outlineVariant, 1));
  }
  painter->drawPath(outline);

  // The check box.
  const QRectF box = QRectF(checkRect(option.rect)).adjusted(8, 8, -8, -8);
  // Included boxes are filled with the primary colour, or with the outline colour when the view is
  // disabled; excluded boxes are only outlined.
  QColor boxColor = enabled ? colors.primary : colors.outline;
  if (included) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(boxColor);
    painter->drawRoundedRect(box, 4, 4);
    Icons::paint(*painter, box.adjusted(1, 1, -1, -1), QStringLiteral("check"), colors.onPrimary);
  } else {
    painter->setPen(QPen(colors.outline, 2));
    painter->setBrush(colors.surface);
    painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
  }

  // The pencil.
  const QRect pencil = pencilRect(option.rect);
  painter->setPen(Qt::NoPen);
  painter->setBrush(colors.secondaryContainer);
  painter->drawEllipse(pencil);
  Icons::paint(*painter, QRectF(pencil).adjusted(10, 10, -10, -10), QStringLiteral("edit"),
               enabled ? colors.onSecondaryContainer : colors.outline);

  // The texts, elided to one line each, as a block centred in the card.
  const int left = checkRect(option.rect).right() + 10;
  const int right = pencil.left() - 12;
  const int width = std::max(0, right - left);
  const QString note = index.data(ImportReviewModel::NoteRole).toString();
  const QString issues = index.data(ImportReviewModel::IssuesRole).toString();
  struct Line {
    QString text;
    QFont font;
    QColor color;
    int height;
  };
  std::vector<Line> lines{
      {index.data(Qt::DisplayRole).toString(), Theme::font(15, QFont::Bold), colors.onSurface, 22},
      {index.data(ImportReviewModel::FiguresRole).toString(), Theme::font(13),
       colors.onSurfaceVariant, 19},
      {index.data(ImportReviewModel::StatusRole).toString(), Theme::font(13),
       colors.onSurfaceVariant, 19},
  };
  // The note and issues lines are added only when non-empty, so a card has three to five lines.
  if (!note.isEmpty()) lines.push_back({note, Theme::font(12, QFont::Medium), kNoteColor, 18});
  if (!issues.isEmpty()) lines.push_back({issues, Theme::font(12, QFont::Bold), colors.error, 18});
  int total = 0;
  for (const Line& line : lines) total += line.height;
  // Centres the block: the three fixed lines take 22 + 19 + 19 = 60 pixels, so the title starts 30
  // pixels above the card's centre; with both optional lines the block is 96 pixels tall.
  int y = static_cast<int>(card.center().y()) - total / 2;
  for (const Line& line : lines) {
    painter->setFont(line.font);
    painter->setPen(line.color);
    // Each line is cut to the column width with an ellipsis, so long text never runs under the
    // pencil.
    const QString shown = QFontMetrics(line.font).elidedText(line.text, Qt::ElideRight, width);
    painter->drawText(QRect(left, y, width, line.height), Qt::AlignLeft | Qt::AlignVCenter, shown);
    y += line.height;
  }
  painter->restore();
}

// Acts only on a left-button release inside the card; presses, other buttons and the gap between
// cards go back to the view. A release on the pencil asks for editing, and anywhere else on the
// card asks for a toggle. Returning true keeps the view from also handling the release.
bool ImportCardDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const QPoint at = mouse->position().toPoint();
  if (!cardRect(option.rect).contains(at)) return false;
  if (pencilRect(option.rect).contains(at)) {
    emit editRequested(index.row());
  } else {
    emit toggleRequested(index.row());
  }
  return true;
}

// Shows "Edit {name}" while the pointer rests on the pencil; tooltips anywhere else fall back to
// the standard delegate behaviour.
bool ImportCardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() == QEvent::ToolTip && pencilRect(option.rect).contains(event->pos())) {
    QToolTip::showText(event->globalPos(),
                       QStringLiteral("Edit ") + index.data(ImportReviewModel::NameRole).toString(),
                       view);
    return true;
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

ImportReviewList::ImportReviewList(QWidget* parent)
    : QListView(parent), _delegate(new ImportCardDelegate(this)) {
  setObjectName(QStringLiteral("reviewList"));
  setAccessibleName(QStringLiteral("Items to import"));
  // The delegate is parented to the list, so it lives as long as the list does.
  setItemDelegate(_delegate);
  // Every card has the same height, so the view never measures 10,000 of them.
  setUniformItemSizes(true);
  // No selection is kept, but the current index still moves with the keyboard, and keyPressEvent
  // acts on it.
  setSelectionMode(QAbstractItemView::NoSelection);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setResizeMode(QListView::Adjust);
  setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  // The delegate's signals are relayed as the list's own, so users of the list never need to reach
  // the delegate.
  connect(_delegate, &ImportCardDelegate::toggleRequested, this,
          &ImportReviewList::toggleRequested);
  connect(_delegate, &ImportCardDelegate::editRequested, this, &ImportReviewList::editRequested);
}

// Space and Return/Enter/F2 act on the current card only when one exists, and are then consumed.
// Every other key, and these keys when there is no current card, get QListView's normal handling,
// such as arrow navigation.
void ImportReviewList::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  if (current.isValid()) {
    switch (event->key()) {
      case Qt::Key_Space:
        emit toggleRequested(current.row());
        event->accept();
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_F2:
        emit editRequested(current.row());
        event->accept();
        return;
      default:
        break;
    }
  }
  QListView::keyPressEvent(event);
}

}  // namespace qb
