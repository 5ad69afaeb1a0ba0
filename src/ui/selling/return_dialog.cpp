/*
 * Builds and runs the dialog that accepts returned units of a stored sale. showSaleReturnDialog
 * first fetches the sale's items from the store. It keeps, through openLines, only those with
 * units left and opens a SaleReturnDialog built from them; a sale with none left gets a notice
 * instead. In the dialog each line's minus and plus buttons go through change, which clamps that
 * product's count in _chosen. updateControls then redraws the counts, button states and accept
 * label from that map. accept sends the non-zero counts to the store, and _busy keeps every
 * control locked while it waits.
 */
#include "ui/selling/return_dialog.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <algorithm>

#include "api/errors.h"
#include "models/coercion.h"
#include "models/display_text.h"
#include "store/stock_store.h"
#include "ui/common/delete_soon.h"
#include "ui/common/icons.h"
#include "ui/common/mini_button.h"
#include "ui/common/notice.h"
#include "ui/common/theme.h"
#include "ui/selling/sales_dialog_keys.h"

namespace qb {

namespace {

// Below this width a line row stacks its text over its stepper instead of putting them side by
// side: a 380 px row stacks, a 390 px row does not.
constexpr int kStepperBreakpoint = 390;

// The text of a line beside its stepper, or above it (right-aligned) when narrow.
class ReturnLineRow : public QWidget {
 public:
  ReturnLineRow(QWidget* text, QWidget* stepper, QWidget* parent) : QWidget(parent) {
    _layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    _layout->setContentsMargins(0, 10, 0, 10);
    _layout->setSpacing(8);
    _layout->addWidget(text, 1);
    _layout->addWidget(stepper, 0, Qt::AlignRight | Qt::AlignVCenter);
  }

 protected:
  // The direction follows this row's own width, so each row switches as the dialog is resized; it
  // is set only when it differs from the current one.
  void resizeEvent(QResizeEvent* event) override {
    const auto direction =
        width() < kStepperBreakpoint ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (_layout->direction() != direction) _layout->setDirection(direction);
    QWidget::resizeEvent(event);
  }

 private:
  QBoxLayout* _layout;
};

// The accept button's label: with 3 units chosen it reads "Accept 3 returned"; with none it asks
// for a selection, and updateControls disables the button.
QString acceptText(int total) {
  return total > 0 ? QStringLiteral("Accept %1 returned").arg(total)
                   : QStringLiteral("Select items");
}

}  // namespace

// Reads id, name, quantity and returned quantity through the coercion helpers; an absent name
// becomes an empty string. A line is kept only while returned is below quantity, so 5 sold with 5
// returned is dropped, while 5 sold with 2 returned stays with 3 available.
std::vector<SaleReturnDialog::Line> SaleReturnDialog::openLines(const std::vector<Json>& items) {
  std::vector<Line> lines;
  for (const Json& item : items) {
    Line line;
    line.productId = detail::toInt32(detail::member(item, "product_id"));
    const Json& name = detail::member(item, "product_name");
    line.name = detail::present(name) ? plainName(detail::textForm(name)) : QString();
    line.quantity = detail::toInt32(detail::member(item, "quantity"));
    line.returned = detail::toInt32(detail::member(item, "returned_quantity"));
    if (line.returned < line.quantity) lines.push_back(std::move(line));
  }
  return lines;
}

SaleReturnDialog::SaleReturnDialog(StockStore* store, SaleRecord sale, std::vector<Line> lines,
                                   QWidget* screen)
    : ProductFormDialog(QStringLiteral("Accept returned items")),
      _store(store),
      _sale(std::move(sale)),
      _lines(std::move(lines)),
      _screen(screen) {
  setObjectName(QStringLiteral("saleReturnDialog"));
  setLeadingIcon(QStringLiteral("assignment_return"));
  // Every line starts at 0 chosen, so totalChosen begins at 0 and the accept button starts
  // disabled.
  for (const Line& line : _lines) _chosen[line.productId] = 0;

  auto* body = new QWidget;
  auto* centre = new QHBoxLayout(body);
  centre->setContentsMargins(0, 0, 0, 0);
  auto* panel = new QWidget(body);
  panel->setMaximumWidth(520);
  // The panel grows 105 px per line plus 45, capped at 430: one line gives 150, three give 360,
  // and four or more stop at 430 with the scroll area taking the rest.
  panel->setFixedHeight(std::min(int(_lines.size()) * 105 + 45, 430));
  centre->addWidget(panel);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);

