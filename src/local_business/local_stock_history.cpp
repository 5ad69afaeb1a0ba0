// The story of every unit: a product's stock movements, and the counts that record new ones.
//
// Sales, returns and estimate conversions are read from the sales the document already holds
// (no second copy of a sale line); only changes no sale tells are recorded, compactly, in
// "stock_adjustments".
#include <QHash>
#include <QSet>
#include <algorithm>
#include <set>

#include "local_business/local_business_api.h"
#include "models/coercion.h"
#include "rules/stamps.h"

namespace qb {
namespace {

using detail::member;
using detail::textForm;

constexpr const char* kAdjustments = "stock_adjustments";
constexpr double kMaxStock = 100'000'000;
constexpr int kMaxPage = 200;

// A movement before its quantity after is known, with the stored time kept as text: stored
// stamps share one form, so their texts sort as their times do.
struct Pending {
  std::string at;
  QString kind;
  qint64 change = 0;
  QString reference;
  QString user;
};

bool sameId(const Json& value, const QString& id) { return textForm(value) == id; }

QString userName(const QHash<QString, QString>& names, const Json& id) {
  return names.value(textForm(id));
}

// Sales, conversions and returns of the product, from the sales as stored.
void saleMovements(const Json& document, const QString& productId, std::vector<Pending>& out) {
  QSet<QString> converted;
  for (const Json& estimate : LocalBusinessApi::_rows(document, "estimates")) {
    const Json& saleId = member(estimate, "sale_id");
    if (detail::present(saleId)) converted.insert(textForm(saleId));
  }
  for (const Json& sale : LocalBusinessApi::_rows(document, "sales")) {
    const Json& items = member(sale, "items");
    if (!items.is_array()) continue;
    const std::string created = textForm(member(sale, "created_at")).toStdString();
    const QString invoice = textForm(member(sale, "invoice_number"));
    for (const Json& item : items) {
      if (!sameId(member(item, "product_id"), productId)) continue;
      const bool fromEstimate = converted.contains(textForm(member(sale, "id")));
      out.push_back(
          Pending{created,
                  fromEstimate ? QStringLiteral("estimate conversion") : QStringLiteral("sale"),
                  -detail::toInt(member(item, "quantity")),
                  invoice,
                  {}});

      // Returns name their units since stock history began; what came back before is told
      // at the first return, or at the sale when no return was dated.
      qint64 told = 0;
      std::string firstReturn = created;
      bool dated = false;
      const Json& refunds = member(sale, "refunds");
      if (refunds.is_array()) {
        for (const Json& refund : refunds) {
          const std::string at = textForm(member(refund, "refunded_at")).toStdString();
          if (!dated && !at.empty()) {
            firstReturn = at;
            dated = true;
          }
          const Json& units = member(refund, "units");
          if (!units.is_array()) continue;
          for (const Json& unit : units) {
            if (!unit.is_array() || unit.size() < 2 || !sameId(unit[0], productId)) continue;
            const qint64 back = detail::toInt(unit[1]);
            told += back;
            out.push_back(Pending{at, QStringLiteral("return"), back, invoice, {}});
          }
        }
      }
      const qint64 untold = detail::toInt(member(item, "returned_quantity")) - told;
      if (untold > 0) {
        out.push_back(Pending{firstReturn, QStringLiteral("return"), untold, invoice, {}});
      }
    }
  }
}

}  // namespace

void LocalBusinessApi::_recordAdjustment(DocumentAccess& document, const Json& user,
                                         const Json& productId, const char* kind, qint64 change,
                                         const Json& reference) const {
  if (change == 0) return;
  Json row = Json::array({rules::storedStamp(_clock->nowUtc()).toStdString(), member(user, "id"),
                          productId, kind, change, reference});
  _append(document, kAdjustments, std::move(row));
}

QCoro::Task<StockHistoryPage> LocalBusinessApi::stockHistory(QString productId, int offset,
                                                             int limit) {
  auto read = [productId = std::move(productId), offset, limit](const Json& document, const Json&) {
    const Json& product = _find(document, "products", productId);
    QHash<QString, QString> names;
    for (const Json& user : _rows(document, "users")) {
      names.insert(textForm(member(user, "id")), textForm(member(user, "name")));
    }

    std::vector<Pending> movements;
    saleMovements(document, productId, movements);
    for (const Json& row : _rows(document, kAdjustments)) {
      if (!row.is_array() || row.size() < 5 || !sameId(row[2], productId)) continue;
      const Json reference = row.size() > 5 ? row[5] : Json(nullptr);
      movements.push_back(Pending{
          textForm(row[0]).toStdString(), textForm(row[3]), detail::toInt(row[4]),
          detail::present(reference) ? textForm(reference) : QString(), userName(names, row[1])});
    }
    // Oldest first, then told newest first; what was made at one instant keeps its order.
    std::stable_sort(movements.begin(), movements.end(),
                     [](const Pending& a, const Pending& b) { return a.at < b.at; });

    // The quantity after each movement, walked back from the quantity in stock now; only the
    // asked page is built.
    StockHistoryPage page;
    page.total = static_cast<int>(movements.size());
    const std::size_t first = static_cast<std::size_t>(std::max(0, offset));
    const std::size_t end = first + static_cast<std::size_t>(std::clamp(limit, 1, kMaxPage));
    qint64 after = detail::toInt(member(product, "stock_quantity"));
    std::size_t index = 0;
    for (auto movement = movements.rbegin(); movement != movements.rend() && index < end;
         ++movement, ++index) {
      if (index >= first) {
        page.movements.push_back(StockMovement{
            rules::readStoredStamp(QString::fromStdString(movement->at)), movement->kind,
            movement->change, after, movement->reference, movement->user});
      }
      after -= movement->change;
    }
    return page;
  };
  co_return co_await workRead(std::move(read), Access{.manage = true});
}

QCoro::Task<int> LocalBusinessApi::countStock(std::vector<std::pair<QString, int>> counts) {
  auto count = [this, counts = std::move(counts)](DocumentAccess& document, const Json& user) {
    // Every count is checked before any is written: one bad line changes nothing.
    std::set<QString> seen;
    for (const auto& [id, counted] : counts) {
      if (counted < 0 || counted > kMaxStock) {
        throw ApiException(
            QStringLiteral("Stock must be a whole number at least zero; capacity must be "
                           "positive."),
            422);
      }
      if (!seen.insert(id).second) {
        throw ApiException(QStringLiteral("Each product can be counted once."), 422);
      }
      (void)_find(document.read(), "products", id);
    }
    int changed = 0;
    for (const auto& [id, counted] : counts) {
      Json& product = _find(document, "products", id);
      const qint64 before = detail::toInt(member(product, "stock_quantity"));
      product["stock_quantity"] = counted;
      product["count_pending"] = false;
      const Json productId = product["id"];
      if (counted != before) {
        ++changed;
        _recordAdjustment(document, user, productId, "count", counted - before);
      }
    }
    return changed;
  };
  co_return co_await work(std::move(count), Access{.manage = true});
}

}  // namespace qb
