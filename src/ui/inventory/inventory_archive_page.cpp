/*
 * Runs the full-screen archive and restore screen. The page loads either the active or the
 * archived product list from the store's client, filters it in memory by search text and category,
 * and lets the user tick rows and archive or restore them in one confirmed batch. ArchiveRow
 * paints each row with its own check box, text lines and action button; ArchiveListInput turns
 * clicks and Space into a tick or a single-item change. All state lives on the page, and render()
 * pushes it to every widget. The coroutines load, switchView and changeItems are started through
 * small wrappers.
 */
#include "ui/inventory/inventory_archive_page.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <set>

#include "api/errors.h"
#include "models/formatting.h"
#include "store/stock_store.h"
#include "ui/common/delete_soon.h"
#include "ui/common/icons.h"
#include "ui/common/product_form_dialog.h"
#include "ui/common/theme.h"
#include "ui/inventory/form_field.h"
#include "ui/inventory/full_screen_page.h"
#include "ui/inventory/product_list_model.h"

namespace qb {

namespace {

// Caps the content column's width; the stretches around it keep it centred on wide windows.
constexpr int kMaxContentWidth = 1000;
// Always the first combo entry, so index 0 means no category filter.
const QString kAllCategories = QStringLiteral("All categories");

QString nounFor(qsizetype count) {
  // Only exactly 1 is singular: 0 and 2 both give "items".
  return count == 1 ? QStringLiteral("item") : QStringLiteral("items");
}

QLabel* colouredLine(const QColor& color, const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  // Created hidden; render shows each label only while its message is set.
  label->hide();
  return label;
}

QPushButton* segment(const QString& text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  button->setAccessibleName(text);
  button->setCheckable(true);
  button->setCursor(Qt::PointingHandCursor);
  const ThemeColors& c = Theme::colors();
  // Square, outlined, checkable buttons placed side by side look like one segmented control. A
  // click flips the check state itself, and render then sets both tabs from _archived, so the
  // check always follows the shown view.
  button->setStyleSheet(
      QStringLiteral(
          "QPushButton { border: 1px solid %1; border-radius: 0; padding: 0 18px; color: %2; }"
          "QPushButton:checked { background: %3; color: %4; }"
          "QPushButton:focus { border: 2px solid %5; }")
          .arg(c.outline.name(), c.onSurface.name(), c.secondaryContainer.name(),
               c.onSecondaryContainer.name(), c.primary.name()));
  return button;
}

// The confirmation before a change: true when the user confirmed.
QCoro::Task<bool> confirmChange(QWidget* context, bool restoring, QStringList names) {
  const QString verb = restoring ? QStringLiteral("Restore") : QStringLiteral("Archive");
  // The dialog is built on demand by showAppFormDialog from this builder; the title reads, for
  // example, "Archive 3 items?".
  DialogBuilder build = [verb, restoring, names]() -> ProductFormDialog* {
    auto* dialog = new ProductFormDialog(
        QStringLiteral("%1 %2 %3?").arg(verb).arg(names.size()).arg(nounFor(names.size())));
    dialog->setObjectName(QStringLiteral("archiveConfirmDialog"));
    dialog->setLeadingIcon(restoring ? QStringLiteral("unarchive") : QStringLiteral("archive"));
    auto* body = new QWidget;
    body->setMaximumWidth(440);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* text = new QLabel(
        restoring ? QStringLiteral("These items will return to active inventory with their saved "
                                   "stock quantities and prices.")
                  : QStringLiteral("These items will leave active inventory and cannot be added "
                                   "to new sales. Stock quantities, past sales and reports are "
                                   "kept. You can restore the items later."));
    text->setObjectName(QStringLiteral("confirmText"));
    text->setWordWrap(true);
    column->addWidget(text);
    column->addSpacing(6);
    // Lists at most five names: with 8 names the dialog shows five bullet lines and then "…and 3
    // more".
    for (qsizetype i = 0; i < std::min<qsizetype>(5, names.size()); ++i) {
      auto* line = new QLabel(QStringLiteral("• ") + names[i]);
      line->setObjectName(QStringLiteral("confirmName"));
      line->setTextFormat(Qt::PlainText);
      line->setWordWrap(true);
      column->addWidget(line);
    }
    if (names.size() > 5) {
      auto* more = new QLabel(QStringLiteral("…and %1 more").arg(names.size() - 5));
      more->setObjectName(QStringLiteral("confirmMore"));
      column->addWidget(more);
    }
    QPushButton* cancel = dialog->addButton(QStringLiteral("Cancel"), ButtonVariant::Outlined);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* confirm = dialog->addButton(QStringLiteral("%1 items").arg(verb));
    confirm->setObjectName(QStringLiteral("confirmButton"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->dismiss(); });
    QObject::connect(confirm, &QPushButton::clicked, dialog,
                     [dialog] { dialog->finishWith(true); });
    dialog->setBody(body);
    // The Confirm button receives focus once the dialog has opened.
    focusWhenOpened(confirm);
    return dialog;
  };
  auto shown = showAppFormDialog<bool>(context, std::move(build));
  const std::optional<bool> answer = co_await std::move(shown);
  // An empty answer, as when the dialog ends without finishWith, counts as not confirmed.
  co_return answer.value_or(false);
}

}  // namespace

// ArchiveRow

QRect ArchiveRow::buttonRect(const QRect& row) {
  // A 40×40 square 12 pixels in from the right edge, centred vertically. For a row at the origin
  // that is 400 wide and 72 high it is x 348, y 16; painting, tooltips and clicks all use this one
  // rectangle.
  return {row.right() - 12 - 40 + 1, row.top() + (row.height() - 40) / 2, 40, 40};
}

QString ArchiveRow::stockLine(const Product& product) {
  const QString stock = product.countPending
                            ? QStringLiteral("Stock count pending")
                            : QStringLiteral("%1 units").arg(product.stockQuantity);
  return stock + QStringLiteral(" · ") + money(product.sellingPrice);
}

QSize ArchiveRow::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), kHeight};
}

