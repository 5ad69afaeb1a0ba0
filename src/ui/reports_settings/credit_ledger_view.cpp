/*
 * Shows the credit ledger: a summary line, a list of customers who owe, and, after one is
 * activated, that customer's open sales. LedgerRows holds ready-formatted text rows, and
 * LedgerRowDelegate paints each row as a card; both lists use this same pair. Each store change
 * calls _rebuild. It stops early when the store's signature is unchanged, and otherwise gets a
 * ledger from the service or builds one from local sales off the window's thread. A generation
 * counter drops results that arrive after a newer request. _apply installs the result and lists
 * the shown customer's sales again, finding that customer by name and phone.
 */
#include "ui/reports_settings/credit_ledger_view.h"

#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "api/errors.h"
#include "models/formatting.h"
#include "platform/off_thread.h"
#include "store/stock_store.h"
#include "ui/common/theme.h"
#include "ui/reports_settings/panel_card.h"

namespace qb {
namespace {

// Ledger amounts are held in minor units; 1250 shows as money(12.5).
QString amount(std::int64_t minor) { return money(static_cast<double>(minor) / 100); }

QString dayText(QDate date) { return displayDate(date); }

QString dueNote(std::optional<QDate> due, QDate today) {
  if (!due) return QStringLiteral("No due date");
  // A positive daysTo means the due date is behind today. A due date of today gives 0 and reads
  // "Due …". Lateness of 1 reads "1 day overdue", and 3 reads "3 days overdue".
  const qint64 late = due->daysTo(today);
  if (late > 0) {
    return QStringLiteral("%1 day%2 overdue").arg(late).arg(late == 1 ? "" : "s");
  }
  return QStringLiteral("Due ") + dayText(*due);
}

std::vector<LedgerRows::Row> customerRows(const CreditLedger& ledger, QDate today) {
  std::vector<LedgerRows::Row> rows;
  rows.reserve(ledger.entries.size());
  for (const LedgerEntry& entry : ledger.entries) {
    const auto count = entry.sales.size();
    // For example: "2 open sales • oldest due …". The due part appears only when some sale has a
    // due date.
    QString subtitle = QStringLiteral("%1 open sale%2").arg(count).arg(count == 1 ? "" : "s");
    if (entry.oldestDue) subtitle += QStringLiteral(" • oldest due ") + dayText(*entry.oldestDue);
    // The phone is added to the title so two customers with the same name can be told apart.
    const QString title = entry.phone.isEmpty()
                              ? entry.customer
                              : entry.customer + QStringLiteral(" • ") + entry.phone;
    // The amount and note turn red only when the oldest due date is already behind today.
    rows.push_back({title, subtitle, amount(entry.owed), dueNote(entry.oldestDue, today),
                    entry.daysOverdue > 0});
  }
  return rows;
}

}  // namespace

// Every call resets the model, so the list loses its current row and selection.
void LedgerRows::setRows(std::vector<Row> rows) {
  beginResetModel();
  _rows = std::move(rows);
  endResetModel();
}

int LedgerRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant LedgerRows::data(const QModelIndex& index, int role) const {
  // Rows outside the list give an empty QVariant.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& row = _rows[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
      return row.title;
    case SubtitleRole:
      return row.subtitle;
    case AmountRole:
      return row.amount;
    case NoteRole:
      return row.note;
    case WarningRole:
      return row.warning;
    case Qt::AccessibleTextRole:
      return row.title + QStringLiteral(", ") + row.amount + QStringLiteral(", ") + row.note;
    default:
      return {};
  }
}

QSize LedgerRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // Every row has the same fixed height, which matches setUniformItemSizes in the lists.
  return {option.rect.width() > 0 ? option.rect.width() : 320, kRowHeight};
}

void LedgerRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // Half-pixel insets keep a 1 px antialiased border sharp. The 3.5 px at top and bottom leaves a
  // 7 px gap between cards.
  const QRectF card = QRectF(option.rect).adjusted(0.5, 3.5, -0.5, -3.5);
  const bool selected = option.state & QStyle::State_Selected;
  const bool focused = option.state & QStyle::State_HasFocus;
  // A focused card gets a 2 px green border, others a 1 px grey one. Selection changes only the
  // fill.
  painter->setPen(
      QPen(focused ? QColor(0x19, 0xB4, 0x7A) : QColor(0xE4, 0xE9, 0xF0), focused ? 2 : 1));
  painter->setBrush(selected ? QColor(0xEA, 0xF8, 0xF2) : QColor(Qt::white));
  painter->drawRoundedRect(card, 12, 12);

  const QRect inner = card.toRect().adjusted(14, 8, -14, -8);
  const QFont titleFont = Theme::font(14, QFont::Bold);
  const QFont smallFont = Theme::font(12);
  const QFont amountFont = Theme::font(15, QFont::ExtraBold);
  const QString amountText = index.data(LedgerRows::AmountRole).toString();
  const QString note = index.data(LedgerRows::NoteRole).toString();
  // The right column is as wide as the wider of the amount and the note, so both align right in
  // one box.
  const int right = std::max(QFontMetrics(amountFont).horizontalAdvance(amountText),
                             QFontMetrics(smallFont).horizontalAdvance(note));
  // The left side gets the remaining width less 16 px. For example, with a 300 px inner box and a
  // right column of 100 px, the left side is 184 px.
  const QRect left = inner.adjusted(0, 0, -right - 16, 0);
  const QRect rightBox(inner.right() - right, inner.top(), right, inner.height());

  painter->setFont(titleFont);
  painter->setPen(QColor(0x14, 0x1B, 0x2D));
  painter->drawText(left, Qt::AlignLeft | Qt::AlignTop,
                    QFontMetrics(titleFont).elidedText(index.data(LedgerRows::TitleRole).toString(),
                                                       Qt::ElideRight, left.width()));
  painter->setFont(smallFont);
  painter->setPen(QColor(0x70, 0x80, 0x9A));
  painter->drawText(
      left, Qt::AlignLeft | Qt::AlignBottom,
      QFontMetrics(smallFont).elidedText(index.data(LedgerRows::SubtitleRole).toString(),
                                         Qt::ElideRight, left.width()));
  painter->setFont(amountFont);
  painter->setPen(QColor(0x14, 0x1B, 0x2D));
  painter->drawText(rightBox, Qt::AlignRight | Qt::AlignTop, amountText);
  painter->setFont(smallFont);
  painter->setPen(index.data(LedgerRows::WarningRole).toBool() ? QColor(0xC6, 0x28, 0x28)
                                                               : QColor(0x0D, 0x8F, 0x5F));
  painter->drawText(rightBox, Qt::AlignRight | Qt::AlignBottom, note);
  painter->restore();
}

