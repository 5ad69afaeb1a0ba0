// Feeds arbitrary bytes to the JSON reader for outside input and to the records' readers.
// The text is read with readUntrustedJson; whatever it accepts must equal what the JSON
// library's own parser makes of the same text (same values, same key order), and is then
// read as every kind of record the service, the offline cache or a backup hands over:
// products, sales, a sales page, users, reports and end-of-day figures, estimate lines,
// settings. The record readers coerce; only the text's refusal and the documented refusals
// of a sales page or report of the wrong shape are expected. Anything else is a finding.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "models/app_user.h"
#include "models/coercion.h"
#include "models/end_of_day.h"
#include "models/json_reader.h"
#include "models/product.h"
#include "models/report_summary.h"
#include "models/sale_record.h"

namespace {

using qb::Json;
namespace detail = qb::detail;

// What screens and the store read from settings and estimate rows: members through the
// coercing helpers.
void readMembers(const Json& map) {
  for (const char* key : {"company_name", "email", "phone", "address", "currency",
                          "low_stock_percent", "id", "customer_name", "created_at", "total",
                          "order_discount_percent", "due_date", "quantity", "archived"}) {
    const Json& value = detail::member(map, key);
    const QString text = detail::textForm(value);
    (void)detail::present(value);
    (void)detail::toInt(value);
    (void)detail::toInt32(value);
    (void)detail::toDouble(value);
    (void)detail::toFlag(value);
    (void)detail::readUtcStamp(value);
    (void)detail::parseIso8601(text);
    (void)detail::parseIsoDate(text);
    (void)detail::parseDecimalInteger(text);
  }
}

void readRecord(const Json& value) {
  (void)qb::Product::fromJson(value);
  (void)qb::SaleRecord::fromJson(value);
  (void)qb::AppUser::fromJson(value);
  (void)qb::EndOfDay::fromJson(value);
  // The two answers whose readers refuse the wrong shape.
  try {
    (void)qb::SalesResponse::fromJson(value);
  } catch (const std::invalid_argument&) {
  }
  try {
    (void)qb::ReportSummary::fromJson(value);
  } catch (const std::invalid_argument&) {
  }
  readMembers(value);
  // Estimate and sale rows carry their lines as product-like maps.
  for (const char* key : {"items", "lines"}) {
    const Json& lines = detail::member(value, key);
    if (!lines.is_array()) continue;
    for (const Json& line : lines) {
      (void)qb::Product::fromJson(line);
      readMembers(line);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Json value;
  try {
    value = qb::readUntrustedJson(text);
  } catch (const qb::JsonReadError&) {
    return 0;
  }
  // Accepted text is JSON the library reads the same way.
  const Json library = Json::parse(text);
  if (library != value || library.dump() != value.dump()) std::abort();

  readRecord(value);
  if (value.is_array() || value.is_object()) {
    for (const Json& element : value) readRecord(element);
  }
  return 0;
}