void ArchiveRow::paint(QPainter* painter, const QStyleOptionViewItem& option,
                       const QModelIndex& index) const {
  const Product product = index.data(ProductListModel::ProductRole).value<Product>();
  // The tick comes from the model's check role, which the page backs with its selected-ID set.
  const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
  const ThemeColors& colors = Theme::colors();
  const QRect row = option.rect;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // Hover states arrive only because the list has mouse tracking on.
  if (option.state & QStyle::State_MouseOver) {
    QColor hover = colors.primary;
    hover.setAlphaF(0.04f);
    painter->fillRect(row, hover);
  }
  if (option.state & QStyle::State_HasFocus) {
    painter->setPen(QPen(colors.primary, 2));
    painter->drawRect(QRectF(row).adjusted(1, 1, -1, -2));
  }
  // The check box, drawn as the theme draws one.
  const QRectF box(row.left() + 16, row.center().y() - 9, 18, 18);
  painter->setPen(QPen(checked ? colors.primary : colors.onSurfaceVariant, 2));
  painter->setBrush(checked ? colors.primary : Qt::transparent);
  painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
  if (checked) {
    Icons::paint(*painter, box.adjusted(1, 1, -1, -1), QStringLiteral("check"), colors.onPrimary);
  }

  const QRect button = buttonRect(row);
  const int textLeft = static_cast<int>(box.right()) + 18;
  // The text runs from 18 pixels right of the box to 12 pixels left of the button; on very narrow
  // rows it clamps to 0 instead of going negative.
  const int textWidth = std::max(0, button.left() - 12 - textLeft);
  const QFont titleFont = Theme::font(15, QFont::DemiBold);
  const QFont lineFont = Theme::font(13);
  painter->setFont(titleFont);
  painter->setPen(colors.onSurface);
  // Three lines at fixed offsets from the row's top (10, 31 and 49), each elided on the right to
  // the text width.
  painter->drawText(QRect(textLeft, row.top() + 10, textWidth, 20),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(titleFont).elidedText(product.name, Qt::ElideRight, textWidth));
  painter->setFont(lineFont);
  painter->setPen(colors.onSurfaceVariant);
  const QFontMetrics lineMetrics(lineFont);
  painter->drawText(
      QRect(textLeft, row.top() + 31, textWidth, 17), Qt::AlignLeft | Qt::AlignVCenter,
      lineMetrics.elidedText(QStringLiteral("%1 · %2").arg(product.category, product.sku),
                             Qt::ElideRight, textWidth));
  painter->drawText(QRect(textLeft, row.top() + 49, textWidth, 17),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    lineMetrics.elidedText(stockLine(product), Qt::ElideRight, textWidth));
  // A 9-pixel inset draws a 22-pixel icon in the 40-pixel button; it shows unarchive in the
  // archived view and archive otherwise.
  Icons::paint(*painter, QRectF(button).adjusted(9, 9, -9, -9),
               _archived ? QStringLiteral("unarchive") : QStringLiteral("archive"),
               colors.onSurfaceVariant);
  // A one-pixel divider on the row's bottom line.
  painter->fillRect(QRect(row.left(), row.bottom(), row.width(), 1), colors.outlineVariant);
  painter->restore();
}

