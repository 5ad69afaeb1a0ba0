#include "rules/reports.h"

#include <cmath>

#include <QHash>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "models/coercion.h"
#include "rules/money.h"
#include "rules/returns.h"
#include "rules/stamps.h"

namespace qb::rules {
namespace {

using detail::member;
using detail::textForm;

constexpr std::size_t kTopItemCount = 10;

struct TopItem {
  Json name;
  Json sku;
  qint64 units = 0;
  std::int64_t revenue = 0;  // minor units
};

struct SeriesPoint {
  std::string label;
  std::int64_t revenue = 0;  // minor units
  std::int64_t profit = 0;
};

struct ProfitItem {
  Json name;
  Json sku;
  qint64 units = 0;
  std::int64_t revenue = 0;  // minor units, the lines' share of the sales' totals
  std::int64_t cost = 0;
};

// One line of a sale as it stands after its returns: the units kept, their share of the sale's
// total (the order discount taken off as a refund would) and, when the line recorded the cost
// of a unit when it was sold, what those units cost.
struct KeptLine {
  const Json* item = nullptr;
  qint64 units = 0;
  std::int64_t revenue = 0;
  std::optional<std::int64_t> cost;
};

// The profit side of one sale whose net revenue (total less returns) is `net`.
struct SaleProfit {
  std::int64_t withoutCost = 0;  // net revenue of the lines with no known cost
  std::int64_t cost = 0;         // cost of the units kept on the other lines
  std::int64_t profit = 0;       // their net revenue less that cost
  std::vector<KeptLine> lines;
};

SaleProfit saleProfit(const Json& sale, std::int64_t net) {
  SaleProfit result;
  std::int64_t costedShares = 0;
  bool allCosted = true;
  const double orderDiscount = detail::toDouble(member(sale, "order_discount_percent"));
  const Json& items = member(sale, "items");
  if (items.is_array()) {
    for (const Json& item : items) {
      const qint64 sold = detail::toInt(member(item, "quantity"));
      const qint64 kept = sold - detail::toInt(member(item, "returned_quantity"));
      if (sold <= 0 || kept <= 0) continue;
      KeptLine line;
      line.item = &item;
      line.units = kept;
      line.revenue =
          refundShare(storedMinorUnits(member(item, "line_total")), kept, sold, orderDiscount);
      const Json& unitCost = member(item, "unit_cost");
      if (unitCost.is_number()) {
        line.cost = multiplyStored(storedMinorUnits(unitCost), kept);
        result.cost = addStored(result.cost, *line.cost);
        costedShares = addStored(costedShares, line.revenue);
      } else {
        allCosted = false;
      }
      result.lines.push_back(line);
    }
  }
  // The lines' shares are rounded one by one: the sale's own total decides, so the revenue
  // with and without a cost always add up to it. A sale without kept lines has no known cost.
  const std::int64_t costed =
      allCosted && !result.lines.empty()
          ? net
          : std::clamp<std::int64_t>(costedShares, 0, std::max<std::int64_t>(net, 0));
  result.withoutCost = subtractStored(net, costed);
  result.profit = subtractStored(costed, result.cost);
  return result;
}

QDateTime storedTime(const Json& value) { return readStoredStamp(textForm(value)); }

// Adds a payment to the takings of its method.
void take(EndOfDay& day, const Json& payment, std::int64_t amount) {
  const QString method = textForm(member(payment, "payment_method")).toLower();
  if (method == QLatin1String("momo") || method == QLatin1String("mobile_money")) {
    day.momo = addStored(day.momo, amount);
  } else if (method == QLatin1String("cash")) {
    day.cash = addStored(day.cash, amount);
  } else {
    day.other = addStored(day.other, amount);
  }
}

// The cash part of `paidOut`, a refund of a sale whose payments held `cash` of `paid` in
// cash: a refund goes back the way the money came, so only that share leaves the drawer.
// Rounded half away from zero; all of it when nothing was paid (nothing is paid out then).
std::int64_t cashShare(std::int64_t paidOut, std::int64_t cash, std::int64_t paid) {
  if (paid <= 0 || cash >= paid) return paidOut;
  if (cash <= 0) return 0;
  const long double share = static_cast<long double>(paidOut) * cash / paid;
  return static_cast<std::int64_t>(std::llround(share));
}

bool isCash(const Json& payment) {
  return textForm(member(payment, "payment_method")).toLower() == QLatin1String("cash");
}

}  // namespace

QDateTime reportWindowStart(const QString& period, const QDateTime& nowUtc) {
  const QDateTime now = nowUtc.toUTC();
  const QDate today = now.date();
  if (period == QLatin1String("week") || period == QLatin1String("weekly")) {
    return now.addSecs(-7 * 24 * 3600);
  }
  if (period == QLatin1String("month") || period == QLatin1String("monthly")) {
    return QDateTime(QDate(today.year(), today.month(), 1), QTime(0, 0), Qt::UTC);
  }
  if (period == QLatin1String("year")) {
    return QDateTime(QDate(today.year(), 1, 1), QTime(0, 0), Qt::UTC);
  }
  return QDateTime(today, QTime(0, 0), Qt::UTC);
}

ReportSummary summarizeSales(const Json& sales, const QDateTime& start) {
  std::int64_t revenue = 0;
  std::int64_t discounts = 0;
  qint64 units = 0;
  int saleCount = 0;
  std::vector<TopItem> topItems;
  QHash<QString, std::size_t> topIndex;
  std::vector<SeriesPoint> series;
  QHash<QString, std::size_t> seriesIndex;
  std::int64_t costOfGoods = 0;
  std::int64_t grossProfit = 0;
  std::int64_t withoutCost = 0;
  std::vector<ProfitItem> profitItems;
  QHash<QString, std::size_t> profitIndex;

  if (!sales.is_array()) return ReportSummary{};
  for (const Json& sale : sales) {
    const QString createdAt = textForm(member(sale, "created_at"));
    const QDateTime created = readStoredStamp(createdAt);
    if (!created.isValid() || created < start) continue;

    const std::int64_t net = subtractStored(storedMinorUnits(member(sale, "total")),
                                            storedMinorUnits(member(sale, "returned_amount")));
    revenue = addStored(revenue, net);
    const QString day = createdAt.left(10);
    auto point = seriesIndex.constFind(day);
    if (point == seriesIndex.constEnd()) {
      point = seriesIndex.insert(day, series.size());
      series.push_back(SeriesPoint{day.toStdString(), 0});
    }
    series[*point].revenue = addStored(series[*point].revenue, net);

    const SaleProfit profit = saleProfit(sale, net);
    costOfGoods = addStored(costOfGoods, profit.cost);
    grossProfit = addStored(grossProfit, profit.profit);
    withoutCost = addStored(withoutCost, profit.withoutCost);
    series[*point].profit = addStored(series[*point].profit, profit.profit);
    for (const KeptLine& line : profit.lines) {
      if (!line.cost) continue;
      const QString productId = textForm(member(*line.item, "product_id"));
      auto entry = profitIndex.constFind(productId);
      if (entry == profitIndex.constEnd()) {
        entry = profitIndex.insert(productId, profitItems.size());
        profitItems.push_back(
            ProfitItem{member(*line.item, "product_name"), member(*line.item, "sku")});
      }
      ProfitItem& item = profitItems[*entry];
      item.units = addStored(item.units, line.units);
      item.revenue = addStored(item.revenue, line.revenue);
      item.cost = addStored(item.cost, *line.cost);
    }

    discounts = addStored(discounts, storedMinorUnits(member(sale, "discount_total")));

    const Json& items = member(sale, "items");
    if (items.is_array()) {
      for (const Json& item : items) {
        const qint64 sold = detail::toInt(member(item, "quantity")) -
                            detail::toInt(member(item, "returned_quantity"));
        units = addStored(units, sold);
        const QString productId = textForm(member(item, "product_id"));
        auto entry = topIndex.constFind(productId);
        if (entry == topIndex.constEnd()) {
          entry = topIndex.insert(productId, topItems.size());
          topItems.push_back(TopItem{member(item, "product_name"), member(item, "sku")});
        }
        TopItem& top = topItems[*entry];
        top.units = addStored(top.units, sold);
        top.revenue = addStored(top.revenue,
                                multiplyStored(storedMinorUnits(member(item, "unit_price")), sold));
      }
    }
    ++saleCount;
  }

  // Most units first; equal units keep the order in which the products first sold.
  std::stable_sort(topItems.begin(), topItems.end(),
                   [](const TopItem& a, const TopItem& b) { return a.units > b.units; });
  if (topItems.size() > kTopItemCount) topItems.resize(kTopItemCount);
  // Most profit first; equal profits keep the order in which the products first sold.
  std::stable_sort(profitItems.begin(), profitItems.end(),
                   [](const ProfitItem& a, const ProfitItem& b) {
                     return a.revenue - a.cost > b.revenue - b.cost;
                   });
  if (profitItems.size() > kTopItemCount) profitItems.resize(kTopItemCount);

  ReportSummary summary;
  summary.revenue = static_cast<double>(revenue) / 100;
  summary.discounts = static_cast<double>(discounts) / 100;
  summary.units = static_cast<int>(
      std::clamp<qint64>(units, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  summary.saleCount = saleCount;
  summary.costOfGoods = static_cast<double>(costOfGoods) / 100;
  summary.grossProfit = static_cast<double>(grossProfit) / 100;
  summary.revenueWithoutCost = static_cast<double>(withoutCost) / 100;
  for (const TopItem& top : topItems) {
    Json row = Json::object();
    row["name"] = top.name;
    row["sku"] = top.sku;
    row["quantity"] = top.units;
    row["units"] = top.units;
    row["revenue"] = static_cast<double>(top.revenue) / 100;
    summary.topItems.push_back(std::move(row));
  }
  for (const SeriesPoint& point : series) {
    Json row = Json::object();
    row["label"] = point.label;
    row["revenue"] = static_cast<double>(point.revenue) / 100;
    row["profit"] = static_cast<double>(point.profit) / 100;
    summary.series.push_back(std::move(row));
  }
  for (const ProfitItem& item : profitItems) {
    Json row = Json::object();
    row["name"] = item.name;
    row["sku"] = item.sku;
    row["units"] = item.units;
    row["revenue"] = static_cast<double>(item.revenue) / 100;
    row["cost"] = static_cast<double>(item.cost) / 100;
    row["profit"] = static_cast<double>(item.revenue - item.cost) / 100;
    summary.topProfitItems.push_back(std::move(row));
  }
  return summary;
}

EndOfDay endOfDay(const Json& sales, const QDateTime& start, const QDateTime& end) {
  auto within = [&](const QDateTime& time) {
    return time.isValid() && time >= start && time < end;
  };
  EndOfDay day;
  if (!sales.is_array()) return day;
  for (const Json& sale : sales) {
    const bool madeToday = within(storedTime(member(sale, "created_at")));
    std::int64_t paidAtSale = 0;
    std::int64_t paidInCash = 0;
    std::int64_t paidInAll = 0;
    const Json& payments = member(sale, "payments");
    if (payments.is_array()) {
      for (const Json& payment : payments) {
        const std::int64_t amount = storedMinorUnits(member(payment, "amount"));
        paidInAll = addStored(paidInAll, amount);
        if (isCash(payment)) paidInCash = addStored(paidInCash, amount);
        const Json& receivedAt = member(payment, "received_at");
        if (!detail::present(receivedAt)) {
          paidAtSale = addStored(paidAtSale, amount);
          if (madeToday) take(day, payment, amount);
        } else if (within(storedTime(receivedAt))) {
          take(day, payment, amount);
          day.creditPayments = addStored(day.creditPayments, amount);
        }
      }
    }

    // Returns are dated; a return recorded before returns were dated counts on the day of
    // its sale.
    std::int64_t datedRefunds = 0;
    const Json& refunds = member(sale, "refunds");
    if (refunds.is_array()) {
      for (const Json& refund : refunds) {
        const std::int64_t amount = storedMinorUnits(member(refund, "amount"));
        datedRefunds = addStored(datedRefunds, amount);
        if (within(storedTime(member(refund, "refunded_at")))) {
          const std::int64_t paidOut = storedMinorUnits(member(refund, "paid_out"));
          day.refunds = addStored(day.refunds, amount);
          day.refundsPaidOut = addStored(day.refundsPaidOut, paidOut);
          day.cashRefundsPaidOut =
              addStored(day.cashRefundsPaidOut, cashShare(paidOut, paidInCash, paidInAll));
        }
      }
    }

    if (!madeToday) continue;
    const std::int64_t total = storedMinorUnits(member(sale, "total"));
    const std::int64_t discount = storedMinorUnits(member(sale, "discount_total"));
    ++day.saleCount;
    const SaleProfit profit =
        saleProfit(sale, subtractStored(total, storedMinorUnits(member(sale, "returned_amount"))));
    day.grossProfit = addStored(day.grossProfit, profit.profit);
    day.revenueWithoutCost = addStored(day.revenueWithoutCost, profit.withoutCost);
    day.grossSales = addStored(day.grossSales, addStored(total, discount));
    day.discounts = addStored(day.discounts, discount);
    day.newCredit =
        addStored(day.newCredit, std::max<std::int64_t>(0, subtractStored(total, paidAtSale)));
    const std::int64_t undated =
        subtractStored(storedMinorUnits(member(sale, "returned_amount")), datedRefunds);
    if (undated > 0) {
      day.refunds = addStored(day.refunds, undated);
      day.refundsPaidOut = addStored(day.refundsPaidOut, undated);
      day.cashRefundsPaidOut =
          addStored(day.cashRefundsPaidOut, cashShare(undated, paidInCash, paidInAll));
    }
  }
  return day;
}

}  // namespace qb::rules
