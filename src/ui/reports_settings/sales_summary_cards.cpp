/*
 * Computes four shop-wide figures and shows them on MetricCards laid out by hand. compute is a
 * static function of the store and a date; refresh calls it with the clock's local date and writes
 * the texts; place sets each card's geometry in a grid of 4, 2 or 1 columns. heightForWidth tells
 * the parent layout how tall that grid will be, and place asks for a new geometry when the height
 * disagrees. The clock can be injected; a null clock is replaced by systemClock().
 */
#include "ui/reports_settings/sales_summary_cards.h"

#include <QDateTime>
#include <algorithm>

#include "models/coercion.h"
#include "models/formatting.h"
#include "store/stock_store.h"
#include "ui/reports_settings/metric_card.h"

namespace qb {

namespace {

// Case-insensitive: "PAID" and "Credit" count, and every other status, including an empty one,
// does not.
bool isCompleted(const QString& status) {
  return status.compare(QLatin1String("paid"), Qt::CaseInsensitive) == 0 ||
         status.compare(QLatin1String("credit"), Qt::CaseInsensitive) == 0;
}

}  // namespace

SalesSummaryCards::SalesSummaryCards(StockStore* store, std::shared_ptr<const Clock> clock,
                                     QWidget* parent)
    : QWidget(parent), _store(store), _clock(clock ? std::move(clock) : systemClock()) {
  setObjectName(QStringLiteral("salesSummaryCards"));
  setAccessibleName(QStringLiteral("Sales summary"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  struct CardLook {
    const char* name;
    const char* title;
    const char* icon;
    QColor color;
    bool warning;
  };
  const CardLook looks[] = {
      {"todaySalesCard", "Today’s sales", "payments", QColor(0x16, 0xA3, 0x4A), false},
      {"stockValueCard", "Stock value", "inventory_2", QColor(0x4F, 0x46, 0xE5), false},
      {"itemsInStockCard", "Items in stock", "category", QColor(0x25, 0x63, 0xEB), false},
      {"lowStockCard", "Low stock", "warning_amber", QColor(0xD9, 0x77, 0x06), true},
  };
  // The order of looks fixes each card's index: 0 today's sales, 1 stock value, 2 units, 3 low
  // stock. refresh writes by these indexes.
  for (int i = 0; i < 4; ++i) {
    const CardLook& look = looks[i];
    _cards[i] = new MetricCard(QString::fromUtf8(look.title), {}, {}, QLatin1String(look.icon),
                               look.color, look.warning, this);
    _cards[i]->setObjectName(QLatin1String(look.name));
  }
  // With no store there is no connection, and refresh returns early; _store is a QPointer, so it
  // also reads null once the store is destroyed.
  if (store) connect(store, &StockStore::changed, this, &SalesSummaryCards::refresh);
  refresh();
}

SalesSummaryCards::Figures SalesSummaryCards::compute(const StockStore& store, QDate today) {
  Figures figures;
  for (const SaleRecord& sale : store.sales) {
    if (sale.createdAt.date() != today || !isCompleted(sale.status)) continue;
    figures.todayTotal += sale.total;
    ++figures.todayCount;
  }
  // Sales this PC took offline count today too, and their units are no longer in stock, as
  // the purchase screen shows them.
  for (const Json& entry : store.provisionalSales) {
    // Unlike isCompleted, this match is case-sensitive: only the exact text "cancelled" is
    // skipped.
    if (detail::textForm(detail::member(entry, "state")) == QLatin1String("cancelled")) continue;
    const QDateTime created =
        QDateTime::fromString(detail::textForm(detail::member(entry, "created_at")), Qt::ISODate);
    // Entries whose created_at does not parse as ISO are dropped; valid ones are compared by their
    // local calendar date.
    if (!created.isValid() || created.toLocalTime().date() != today) continue;
    figures.todayTotal += detail::toDouble(detail::member(entry, "total"));
    ++figures.provisionalCount;
  }
  // With no provisional sales the store's own totals are used as they are.
  if (store.provisionalSales.empty()) {
    figures.stockValue = store.inventoryValue();
    figures.units = store.totalUnits();
  } else {
    for (const Product& product : store.products) {
      const qint64 reserved = store.reservedLocally(product.id);
      if (reserved == 0) continue;
      // The reservation is capped at the stock on hand, and negative stock counts as 0. Example:
      // stock 3, reserved 5 subtracts 3 units and 3 × the selling price.
      figures.units -= std::min<qint64>(reserved, std::max(0, product.stockQuantity));
      figures.stockValue -=
          product.sellingPrice * std::min<qint64>(reserved, std::max(0, product.stockQuantity));
    }
    // The store's totals are added after the reserved units were subtracted; the sum is the same
    // either way.
    figures.units += store.totalUnits();
    figures.stockValue += store.inventoryValue();
  }
  figures.products = int(store.products.size());
  figures.lowStock = store.lowStockCount();
  return figures;
}

void SalesSummaryCards::refresh() {
  if (!_store) return;
  // The clock's UTC time is turned into a local date before comparing, matching the local dates
  // compute uses.
  const Figures f = compute(*_store, _clock->nowUtc().toLocalTime().date());
  QString count =
      countOf(f.todayCount, QStringLiteral("completed sale"), QStringLiteral("completed sales"));
  if (f.provisionalCount > 0) {
    // Example: 3 completed and 2 provisional sales read "3 completed sales + 2 provisional",
    // assuming countOf picks the plural form.
    count += QStringLiteral(" + %1 provisional").arg(f.provisionalCount);
  }
  _cards[0]->setFigures(money(f.todayTotal), count);
  _cards[1]->setFigures(money(f.stockValue), QStringLiteral("Current selling value"));
  _cards[2]->setFigures(QString::number(f.units),
                        QStringLiteral("Across ") + countOf(f.products, QStringLiteral("product"),
                                                            QStringLiteral("products")));
  _cards[3]->setFigures(countOf(f.lowStock, QStringLiteral("item"), QStringLiteral("items")),
                        QStringLiteral("Needs attention"));
}

int SalesSummaryCards::columnsFor(int width) {
  // Strictly above: a width of exactly 1050 gives 2 columns, and exactly 520 gives 1.
  if (width > 1050) return 4;
  if (width > 520) return 2;
  return 1;
}

int SalesSummaryCards::heightForWidth(int width) const {
  // Rows for 4 cards: 4 columns give 1 row, 2 give 2, 1 gives 4; each gap between rows adds kGap.
  const int rows = 4 / columnsFor(width);
  return rows * MetricCard::kHeight + (rows - 1) * kGap;
}

QSize SalesSummaryCards::sizeHint() const { return {1100, heightForWidth(1100)}; }
QSize SalesSummaryCards::minimumSizeHint() const { return {200, heightForWidth(200)}; }

// Cards are placed again on every resize; there is no layout to do it.
void SalesSummaryCards::resizeEvent(QResizeEvent*) { place(); }

void SalesSummaryCards::place() {
  const int columns = columnsFor(width());
  // Integer division; any leftover pixels stay at the right. Example: width 1000 gives 2 columns
  // of (1000 − 14) / 2 = 493 px.
  const int cardWidth = (width() - (columns - 1) * kGap) / columns;
  for (int i = 0; i < 4; ++i) {
    const int row = i / columns;
    const int column = i % columns;
    _cards[i]->setGeometry(column * (cardWidth + kGap), row * (MetricCard::kHeight + kGap),
                           cardWidth, MetricCard::kHeight);
  }
  // Asks the parent layout to read heightForWidth again only when the current height is wrong, so
  // a correctly sized widget does not trigger more geometry updates.
  if (height() != heightForWidth(width())) updateGeometry();
}

}  // namespace qb