bool ArchiveRow::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                           const QStyleOptionViewItem& option, const QModelIndex& index) {
  // The tooltip appears only over the action button, naming the verb and the row's display text;
  // anywhere else any open tooltip is hidden and the default handling runs.
  if (event->type() == QEvent::ToolTip && buttonRect(option.rect).contains(event->pos())) {
    const QString verb = _archived ? QStringLiteral("Restore") : QStringLiteral("Archive");
    QToolTip::showText(event->globalPos(),
                       QStringLiteral("%1 %2").arg(verb, index.data(Qt::DisplayRole).toString()),
                       view);
    return true;
  }
  QToolTip::hideText();
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// InventoryArchivePage

namespace {

// Clicks and Space on the archive list: the row's button changes that product alone, the
// rest of the row (or Space) ticks it.
class ArchiveListInput : public QObject {
 public:
  ArchiveListInput(QListView* list, std::function<void(const QModelIndex&, bool)> act)
      : QObject(list), _list(list), _act(std::move(act)) {
    // Mouse events arrive at the viewport and key events at the list itself, so both need the
    // filter.
    list->viewport()->installEventFilter(this);
    list->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == _list->viewport() && event->type() == QEvent::MouseButtonRelease) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPoint at = mouse->position().toPoint();
      const QModelIndex index = _list->indexAt(at);
      if (index.isValid() && mouse->button() == Qt::LeftButton) {
        // Acts on release of the left button; the flag says whether the point lies inside that
        // row's action button.
        _act(index, ArchiveRow::buttonRect(_list->visualRect(index)).contains(at));
      }
    }
    if (watched == _list && event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      // Space is consumed so the view's own Space handling does not also run; it always ticks,
      // never triggers the button.
      if (key->key() == Qt::Key_Space && _list->currentIndex().isValid()) {
        _act(_list->currentIndex(), false);
        return true;
      }
    }
    // Clicks are not consumed, so the view still moves its current index and focus as usual.
    return false;
  }

 private:
  QListView* _list;
  std::function<void(const QModelIndex&, bool)> _act;
};

}  // namespace