CreditLedgerView::CreditLedgerView(StockStore* store, QWidget* parent)
    : QWidget(parent), _store(store) {
  setObjectName(QStringLiteral("creditLedger"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  _summary = makeLabel({}, 14, QFont::Bold, QColor(0x14, 0x1B, 0x2D), this);
  _summary->setObjectName(QStringLiteral("ledgerSummary"));
  column->addWidget(_summary);

  // The delegate is parented to its list, so the list owns it and deletes it.
  auto makeList = [this](const char* name, const QString& accessible, LedgerRows* rows) {
    auto* list = new QListView(this);
    list->setObjectName(QString::fromLatin1(name));
    list->setAccessibleName(accessible);
    list->setModel(rows);
    list->setItemDelegate(new LedgerRowDelegate(list));
    list->setFrameShape(QFrame::NoFrame);
    list->setUniformItemSizes(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->viewport()->setAutoFillBackground(false);
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    return list;
  };
  _customerRows = new LedgerRows(this);
  _saleRows = new LedgerRows(this);
  _customers = makeList("ledgerCustomers", QStringLiteral("Customers who owe"), _customerRows);
  column->addWidget(_customers, 3);
  _salesHeading = makeLabel({}, 14, QFont::Bold, QColor(0x14, 0x1B, 0x2D), this);
  _salesHeading->setObjectName(QStringLiteral("ledgerSalesHeading"));
  _salesHeading->hide();
  column->addWidget(_salesHeading);
  _sales = makeList("ledgerOpenSales", QStringLiteral("Open sales"), _saleRows);
  _sales->hide();
  column->addWidget(_sales, 2);

  // Activating a customer lists their sales first. Focus then moves only when there is a first
  // sale to select.
  connect(_customers, &QListView::activated, this, [this](const QModelIndex& index) {
    showCustomer(index.row());
    // The open sales appear below the customers, often past the bottom of the page: bring
    // them into view and give them the keyboard, so Enter goes on to take a payment.
    if (_sales->isHidden() || _saleRows->rowCount() == 0) return;
    _sales->setCurrentIndex(_saleRows->index(0, 0));
    _sales->setFocus(Qt::OtherFocusReason);
    // The walk goes up the ancestors to the nearest QScrollArea. Without one, nothing scrolls.
    for (QWidget* parent = parentWidget(); parent; parent = parent->parentWidget()) {
      if (auto* area = qobject_cast<QScrollArea*>(parent)) {
        area->ensureWidgetVisible(_sales);
        break;
      }
    }
  });
  // The entry is matched exactly here. This works because _showSales has already copied the
  // ledger's spelling into _shownCustomer. Sale rows were built in the order of found->sales, so
  // the row number indexes that vector directly.
  connect(_sales, &QListView::activated, this, [this](const QModelIndex& index) {
    const auto found =
        std::find_if(_ledger.entries.begin(), _ledger.entries.end(), [this](const LedgerEntry& e) {
          return e.customer == _shownCustomer && e.phone == _shownPhone;
        });
    if (found == _ledger.entries.end() || index.row() >= static_cast<int>(found->sales.size()))
      return;
    const SaleRecord sale = found->sales[static_cast<std::size_t>(index.row())];
    emit saleActivated(sale);
    // takePayment may be left unset; the signal is emitted either way.
    if (takePayment) takePayment(sale);
  });
  // Every store change lands here, and _rebuild itself ignores the ones that leave the signature
  // unchanged.
  connect(store, &StockStore::changed, this, [this] { _rebuild(); });
  // The placeholder stays until the first ledger or error replaces it.
  _summary->setText(QStringLiteral("Working out what customers owe…"));
  _rebuild();
}

QString CreditLedgerView::summary() const { return _summary->text(); }

// Joins the sales total, the sale count, the newest sale's id, the summed balances in cents, the
// online flag and today's Julian day with "/". A change in any part asks again. The day part makes
// days overdue update after midnight.
QString CreditLedgerView::_signature() const {
  std::int64_t owed = 0;
  for (const SaleRecord& sale : _store->sales) owed += std::llround(sale.balanceDue * 100);
  // The front sale is taken as the newest, relying on the store's newest-first order.
  const int newest = _store->sales.empty() ? 0 : _store->sales.front().id;
  return QStringLiteral("%1/%2/%3/%4/%5/%6")
      .arg(_store->salesTotal)
      .arg(_store->sales.size())
      .arg(newest)
      .arg(owed)
      .arg(_store->online)
      .arg(_store->localToday().toJulianDay());
}

void CreditLedgerView::_rebuild() {
  const QString signature = _signature();
  // An unchanged signature also covers a build already in flight, so one change doesn't start a
  // second request.
  if (signature == _builtFor) return;
  _builtFor = signature;
  // Each run remembers its generation. A run that finds a newer one after an await drops its
  // result.
  const int generation = ++_generation;
  QPointer<CreditLedgerView> self(this);
  // The lambda captures nothing and takes its inputs by value. Coroutine parameters are copied
  // into the coroutine frame, whereas captures would live in the temporary closure that dies once
  // run returns.
  auto run = [](QPointer<CreditLedgerView> self, StockStore* store,
                int generation) -> QCoro::Task<void> {
    std::optional<Json> answer;
    std::optional<QString> failure;
    try {
      // Online the service groups every credit sale it holds, not only the sales this PC
      // has listed.
      auto asking = store->creditLedger();
      answer = co_await std::move(asking);
    } catch (const std::exception& error) {
      failure = errorText(error);
    }
    // The widget may have been destroyed, or a newer run started, while the request was pending.
    if (!self || self->_generation != generation) co_return;
    if (failure) {
      self->_builtFor.clear();  // the next change asks again
      self->_summary->setText(QStringLiteral("Could not load what customers owe: ") + *failure);
      co_return;
    }
    CreditLedger ledger;
    // When the store answers with no JSON, the ledger is built from its own sales instead.
    if (answer) {
      // The answer moves into the job, so the JSON is read on the thread pool and not copied.
      auto read = [answer = std::move(*answer)] { return creditLedgerFromJson(answer); };
      auto reading = offThread(std::move(read));
      ledger = co_await std::move(reading);
    } else {
      // Only the sales still owed are copied; grouping and sorting run on the thread pool.
      auto work = [open = openSales(store->sales), today = store->localToday()] {
        return buildCreditLedger(open, today);
      };
      auto building = offThread(std::move(work));
      ledger = co_await std::move(building);
    }
    // The same check runs again after the off-thread step, since that step also suspends.
    if (!self || self->_generation != generation) co_return;
    self->_apply(std::move(ledger));
  };
  // The returned task is not kept; the QPointer and generation checks inside cover the widget
  // going away.
  run(self, _store, generation);
}

void CreditLedgerView::_apply(CreditLedger ledger) {
  _ledger = std::move(ledger);
  const QDate today = _store->localToday();
  _customerRows->setRows(customerRows(_ledger, today));
  // An empty ledger shows a paid-up message instead of zero totals.
  QString summary = _ledger.entries.empty()
                        ? QStringLiteral("No customer owes anything.")
                        : QStringLiteral("Total owed %1 • Overdue %2")
                              .arg(amount(_ledger.totalOwed), amount(_ledger.totalOverdue));
  // The offline note appears only for a saved copy that has a time. The time is shown in local
  // time with English month names.
  if (_ledger.savedCopy && _ledger.takenAt) {
    // The service could not be reached: this is what it said when last asked.
    summary += QStringLiteral(" • Offline: as of ") +
               QLocale(QLocale::English, QLocale::UnitedStates)
                   .toString(_ledger.takenAt->toLocalTime(), QStringLiteral("d MMM yyyy, HH:mm"));
  }
  _summary->setText(summary);
  // The shown customer's sales are listed again from the new ledger, or hidden if that customer no
  // longer owes.
  _showSales();
  emit ledgerChanged();
}

void CreditLedgerView::showCustomer(int row) {
  // Rows outside the ledger are ignored, and the current choice stays as it was.
  if (row < 0 || row >= static_cast<int>(_ledger.entries.size())) return;
  _shownCustomer = _ledger.entries[static_cast<std::size_t>(row)].customer;
  _shownPhone = _ledger.entries[static_cast<std::size_t>(row)].phone;
  _showSales();
  emit customerShown(_shownCustomer);
}

void CreditLedgerView::_showSales() {
  const auto found =
      std::find_if(_ledger.entries.begin(), _ledger.entries.end(), [this](const LedgerEntry& e) {
        // The name matches without case and the phone exactly, so a customer whose name changed
        // case in a new ledger stays shown.
        return e.customer.compare(_shownCustomer, Qt::CaseInsensitive) == 0 &&
               e.phone == _shownPhone;
      });
  if (_shownCustomer.isEmpty() || found == _ledger.entries.end()) {
    // Paid up (or never chosen): nothing to list.
    _shownCustomer.clear();
    _shownPhone.clear();
    _saleRows->setRows({});
    _sales->hide();
    _salesHeading->hide();
    return;
  }
  // The ledger's spelling is adopted so the exact match in the sale handler finds this entry.
  _shownCustomer = found->customer;
  const QDate today = _store->localToday();
  std::vector<LedgerRows::Row> rows;
  for (const SaleRecord& sale : found->sales) {
    const QString made = dayText(sale.createdAt.date());
    rows.push_back({sale.invoiceNumber,
                    QStringLiteral("Sold %1 • total %2").arg(made, money(sale.total)),
                    money(sale.balanceDue), dueNote(sale.dueDate, today),
                    sale.dueDate && *sale.dueDate < today});
  }
  _saleRows->setRows(std::move(rows));
  _salesHeading->setText(QStringLiteral("Open sales of ") + _shownCustomer);
  _salesHeading->show();
  _sales->show();
}

}  // namespace qb
