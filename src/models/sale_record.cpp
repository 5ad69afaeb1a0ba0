/*
 * Reads sales-history rows and pages from service JSON. SaleRecord::fromJson fills in defaults for
 * missing members instead of failing. SalesResponse::fromJson checks the page's shape and keeps
 * its rows as maps. The local countOf applies a stricter rule to the page's counts than the
 * coercion used for rows.
 */
#include "models/sale_record.h"

#include <stdexcept>

#include "models/coercion.h"
#include "models/display_text.h"

namespace qb {

using detail::member;
using detail::present;

SaleRecord SaleRecord::fromJson(const Json& json) {
  SaleRecord sale;
  const Json& invoiceNumber = member(json, "invoice_number");
  // Without an invoice number, the id's text is shown in its place.
  sale.invoiceNumber =
      detail::textForm(present(invoiceNumber) ? invoiceNumber : member(json, "id"));
  sale.id = detail::toInt32(member(json, "id"));

  const Json& customerName = member(json, "customer_name");
  // A sale that names no customer is listed under a fixed walk-in label.
  sale.customerName = present(customerName) ? plainName(detail::textForm(customerName))
                                            : QStringLiteral("Walk-in customer");

  const Json& customerPhone = member(json, "customer_phone");
  // Surrounding whitespace is trimmed, so a phone made only of spaces ends up empty.
  if (present(customerPhone)) sale.customerPhone = detail::textForm(customerPhone).trimmed();

  const Json& status = member(json, "status");
  sale.status = present(status) ? detail::textForm(status) : QStringLiteral("paid");
  // Only the first character is raised, so "partially_refunded" becomes "Partially_refunded" and
  // the missing default "paid" becomes "Paid". An empty status stays empty.
  if (!sale.status.isEmpty()) sale.status[0] = sale.status[0].toUpper();

  sale.createdAt = detail::readUtcStamp(member(json, "created_at"));
  sale.total = detail::toDouble(member(json, "total"));
  sale.balanceDue = detail::toDouble(member(json, "balance_due"));

  const Json& dueDate = member(json, "due_date");
  if (present(dueDate)) sale.dueDate = detail::parseIsoDate(detail::textForm(dueDate));

  sale.itemCount = detail::toInt32(member(json, "item_count"));

  const Json& pdfUrl = member(json, "pdf_url");
  if (present(pdfUrl)) sale.pdfUrl = detail::textForm(pdfUrl);

  sale.invoiceViewed = detail::toFlag(member(json, "invoice_viewed"));
  return sale;
}

namespace {

// A count that must be a JSON number when it is there.
int countOf(const Json& json, const char* key) {
  const Json& value = member(json, key);
  if (!present(value)) return 0;
  // This is stricter than the coercion used for rows: a count sent as the string "5" is refused
  // here.
  if (!value.is_number()) {
    throw std::invalid_argument(std::string("Sales response: \"") + key + "\" is not a number");
  }
  return detail::toInt32(value);
}

}  // namespace

SalesResponse SalesResponse::fromJson(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument("Sales response is not a JSON object");
  SalesResponse response;
  const Json& sales = member(json, "sales");
  if (present(sales)) {
    if (!sales.is_array()) throw std::invalid_argument("Sales response: \"sales\" is not a list");
    for (const Json& sale : sales) {
      // Rows that are not objects are dropped without an error, so the page may hold fewer rows
      // than the list sent.
      if (sale.is_object()) response.sales.push_back(sale);
    }
  }
  // Missing counts read as 0.
  response.total = countOf(json, "total");
  response.unreadTotal = countOf(json, "unread_total");
  return response;
}

}  // namespace qb