InventoryArchivePage::InventoryArchivePage(StockStore* store, QWidget* parent)
    : QWidget(parent), _store(store) {
  setObjectName(QStringLiteral("inventoryArchivePage"));
  setAccessibleName(QStringLiteral("Archive / restore"));
  const ThemeColors& colors = Theme::colors();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* bar = new FullScreenBar(QStringLiteral("Archive / restore"), this);
  _back = bar->backButton();
  _refresh = new QToolButton(bar);
  _refresh->setObjectName(QStringLiteral("refreshButton"));
  _refresh->setToolTip(QStringLiteral("Refresh items"));
  _refresh->setAccessibleName(QStringLiteral("Refresh items"));
  _refresh->setIcon(Icons::icon(QStringLiteral("refresh"), colors.onSurface, 24));
  _refresh->setIconSize(QSize(24, 24));
  _refresh->setFixedSize(40, 40);
  _refresh->setAutoRaise(true);
  _refresh->setCursor(Qt::PointingHandCursor);
  bar->addTrailing(_refresh);
  outer->addWidget(bar);

  auto* centre = new QHBoxLayout;
  centre->setContentsMargins(24, 16, 24, 16);
  auto* content = new QWidget(this);
  content->setMaximumWidth(kMaxContentWidth);
  centre->addStretch(0);
  centre->addWidget(content, 1);
  centre->addStretch(0);
  outer->addLayout(centre, 1);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  auto* intro = new QLabel(
      QStringLiteral("Keep your inventory current without losing its history."), content);
  intro->setWordWrap(true);
  column->addWidget(intro);

  auto* tabs = new QHBoxLayout;
  tabs->setSpacing(0);
  _activeTab = segment(QStringLiteral("Active inventory"), "activeTab", content);
  _archivedTab = segment(QStringLiteral("Archived"), "archivedTab", content);
  tabs->addWidget(_activeTab);
  tabs->addWidget(_archivedTab);
  tabs->addStretch(1);
  column->addLayout(tabs);

  auto* filters = new QHBoxLayout;
  filters->setSpacing(12);
  _search = new QLineEdit(content);
  _search->setObjectName(QStringLiteral("archiveSearch"));
  _search->setAccessibleName(QStringLiteral("Search items"));
  _search->setPlaceholderText(QStringLiteral("Search items"));
  _search->setClearButtonEnabled(true);
  _search->addAction(Icons::icon(QStringLiteral("search"), colors.onSurfaceVariant, 20),
                     QLineEdit::LeadingPosition);
  filters->addWidget(_search, 1);
  auto* categoryColumn = new QVBoxLayout;
  categoryColumn->setSpacing(2);
  auto* categoryLabel = new QLabel(QStringLiteral("Category"), content);
  categoryLabel->setFont(Theme::font(12));
  _category = new QComboBox(content);
  _category->setObjectName(QStringLiteral("archiveCategory"));
  _category->setAccessibleName(QStringLiteral("Category"));
  _category->setMinimumWidth(220);
  _category->setStyleSheet(QStringLiteral("QComboBox::drop-down { border: none; width: 28px; }"));
  categoryLabel->setBuddy(_category);
  categoryColumn->addWidget(categoryLabel);
  categoryColumn->addWidget(_category);
  filters->addLayout(categoryColumn);
  filters->setAlignment(_search, Qt::AlignBottom);
  column->addLayout(filters);

  auto* selection = new QHBoxLayout;
  selection->setSpacing(8);
  _selectShown = new QPushButton(content);
  _selectShown->setObjectName(QStringLiteral("selectShownButton"));
  _selectCategory = new QPushButton(QStringLiteral("Select entire category"), content);
  _selectCategory->setObjectName(QStringLiteral("selectCategoryButton"));
  _selectCategory->setAccessibleName(_selectCategory->text());
  _clear = new QPushButton(QStringLiteral("Clear selection"), content);
  _clear->setObjectName(QStringLiteral("clearSelectionButton"));
  _clear->setAccessibleName(_clear->text());
  for (QPushButton* button : {_selectShown, _selectCategory, _clear}) {
    Theme::setButtonVariant(button, ButtonVariant::Text);
    button->setCursor(Qt::PointingHandCursor);
    selection->addWidget(button);
  }
  selection->addStretch(1);
  column->addLayout(selection);

  _infoLabel = colouredLine(colors.primary, "archiveInfo", content);
  _errorLabel = colouredLine(colors.error, "archiveError", content);
  column->addWidget(_infoLabel);
  column->addWidget(_errorLabel);
  _progress = new QProgressBar(content);
  _progress->setObjectName(QStringLiteral("archiveProgress"));
  _progress->setRange(0, 0);
  _progress->setAccessibleName(QStringLiteral("Loading items"));
  column->addWidget(_progress);

  auto* listCard = new QFrame(content);
  listCard->setObjectName(QStringLiteral("archiveListCard"));
  listCard->setStyleSheet(QStringLiteral("QFrame#archiveListCard { background: %1; border: 1px "
                                         "solid %2; border-radius: 14px; }")
                              .arg(colors.surface.name(), colors.outlineVariant.name()));
  auto* listColumn = new QVBoxLayout(listCard);
  listColumn->setContentsMargins(1, 6, 1, 6);
  _model = new ProductListModel(this);
  // The model reads ticks through a pointer to _selectedSet, so every change to the set has to be
  // followed by checksChanged to repaint the rows.
  _model->setCheckedIds(&_selectedSet);
  _row = new ArchiveRow(this);
  _list = new QListView(listCard);
  _list->setObjectName(QStringLiteral("archiveList"));
  _list->setAccessibleName(QStringLiteral("Items"));
  _list->setItemDelegate(_row);
  _list->setModel(_model);
  _list->setUniformItemSizes(true);
  _list->setFrameShape(QFrame::NoFrame);
  _list->setMouseTracking(true);
  // Ticks live in _selected and _selectedSet, not in the view's selection, which stays off.
  _list->setSelectionMode(QAbstractItemView::NoSelection);
  _list->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
  // A transparent list and viewport let the card's rounded background show through.
  _list->viewport()->setAutoFillBackground(false);
  listColumn->addWidget(_list);
  _empty = new QLabel(listCard);
  _empty->setObjectName(QStringLiteral("archiveEmpty"));
  _empty->setAlignment(Qt::AlignCenter);
  QPalette muted = _empty->palette();
  muted.setColor(QPalette::WindowText, colors.onSurfaceVariant);
  _empty->setPalette(muted);
  listColumn->addWidget(_empty, 1);
  column->addWidget(listCard, 1);

  _apply = new QPushButton(content);
  _apply->setObjectName(QStringLiteral("applyButton"));
  _apply->setCursor(Qt::PointingHandCursor);
  _apply->setIconSize(QSize(18, 18));
  Theme::setButtonVariant(_apply, ButtonVariant::Filled);
  column->addWidget(_apply);

  new ArchiveListInput(_list, [this](const QModelIndex& index, bool onButton) {
    // Rows ignore input while a change is saving.
    if (_saving) return;
    const QString id = index.data(ProductListModel::IdRole).toString();
    if (onButton) {
      // The row's own button changes just that product, apart from whatever is ticked.
      startChange({id});
    } else {
      toggle(id);
    }
  });
  connect(_back, &QToolButton::clicked, this, &InventoryArchivePage::leave);
  connect(_refresh, &QToolButton::clicked, this, [this] {
    if (!busy()) startLoad();
  });
  auto switchTo = [this](bool archived) {
    // When busy, or when the current tab is clicked again, render only resets the check state the
    // click flipped.
    if (busy() || archived == _archived) {
      render();
      return;
    }
    // The coroutine lambda captures nothing and takes its arguments by value, so they live in the
    // coroutine frame rather than in a lambda object that is gone once this call returns.
    auto run = [](QPointer<InventoryArchivePage> self, bool archived) -> QCoro::Task<void> {
      if (!self) co_return;
      auto switching = self->switchView(archived);
      co_await std::move(switching);
    };
    run(this, archived);
  };
  connect(_activeTab, &QPushButton::clicked, this, [switchTo] { switchTo(false); });
  connect(_archivedTab, &QPushButton::clicked, this, [switchTo] { switchTo(true); });
  connect(_search, &QLineEdit::textChanged, this, [this] {
    // Any edit to the search drops every tick before the list is filtered again.
    clearSelection();
    render();
  });
  connect(_category, &QComboBox::activated, this, [this](int index) {
    // While busy the combo is put back to the current filter instead of changing it.
    if (busy()) {
      render();
      return;
    }
    const QString chosen = _category->itemText(index);
    // Index 0 ("All categories") clears the filter.
    setFilter(index <= 0 ? std::nullopt : std::optional<QString>(chosen));
  });
  connect(_selectShown, &QPushButton::clicked, this, &InventoryArchivePage::selectShown);
  connect(_selectCategory, &QPushButton::clicked, this, &InventoryArchivePage::selectCategory);
  connect(_clear, &QPushButton::clicked, this, [this] {
    clearSelection();
    render();
  });
  // Applies the ticked IDs in the order they were ticked.
  connect(_apply, &QPushButton::clicked, this, [this] { startChange(_selected); });

  setTabOrder(_back, _refresh);
  setTabOrder(_refresh, _activeTab);
  setTabOrder(_activeTab, _archivedTab);
  setTabOrder(_archivedTab, _search);
  setTabOrder(_search, _category);
  setTabOrder(_category, _selectShown);
  setTabOrder(_selectShown, _selectCategory);
  setTabOrder(_selectCategory, _clear);
  setTabOrder(_clear, _list);
  setTabOrder(_list, _apply);

  // Renders the empty state first; load then shows the progress bar and fetches.
  render();
  startLoad();
}

