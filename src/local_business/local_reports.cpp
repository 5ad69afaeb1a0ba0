// The sales summary of a period, computed from the business document's sales.
#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "local_business/local_business_api.h"
#include "models/coercion.h"

namespace qb {
namespace {

using detail::member;
using detail::textForm;

constexpr std::size_t kTopItemCount = 10;

// Where the period's window starts; it has no end, so later-stamped sales count too.
QDateTime windowStart(const QString& period, const QDateTime& nowUtc) {
  const QDate today = nowUtc.date();
  if (period == QLatin1String("week") || period == QLatin1String("weekly")) {
    return nowUtc.addSecs(-7 * 24 * 3600);
  }
  if (period == QLatin1String("month") || period == QLatin1String("monthly")) {
    return QDateTime(QDate(today.year(), today.month(), 1), QTime(0, 0), Qt::UTC);
  }
  if (period == QLatin1String("year")) {
    return QDateTime(QDate(today.year(), 1, 1), QTime(0, 0), Qt::UTC);
  }
  return QDateTime(today, QTime(0, 0), Qt::UTC);
}

// Stored amounts that may be absent (absent counts as 0), in minor units.
std::int64_t minorUnits(const Json& value) {
  return detail::present(value) ? LocalBusinessApi::_money(value) : 0;
}

struct TopItem {
  Json name;
  Json sku;
  qint64 units = 0;
  std::int64_t revenue = 0;  // minor units
};

struct SeriesPoint {
  std::string label;
  std::int64_t revenue = 0;  // minor units
};

QDateTime storedTime(const Json& value) {
  return QDateTime::fromString(textForm(value) + QLatin1Char('Z'), Qt::ISODateWithMs);
}

// Adds a payment to the takings of its method.
void take(EndOfDay& day, const Json& payment, std::int64_t amount) {
  const QString method = textForm(member(payment, "payment_method")).toLower();
  if (method == QLatin1String("momo") || method == QLatin1String("mobile_money")) {
    day.momo += amount;
  } else if (method == QLatin1String("cash")) {
    day.cash += amount;
  } else {
    day.other += amount;
  }
}

}  // namespace

QCoro::Task<EndOfDay> LocalBusinessApi::endOfDay(QDateTime start, QDateTime end) {
  start = start.toUTC();
  end = end.toUTC();
  auto action = [start, end](const Json& document, const Json& /*user*/) {
    auto within = [&](const QDateTime& time) {
      return time.isValid() && time >= start && time < end;
    };
    EndOfDay day;
    for (const Json& sale : _rows(document, "sales")) {
      const bool madeToday = within(storedTime(member(sale, "created_at")));
      std::int64_t paidAtSale = 0;
      const Json& payments = member(sale, "payments");
      if (payments.is_array()) {
        for (const Json& payment : payments) {
          const std::int64_t amount = minorUnits(member(payment, "amount"));
          const Json& receivedAt = member(payment, "received_at");
          if (!detail::present(receivedAt)) {
            paidAtSale += amount;
            if (madeToday) take(day, payment, amount);
          } else if (within(storedTime(receivedAt))) {
            take(day, payment, amount);
            day.creditPayments += amount;
          }
        }
      }

      // Returns are dated; a return recorded before returns were dated counts on the day of
      // its sale.
      std::int64_t datedRefunds = 0;
      const Json& refunds = member(sale, "refunds");
      if (refunds.is_array()) {
        for (const Json& refund : refunds) {
          const std::int64_t amount = minorUnits(member(refund, "amount"));
          datedRefunds += amount;
          if (within(storedTime(member(refund, "refunded_at")))) {
            day.refunds += amount;
            day.refundsPaidOut += minorUnits(member(refund, "paid_out"));
          }
        }
      }

      if (!madeToday) continue;
      const std::int64_t total = minorUnits(member(sale, "total"));
      const std::int64_t discount = minorUnits(member(sale, "discount_total"));
      ++day.saleCount;
      day.grossSales += total + discount;
      day.discounts += discount;
      day.newCredit += std::max<std::int64_t>(0, total - paidAtSale);
      const std::int64_t undated = minorUnits(member(sale, "returned_amount")) - datedRefunds;
      if (undated > 0) {
        day.refunds += undated;
        day.refundsPaidOut += undated;
      }
    }
    return day;
  };
  co_return co_await workRead(std::move(action), Access{.manage = true});
}

QCoro::Task<ReportSummary> LocalBusinessApi::report(QString period) {
  const QDateTime start = windowStart(period, _clock->nowUtc().toUTC());
  auto action = [start](const Json& document, const Json& /*user*/) {
    std::int64_t revenue = 0;
    std::int64_t discounts = 0;
    qint64 units = 0;
    int saleCount = 0;
    std::vector<TopItem> topItems;
    QHash<QString, std::size_t> topIndex;
    std::vector<SeriesPoint> series;
    QHash<QString, std::size_t> seriesIndex;

    for (const Json& sale : _rows(document, "sales")) {
      const QString createdAt = textForm(member(sale, "created_at"));
      const QDateTime created =
          QDateTime::fromString(createdAt + QLatin1Char('Z'), Qt::ISODateWithMs);
      if (!created.isValid() || created < start) continue;

      const std::int64_t net =
          minorUnits(member(sale, "total")) - minorUnits(member(sale, "returned_amount"));
      revenue += net;
      const QString day = createdAt.left(10);
      auto point = seriesIndex.constFind(day);
      if (point == seriesIndex.constEnd()) {
        point = seriesIndex.insert(day, series.size());
        series.push_back(SeriesPoint{day.toStdString(), 0});
      }
      series[*point].revenue += net;

      discounts += minorUnits(member(sale, "discount_total"));

      const Json& items = member(sale, "items");
      if (items.is_array()) {
        for (const Json& item : items) {
          const qint64 sold = detail::toInt(member(item, "quantity")) -
                              detail::toInt(member(item, "returned_quantity"));
          units += sold;
          const QString productId = textForm(member(item, "product_id"));
          auto entry = topIndex.constFind(productId);
          if (entry == topIndex.constEnd()) {
            entry = topIndex.insert(productId, topItems.size());
            topItems.push_back(TopItem{member(item, "product_name"), member(item, "sku")});
          }
          TopItem& top = topItems[*entry];
          top.units += sold;
          top.revenue += minorUnits(member(item, "unit_price")) * sold;
        }
      }
      ++saleCount;
    }

    // Most units first; equal units keep the order in which the products first sold.
    std::stable_sort(topItems.begin(), topItems.end(),
                     [](const TopItem& a, const TopItem& b) { return a.units > b.units; });
    if (topItems.size() > kTopItemCount) topItems.resize(kTopItemCount);

    ReportSummary summary;
    summary.revenue = static_cast<double>(revenue) / 100;
    summary.discounts = static_cast<double>(discounts) / 100;
    summary.units = static_cast<int>(units);
    summary.saleCount = saleCount;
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
      summary.series.push_back(std::move(row));
    }
    return summary;
  };
  co_return co_await workRead(std::move(action), Access{.manage = true});
}

}  // namespace qb
