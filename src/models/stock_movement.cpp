/*
 * Converts stock movements between service JSON and the struct, and reads a page of them. A
 * movement's fromJson never throws on a missing member. Only the page checks its shape, and it
 * reads each object element of "movements" through StockMovement::fromJson.
 */
#include "models/stock_movement.h"

#include "models/coercion.h"
#include "models/display_text.h"

#include <stdexcept>

namespace qb {

using detail::member;

StockMovement StockMovement::fromJson(const Json& json) {
  StockMovement movement;
  movement.at = detail::readUtcStamp(member(json, "at"));
  movement.kind = detail::textForm(member(json, "kind"));
  movement.change = detail::toInt(member(json, "change"));
  movement.after = detail::toInt(member(json, "after"));
  const Json& reference = member(json, "reference");
  // A missing reference or user stays empty. Because toJson writes an empty one as null, a missing
  // value and an empty one write back the same.
  if (detail::present(reference)) movement.reference = plainName(detail::textForm(reference));
  const Json& user = member(json, "user");
  if (detail::present(user)) movement.user = plainName(detail::textForm(user));
  return movement;
}

Json StockMovement::toJson() const {
  Json json = Json::object();
  // The time is converted to UTC and written with milliseconds and no zone designator.
  json["at"] = at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
  json["kind"] = kind.toStdString();
  json["change"] = change;
  json["after"] = after;
  json["reference"] = reference.isEmpty() ? Json(nullptr) : Json(reference.toStdString());
  json["user"] = user.isEmpty() ? Json(nullptr) : Json(user.toStdString());
  return json;
}

StockHistoryPage StockHistoryPage::fromJson(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument("Stock history is not a JSON object");
  const Json& movements = member(json, "movements");
  if (detail::present(movements) && !movements.is_array()) {
    throw std::invalid_argument("Stock history: \"movements\" is not a list");
  }
  StockHistoryPage page;
  // When "movements" is not present it is not an array either, so the loop is skipped and the page
  // is empty.
  if (movements.is_array()) {
    for (const Json& movement : movements) {
      if (movement.is_object()) page.movements.push_back(StockMovement::fromJson(movement));
    }
  }
  // "total" is coerced rather than checked, unlike the list.
  page.total = detail::toInt32(member(json, "total"));
  return page;
}

}  // namespace qb