void InventoryArchivePage::startLoad() {
  auto run = [](QPointer<InventoryArchivePage> self) -> QCoro::Task<void> {
    if (!self) co_return;
    auto loading = self->load();
    co_await std::move(loading);
  };
  run(this);
}

void InventoryArchivePage::startChange(QList<QString> ids) {
  auto run = [](QPointer<InventoryArchivePage> self, QList<QString> ids) -> QCoro::Task<void> {
    if (!self) co_return;
    auto changing = self->changeItems(std::move(ids));
    co_await std::move(changing);
  };
  run(this, std::move(ids));
}

std::vector<Product> InventoryArchivePage::visible() const {
  // An empty search matches everything, because every string contains the empty string. Matching
  // is by name or SKU, ignoring case, while the category must match exactly.
  const QString needle = _search->text().trimmed().toLower();
  std::vector<Product> shown;
  for (const Product& product : _loaded) {
    if (_filter && product.category != *_filter) continue;
    if (!product.name.toLower().contains(needle) && !product.sku.toLower().contains(needle)) {
      continue;
    }
    shown.push_back(product);
  }
  return shown;
}

QString InventoryArchivePage::emptyText() const {
  // After a failure the error line carries the message, and the empty area only suggests
  // refreshing.
  if (_error) return QStringLiteral("Refresh to try again.");
  return _archived ? QStringLiteral("No archived items found.")
                   : QStringLiteral("No active items found.");
}