  auto* heading =
      new QLabel(_sale.invoiceNumber + QStringLiteral(" • ") + _sale.customerName, panel);
  heading->setObjectName(QStringLiteral("returnSaleLine"));
  heading->setTextFormat(Qt::PlainText);
  heading->setWordWrap(true);
  QPalette grey = heading->palette();
  grey.setColor(QPalette::WindowText, Theme::colors().onSurfaceVariant);
  heading->setPalette(grey);
  column->addWidget(heading);

  auto* scroll = new QScrollArea(panel);
  scroll->setObjectName(QStringLiteral("returnLines"));
  scroll->setAccessibleName(QStringLiteral("Items to return"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 4, 0);
  rows->setSpacing(0);
  for (std::size_t i = 0; i < _lines.size(); ++i) {
    const Line& line = _lines[i];
    // Dividers go only between lines, so none precedes the first.
    if (i > 0) {
      auto* divider = new QFrame(list);
      divider->setFrameShape(QFrame::HLine);
      divider->setStyleSheet(QStringLiteral("color: #E3E8EF;"));
      rows->addWidget(divider);
    }
    auto* text = new QWidget;
    auto* textColumn = new QVBoxLayout(text);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(2);
    auto* name = new QLabel(line.name, text);
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    name->setFont(Theme::font(14, QFont::Bold));
    textColumn->addWidget(name);
    auto* available = new QLabel(
        QStringLiteral("%1 of %2 available to return").arg(line.available()).arg(line.quantity),
        text);
    available->setObjectName(QStringLiteral("returnAvailable-%1").arg(line.productId));
    available->setPalette(grey);
    textColumn->addWidget(available);

    auto* stepper = new QWidget;
    auto* stepRow = new QHBoxLayout(stepper);
    stepRow->setContentsMargins(0, 0, 0, 0);
    stepRow->setSpacing(4);
    // The product id is captured by value so each pair of buttons changes only its own line's
    // count.
    const int id = line.productId;
    auto* minus = new MiniButton(
        QStringLiteral("remove"), QStringLiteral("Decrease return quantity"),
        [this, id] { change(id, -1); }, stepper);
    minus->setObjectName(QStringLiteral("returnDecrease-%1").arg(id));
    minus->setToolTip(QStringLiteral("Decrease return quantity"));
    auto* count = new QLabel(QStringLiteral("0"), stepper);
    count->setObjectName(QStringLiteral("returnCount-%1").arg(id));
    count->setAccessibleName(QStringLiteral("Units to return of %1").arg(line.name));
    count->setAlignment(Qt::AlignCenter);
    count->setMinimumWidth(28);
    count->setFont(Theme::font(14, QFont::Bold));
    auto* plus = new MiniButton(
        QStringLiteral("add"), QStringLiteral("Increase return quantity"),
        [this, id] { change(id, 1); }, stepper);
    plus->setObjectName(QStringLiteral("returnIncrease-%1").arg(id));
    plus->setToolTip(QStringLiteral("Increase return quantity"));
    stepRow->addWidget(minus);
    stepRow->addWidget(count);
    stepRow->addWidget(plus);
    // Keyed by product id; updateControls and the tab order below fetch each line's stepper with
    // at(), so every line must have an entry here.
    _steppers[id] = {minus, plus, count};

    rows->addWidget(new ReturnLineRow(text, stepper, list));
  }
  rows->addStretch(1);
  scroll->setWidget(list);
  column->addWidget(scroll, 1);
  setBody(body);

  _cancel = addButton(QStringLiteral("Cancel"), ButtonVariant::Outlined);
  _cancel->setObjectName(QStringLiteral("returnCancel"));
  connect(_cancel, &QPushButton::clicked, this, [this] { dismiss(); });
  _accept = addButton(acceptText(0), ButtonVariant::Filled);
  _accept->setObjectName(QStringLiteral("returnAccept"));
  _accept->setIcon(Icons::icon(QStringLiteral("assignment_return"), Theme::colors().onPrimary, 18));
  connect(_accept, &QPushButton::clicked, this, [this] { accept(); });
  // Tab order runs through each line's minus then plus, in line order, before Cancel and Accept.
  std::vector<QWidget*> steppers;
  for (const Line& line : _lines) {
    steppers.push_back(_steppers.at(line.productId).minus);
    steppers.push_back(_steppers.at(line.productId).plus);
  }
  installDialogKeys(this, _cancel, _accept, steppers);
  // Sets the starting state: every count 0, every minus disabled, and accept disabled with its
  // "Select items" label.
  updateControls();
}

// Uses find rather than operator[], so asking about an unknown id returns 0 without adding it to
// the map.
int SaleReturnDialog::chosen(int productId) const {
  auto it = _chosen.find(productId);
  return it == _chosen.end() ? 0 : it->second;
}

int SaleReturnDialog::totalChosen() const {
  int total = 0;
  for (const auto& [id, count] : _chosen) total += count;
  return total;
}

// Ignored while a return is being sent. The count is clamped to 0..available of the matching line:
// with 2 available a third plus leaves 2, and a minus at 0 leaves 0. An id matching no line
// changes nothing.
void SaleReturnDialog::change(int productId, int step) {
  if (_busy) return;
  for (const Line& line : _lines) {
    if (line.productId != productId) continue;
    _chosen[productId] = std::clamp(chosen(productId) + step, 0, line.available());
  }
  updateControls();
}

void SaleReturnDialog::updateControls() {
  for (const Line& line : _lines) {
    const Stepper& stepper = _steppers.at(line.productId);
    const int count = chosen(line.productId);
    stepper.count->setText(QString::number(count));
    stepper.minus->setEnabled(!_busy && count > 0);
    stepper.plus->setEnabled(!_busy && count < line.available());
  }
  const int total = totalChosen();
  _accept->setText(acceptText(total));
  _accept->setAccessibleName(_accept->text());
  _accept->setEnabled(total > 0 && !_busy);
  _cancel->setEnabled(!_busy);
}

QCoro::Task<void> SaleReturnDialog::accept() {
  // Does nothing while busy, with nothing chosen, or once the store is gone.
  if (_busy || totalChosen() == 0 || !_store) co_return;
  // The dialog and screen may be destroyed while the coroutine waits, so after the await only
  // these guards and the local total are used.
  QPointer<SaleReturnDialog> self(this);
  QPointer<QWidget> screen = _screen;
  _busy = true;
  updateControls();
  // Taken after locking the controls, so it is the count named in the success notice.
  const int total = totalChosen();
  Json lines = Json::array();
  for (const Line& line : _lines) {
    const int count = chosen(line.productId);
    // Only lines with a count above zero are sent, each as a product_id and quantity object.
    if (count > 0) lines.push_back(Json{{"product_id", line.productId}, {"quantity", count}});
  }
  try {
    QCoro::Task<void> returning = _store->returnSaleItems(_sale, std::move(lines));
    co_await std::move(returning);
  } catch (const std::exception& error) {
    const QString message = errorText(error);
    if (self && !self->isFinished()) {
      self->_busy = false;
      self->updateControls();
    }
    if (screen) Notice::show(screen, message);
    co_return;
  }
  // On success the dialog is dismissed if not already finished; the notice goes to the screen
  // widget, which outlives the dialog.
  if (self && !self->isFinished()) self->dismiss();
  if (screen)
    Notice::show(screen, QStringLiteral("%1 returned units added back to stock.").arg(total));
}

QCoro::Task<void> showSaleReturnDialog(QWidget* context, StockStore* store, SaleRecord sale) {
  QPointer<QWidget> screen(context);
  QPointer<StockStore> owner(store);
  // Context and store are checked before loading and again after the await, as either may be
  // deleted meanwhile.
  if (!screen || !owner) co_return;
  std::vector<Json> items;
  try {
    QCoro::Task<std::vector<Json>> loading = owner->returnableSaleItems(sale);
    items = co_await std::move(loading);
  } catch (const std::exception& error) {
    if (screen) Notice::show(screen, errorText(error));
    co_return;
  }
  if (!screen || !owner) co_return;
  std::vector<SaleReturnDialog::Line> lines = SaleReturnDialog::openLines(items);
  if (lines.empty()) {
    Notice::show(screen, QStringLiteral("Every item in this sale was returned."));
    co_return;
  }
  // The builder captures the sale, lines and guards by value, so building the dialog does not
  // depend on this coroutine's locals.
  DialogBuilder build = [owner, sale, lines, screen]() -> ProductFormDialog* {
    return new SaleReturnDialog(owner, sale, lines, screen);
  };
  QCoro::Task<std::any> shown = showAppFormDialogValue(screen, std::move(build), false);
  co_await std::move(shown);
}

}  // namespace qb