QCoro::Task<void> InventoryArchivePage::load() {
  QPointer<InventoryArchivePage> self(this);
  // Each load gets a number, and only the newest one applies its result. For example, if Refresh
  // starts load 4 and a tab switch starts load 5, load 4's answer is discarded.
  const int number = ++_loadCounter;
  _loading = true;
  _error.reset();
  // Ticks are dropped because the IDs may not exist in the list about to arrive.
  clearSelection();
  render();

  std::vector<Product> answer;
  std::optional<QString> failure;
  try {
    // Each failure is thrown so one catch turns all of them into text through errorText.
    if (!_store) throw StateError(QStringLiteral("The business is closed."));
    if (_store->user.role != QLatin1String("administrator")) {
      throw ApiException(QStringLiteral("Administrator access required."), 403);
    }
    if (!_store->canWriteOnline()) {
      // The store's own refusal of writes it cannot make now.
      throw ApiException(QStringLiteral("Internet and a valid sign-in are required to complete "
                                        "this action. Your draft is kept on this device."),
                         0);
    }
    // The list fetched depends on _archived at the moment of the call.
    auto fetching = _archived ? _store->client->archivedProducts() : _store->client->products();
    answer = co_await std::move(fetching);
  } catch (const std::exception& error) {
    failure = errorText(error);
  }
  // The page may be gone, or a newer load may have started, while the fetch was awaited.
  if (!self || number != _loadCounter) co_return;
  if (failure) {
    _loaded.clear();
    _error = failure;
  } else {
    _loaded = std::move(answer);
    // A category filter that matches nothing in the new list is dropped, so the view does not come
    // back empty.
    if (_filter && std::none_of(_loaded.begin(), _loaded.end(),
                                [this](const Product& p) { return p.category == *_filter; })) {
      _filter.reset();
    }
  }
  _loading = false;
  render();
}

QCoro::Task<void> InventoryArchivePage::switchView(bool archived) {
  // Sets the view, filter and search before loading, so the new load fetches the other list
  // unfiltered.
  if (archived == _archived) co_return;
  _archived = archived;
  _filter.reset();
  {
    // Signals are blocked so the search handler does not clear ticks and render halfway through
    // the switch; load renders afterwards.
    const QSignalBlocker quiet(_search);
    _search->clear();
  }
  _info.reset();
  auto loading = load();
  co_await std::move(loading);
}

QCoro::Task<void> InventoryArchivePage::changeItems(QList<QString> ids) {
  // Does nothing while a save runs, when no IDs are given or without a store.
  if (_saving || ids.isEmpty() || !_store) co_return;
  QPointer<InventoryArchivePage> self(this);
  // The direction is fixed before the dialog is awaited, so the change matches the view the user
  // confirmed in.
  const bool restoring = _archived;
  const QSet<QString> set(ids.begin(), ids.end());
  QStringList names;
  for (const Product& product : _loaded) {
    // Names follow the order of the loaded list; an ID missing from it adds no name, so the dialog
    // count can be lower than the number of IDs.
    if (set.contains(product.id)) names.append(product.name);
  }
  auto asking = confirmChange(this, restoring, names);
  const bool confirmed = co_await std::move(asking);
  // The page and store are checked again because both can change while the dialog is open.
  if (!self || !confirmed || !_store) co_return;

  _saving = true;
  _error.reset();
  _info.reset();
  render();
  try {
    // The second argument is true to archive and false to restore.
    auto changing = _store->setProductsArchived(set, !restoring);
    const int count = co_await std::move(changing);
    if (!self) co_return;
    const QString done = restoring ? QStringLiteral("restored") : QStringLiteral("archived");
    // For example, 3 changed gives "3 items archived."; 0 gives "These items were already
    // archived.".
    _info = count > 0 ? QStringLiteral("%1 %2 %3.").arg(count).arg(nounFor(count), done)
                      : QStringLiteral("These items were already %1.").arg(done);
    // load clears the error and the ticks but not _info, so the success message stays visible over
    // the reloaded list.
    auto loading = load();
    co_await std::move(loading);
  } catch (const std::exception& error) {
    if (!self) co_return;
    _error = errorText(error);
  }
  if (!self) co_return;
  // _saving is cleared only after the reload, so the list stays disabled until fresh rows are
  // shown.
  _saving = false;
  render();
}

void InventoryArchivePage::clearSelection() {
  // Returns early so an empty selection does not refresh the model.
  if (_selected.isEmpty()) return;
  _selected.clear();
  _selectedSet.clear();
  _model->checksChanged();
}

void InventoryArchivePage::toggle(const QString& id) {
  // Keeps the ordered list and the lookup set in step; the list preserves tick order for the apply
  // button.
  if (_selectedSet.contains(id)) {
    _selectedSet.remove(id);
    _selected.removeAll(id);
  } else {
    _selectedSet.insert(id);
    _selected.append(id);
  }
  _model->checksChanged();
  render();
}

void InventoryArchivePage::selectShown() {
  if (busy()) return;
  // Adds the shown rows to the existing ticks and skips those already ticked.
  for (const Product& product : visible()) {
    if (_selectedSet.contains(product.id)) continue;
    _selectedSet.insert(product.id);
    _selected.append(product.id);
  }
  _model->checksChanged();
  render();
}

void InventoryArchivePage::selectCategory() {
  if (busy() || !_filter) return;
  // Clearing the search triggers its handler, which drops the ticks and renders, so the new
  // category selection is built only after it.
  _search->clear();
  _selected.clear();
  _selectedSet.clear();
  // Ticks the whole category in the loaded list, not only the rows the search had shown.
  for (const Product& product : _loaded) {
    if (product.category != *_filter) continue;
    _selectedSet.insert(product.id);
    _selected.append(product.id);
  }
  _model->checksChanged();
  render();
}

void InventoryArchivePage::setFilter(std::optional<QString> category) {
  _filter = std::move(category);
  clearSelection();
  render();
}

void InventoryArchivePage::render() {
  const bool isBusy = busy();
  _refresh->setEnabled(!isBusy);
  _activeTab->setChecked(!_archived);
  _archivedTab->setChecked(_archived);
  // While busy only the tab of the current view stays enabled, so it keeps its look.
  _activeTab->setEnabled(!isBusy || !_archived);
  _archivedTab->setEnabled(!isBusy || _archived);
  _search->setEnabled(!isBusy);

  // std::set sorts the categories and removes duplicates.
  std::set<QString> categories;
  for (const Product& product : _loaded) categories.insert(product.category);
  QStringList entries{kAllCategories};
  for (const QString& name : categories) entries.append(name);
  QStringList shownEntries;
  for (int i = 0; i < _category->count(); ++i) shownEntries.append(_category->itemText(i));
  {
    const QSignalBlocker quiet(_category);
    // The items are rebuilt only when the category list changed; signals stay blocked so neither
    // the rebuild nor the index change reaches the handlers.
    if (shownEntries != entries) {
      _category->clear();
      _category->addItems(entries);
    }
    // findText returns -1 for a filter not in the list; the max turns that into 0, the "All
    // categories" entry.
    _category->setCurrentIndex(_filter ? std::max(0, _category->findText(*_filter)) : 0);
  }
  _category->setEnabled(!isBusy);

  const std::vector<Product> shown = visible();
  const QString selectShownText = QStringLiteral("Select shown (%1)").arg(shown.size());
  _selectShown->setText(selectShownText);
  _selectShown->setAccessibleName(selectShownText);
  _selectShown->setEnabled(!isBusy && !shown.empty());
  // "Select entire category" appears only while a category is chosen.
  _selectCategory->setVisible(_filter.has_value());
  _selectCategory->setEnabled(!isBusy);
  _clear->setEnabled(!isBusy && !_selected.isEmpty());

  _infoLabel->setText(_info.value_or(QString()));
  _infoLabel->setVisible(_info.has_value());
  _errorLabel->setText(_error.value_or(QString()));
  _errorLabel->setVisible(_error.has_value());
  _progress->setVisible(_loading);

  _row->setArchivedView(_archived);
  // While loading the model is emptied and the progress bar replaces both the list and the empty
  // message.
  _model->setProducts(_loading ? std::vector<Product>{} : shown);
  _list->setVisible(!_loading && !shown.empty());
  _list->viewport()->update();
  _empty->setText(emptyText());
  _empty->setVisible(!_loading && shown.empty());

  const QString verb = _archived ? QStringLiteral("Restore") : QStringLiteral("Archive");
  const QString applyText =
      _saving ? QStringLiteral("Saving…")
              : QStringLiteral("%1 selected (%2)").arg(verb).arg(_selected.size());
  _apply->setText(applyText);
  _apply->setAccessibleName(applyText);
  _apply->setIcon(Icons::icon(_archived ? QStringLiteral("unarchive") : QStringLiteral("archive"),
                              Theme::colors().onPrimary, 18));
  _apply->setEnabled(!isBusy && !_selected.isEmpty());
  // The list is disabled only while saving, not while loading.
  _list->setEnabled(!_saving);
}

void InventoryArchivePage::leave() {
  // Leaving is refused while a change is saving.
  if (_saving) return;
  emit closed();
  hide();
  // The page emits closed, hides, and is then handed to deleteSoon.
  deleteSoon(this);
}

void InventoryArchivePage::keyPressEvent(QKeyEvent* event) {
  // Escape leaves the page the same way the back button does.
  if (event->key() == Qt::Key_Escape) {
    leave();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace qb
