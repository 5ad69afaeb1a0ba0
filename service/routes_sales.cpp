// Sales, estimates, returns, credit payments, reports and the printed documents, priced and
// settled by the same money rules as the local engine.
#include <QSet>
#include <algorithm>
#include <cmath>

#include "documents/invoice_pdf.h"
#include "models/coercion.h"
#include "rules/money.h"
#include "rules/orders.h"
#include "rules/reports.h"
#include "rules/returns.h"
#include "service/service_internal.h"

namespace qb::service {

namespace {

// Counted in Unicode code points after trimming, so 190 letters of any script fit; the error text
// in customerNameOf repeats this number.
constexpr qsizetype kMaxCustomerName = 190;

using detail::member;
using detail::textForm;

// Sent with 409 by openEstimate for any status other than "open", so editing or converting an
// estimate a second time is refused.
const char* const kConverted = "Estimate already converted.";

// Zero-fills to six digits: 42 becomes "000042". rightJustified does not truncate, so 1234567
// stays "1234567".
std::string padded(long long number) {
  return QString::number(number).rightJustified(6, QLatin1Char('0')).toStdString();
}

// Minor units to the major figure stored in JSON: 1999 becomes 19.99.
double major(std::int64_t minor) { return static_cast<double>(minor) / 100; }

// Raises the named counter on the business row and reads the new value in one statement, so two
// writers never get the same number. The column name is pasted into the SQL; here it is only
// called with "next_invoice" or "next_estimate". With no business row nothing is fetched and 0 is
// returned.
long long nextNumber(soci::session& sql, long long businessId, const char* counter) {
  long long number = 0;
  sql << std::string("UPDATE businesses SET ") + counter + " = " + counter +
             " + 1 WHERE id = :b RETURNING " + counter,
      soci::into(number), soci::use(businessId, "b");
  return number;
}

// Builds the pricing rules' view of a stored product. archived holds only when the member is
// literally true. sellingPrice is set only when the stored price is numeric, otherwise it keeps
// the struct's default.
rules::StoredProduct storedProduct(const Json& entry) {
  rules::StoredProduct product;
  product.id = textForm(member(entry, "id"));
  product.name = textForm(member(entry, "name"));
  product.archived = member(entry, "archived") == true;
  product.countPending = detail::toFlag(member(entry, "count_pending"));
  product.stockQuantity = detail::toInt(member(entry, "stock_quantity"));
  const Json& price = member(entry, "selling_price");
  if (price.is_number()) product.sellingPrice = price.get<double>();
  return product;
}

// One order line as sent: the product's id, quantity, line discount and the price the PC saw.
struct SentLine {
  // Empty when product_id did not parse as a decimal integer or this business has no product with
  // that id; line.product then stays unset for the pricing rules to judge.
  std::optional<Json> stored;
  rules::OrderLine line;
};

// A whole quantity as sent; anything else is an invalid order item.
qint64 sentQuantity(const Json& value) {
  // 3.0 passes as 3, while 2.5 fails because floor gives 2. 0 fails, and so does anything above
  // kMaxQuantity. NaN also fails, since floor(NaN) never equals NaN.
  const double quantity = numberOf(value);
  if (std::floor(quantity) != quantity || quantity < 1 || quantity > rules::kMaxQuantity) {
    throw ServiceError(422, "Invalid or duplicate order item.");
  }
  return static_cast<qint64>(quantity);
}

// Yields one SentLine per sent element, in order; a non-array gives no lines at all. A bad
// quantity throws before anything is written. An absent discount counts as 0. cartPrice is the
// price the client saw, left for the pricing rules to compare.
std::vector<SentLine> sentLines(soci::session& sql, long long businessId, const Json& lines) {
  std::vector<SentLine> out;
  if (!lines.is_array()) return out;
  for (const Json& sent : lines) {
    SentLine line;
    const auto id = detail::parseDecimalInteger(textForm(member(sent, "product_id")));
    if (id) line.stored = loadProduct(sql, businessId, *id);
    if (line.stored) line.line.product = storedProduct(*line.stored);
    line.line.quantity = sentQuantity(member(sent, "quantity"));
    line.line.discountPercent =
        detail::present(member(sent, "discount_percent")) ? numberOf(sent["discount_percent"]) : 0;
    line.line.cartPrice = numberOf(member(sent, "expected_unit_price"));
    out.push_back(std::move(line));
  }
  return out;
}

// `_order`: prices the lines against the stored catalogue and builds the entry (without its
// id and numbers, which the caller fills in once the row exists).
Json priceEntry(const std::vector<SentLine>& lines, const QString& customerName, bool isSale,
                double orderDiscount, const QDateTime& now) {
  std::vector<rules::OrderLine> orderLines;
  for (const SentLine& line : lines) orderLines.push_back(line.line);
  // Works in minor units; the item loop below pairs order.lines[index] with lines[index] by
  // position.
  const rules::PricedOrder order = rules::priceOrder(orderLines, orderDiscount, isSale);
  Json items = Json::array();
  for (std::size_t index = 0; index < lines.size(); ++index) {
    // The stored product, not the sent values, supplies id, SKU, name and unit price, so a stale
    // cart cannot set its own price.
    const Json& stored = *lines[index].stored;
    Json item = Json::object();
    item["product_id"] = member(stored, "id");
    item["sku"] = member(stored, "sku");
    item["product_name"] = member(stored, "name");
    item["quantity"] = lines[index].line.quantity;
    item["unit_price"] = member(stored, "selling_price");
    // What a unit cost when sold, for profit; a product without a cost price (0) records none,
    // so its revenue counts as having no known cost rather than as free goods.
    if (isSale) {
      const Json& cost = member(stored, "cost_price");
      if (cost.is_number() && cost.get<double>() > 0) item["unit_cost"] = cost;
    }
    item["discount_percent"] = lines[index].line.discountPercent;
    // Converted from the priced line's minor units.
    item["line_total"] = major(order.lines[index].total);
    // Starts at 0; returnSale adds each returned quantity to it.
    item["returned_quantity"] = 0;
    items.push_back(std::move(item));
  }
  const QString customer = customerName.trimmed();
  Json entry = Json::object();
  // Placeholders: checkout and createEstimate replace id, both numbers and pdf_url after the row
  // is inserted.
  entry["id"] = 0;
  entry["invoice_number"] = "";
  entry["estimate_number"] = "";
  // An empty or whitespace-only name becomes "Walk-in customer"; any other name is stored trimmed.
  entry["customer_name"] =
      customer.isEmpty() ? std::string("Walk-in customer") : customer.toStdString();
  entry["created_at"] = recordTime(now);
  entry["order_discount_percent"] = orderDiscount;
  entry["total"] = major(order.total);
  entry["discount_total"] = major(order.discountTotal());
  entry["item_count"] = order.itemCount;
  entry["items"] = std::move(items);
  // A sale's "paid" is replaced by checkout with the settlement's status. An estimate's "open" is
  // what openEstimate and GET /estimates filter on.
  entry["status"] = isSale ? "paid" : "open";
  entry["invoice_viewed"] = false;
  entry["pdf_url"] = "";
  return entry;
}

// An absent discount means 0 percent.
double orderDiscountOf(const Json& body) {
  const Json& value = member(body, "order_discount_percent");
  return detail::present(value) ? numberOf(value) : 0;
}

// An absent due date gives nullopt, which checkout stores as JSON null; any other value is passed
// as text to settleSale unchanged.
std::optional<QString> dueDateOf(const Json& body) {
  const Json& value = member(body, "due_date");
  if (!detail::present(value)) return std::nullopt;
  return textForm(value);
}

// The customer named on a sale or estimate. Receipts draw it and lists show it, so it is held
// to the length of the other names people type (a name of 200,000 characters took seconds
// to draw while other businesses' receipts waited).
QString customerNameOf(const Json& body) {
  const Json& value = member(body, "customer_name");
  if (!detail::present(value)) return {};
  const QString name = textForm(value);
  // 190 code points pass and 191 throw. The untrimmed name is returned; priceEntry trims it when
  // storing.
  if (name.trimmed().toUcs4().size() > kMaxCustomerName) {
    throw ServiceError(422, "Enter a customer name of at most 190 characters.");
  }
  return name;
}

// Rewrites the whole body along with the version and invoice_viewed columns. The row is picked by
// the JSON's id, and the business_id condition keeps other businesses' rows out of reach.
void storeSale(soci::session& sql, long long businessId, const Json& sale, long long version) {
  std::string body = sale.dump();
  long long id = sale["id"].get<long long>();
  // Mirrors the body's flag into its own column, so the column and the JSON agree.
  int viewed = sale.value("invoice_viewed", false) ? 1 : 0;
  sql << "UPDATE sales SET body = :body, version = :version, invoice_viewed = :viewed"
         " WHERE business_id = :b AND id = :id",
      soci::use(body, "body"), soci::use(version, "version"), soci::use(viewed, "viewed"),
      soci::use(businessId, "b"), soci::use(id, "id");
}

// Called here only with "sales" or "estimates" as the table. Gives nullopt when this business has
// no such row; the stored body is parsed as JSON.
std::optional<Json> loadRow(soci::session& sql, const char* table, long long businessId,
                            long long id) {
  std::string body;
  sql << std::string("SELECT body FROM ") + table + " WHERE business_id = :b AND id = :id",
      soci::into(body), soci::use(businessId, "b"), soci::use(id, "id");
  if (!sql.got_data()) return std::nullopt;
  return Json::parse(body);
}

// `_checkout`: prices, takes the payments, settles, lowers stock and records the sale.
// `provisional` sales were paid on a till against an unrounded cart total; a difference of
// one pesewa is booked as rounding instead of refusing money already taken.
Json checkout(Call& call, soci::session& sql, long long version, const Json& body,
              const std::vector<SentLine>& lines, const QString& customer, double discount,
              bool creditSale, bool provisional) {
  const long long business = call.caller.businessId;
  Json sale = priceEntry(lines, customer, true, discount, call.core.now());
  const Json payments = member(body, "payments").is_array() ? body["payments"] : Json::array();
  // Sum of the sent payments in minor units; a missing or non-array "payments" arrives as an empty
  // array.
  std::int64_t paid = rules::paidAmount(payments);
  const std::int64_t total = rules::minorUnits(sale["total"]);
  const std::optional<QString> dueDate = dueDateOf(body);
  // Example: total 1000 and paid 999 books rounding -0.01 and settles as 1000 paid. A difference
  // of 2 or more, or any credit sale, goes to settleSale unchanged.
  if (provisional && !creditSale && std::llabs(paid - total) == 1) {
    sale["rounding"] = major(paid - total);
    paid = total;
  }
  // The settlement sets status, amount paid and balance due from the total, the paid amount, the
  // credit flag, the customer and the due date.
  const rules::Settlement settlement =
      rules::settleSale(total, paid, creditSale, customer, dueDate);
  sale["status"] = settlement.status.toStdString();
  sale["amount_paid"] = major(settlement.amountPaid);
  sale["balance_due"] = major(settlement.balanceDue);
  sale["due_date"] = dueDate ? Json(dueDate->toStdString()) : Json(nullptr);
  sale["payments"] = rules::storedPayments(payments);
  // Set only when cashTender yields a value; otherwise the sale carries no cash_tendered or
  // change_given.
  if (const auto cash = rules::cashTender(payments, creditSale, settlement.balanceDue)) {
    sale["cash_tendered"] = major(cash->tendered);
    sale["change_given"] = major(cash->change);
  }
  // Each sold item's product is read again by id, lowered by the sold quantity and stored under
  // this write's version, so other devices pulling by version see the new stock.
  for (const Json& item : sale["items"]) {
    std::optional<Json> product = loadProduct(sql, business, item["product_id"].get<long long>());
    (*product)["stock_quantity"] =
        detail::toInt(member(*product, "stock_quantity")) - item["quantity"].get<qint64>();
    storeProduct(sql, business, *product, version);
  }
  std::string created = sale["created_at"];
  long long id = 0;
  // The row is inserted with an empty body first to get its id, which the numbers and pdf_url
  // need; storeSale then writes the full body in the same write call.
  sql << "INSERT INTO sales (business_id, created_at, invoice_viewed, version, body)"
         " VALUES (:b, :created, 0, :version, '{}') RETURNING id",
      soci::into(id), soci::use(business, "b"), soci::use(created, "created"),
      soci::use(version, "version");
  // Both numbers come from the invoice counter: counter value 7 gives "INV-000007" and
  // "EST-000007".
  const long long number = nextNumber(sql, business, "next_invoice");
  sale["id"] = id;
  sale["invoice_number"] = "INV-" + padded(number);
  sale["estimate_number"] = "EST-" + padded(number);
  // Matches the receipt route registered at the end of registerSalesRoutes.
  sale["pdf_url"] = "/api/sales/" + std::to_string(id) + "/receipt.pdf";
  storeSale(sql, business, sale, version);
  return sale;
}

// Reads lines, customer, discount and credit flag from one request body; credit applies only when
// credit_sale is literally true.
Json checkoutBody(Call& call, soci::session& sql, long long version, const Json& body,
                  bool provisional) {
  const std::vector<SentLine> lines = sentLines(sql, call.caller.businessId, member(body, "lines"));
  const QString customer = customerNameOf(body);
  return checkout(call, sql, version, body, lines, customer, orderDiscountOf(body),
                  member(body, "credit_sale") == true, provisional);
}

// An estimate entry in the row form the PC reads: "open", with its items also as "lines".
Json estimateRow(Json entry) {
  // Repeats each item as a line of product id, quantity and discount; no expected price is kept.
  Json lines = Json::array();
  for (const Json& item : entry["items"]) {
    lines.push_back(Json{{"product_id", item["product_id"]},
                         {"quantity", item["quantity"]},
                         {"discount_percent", item["discount_percent"]}});
  }
  entry["lines"] = std::move(lines);
  return entry;
}

// Keeps the status column in step with the body, since the open-estimates list and openEstimate
// depend on it.
void storeEstimate(soci::session& sql, long long businessId, const Json& estimate,
                   long long version) {
  std::string body = estimate.dump();
  std::string status = estimate["status"];
  long long id = estimate["id"].get<long long>();
  sql << "UPDATE estimates SET body = :body, status = :status, version = :version"
         " WHERE business_id = :b AND id = :id",
      soci::use(body, "body"), soci::use(status, "status"), soci::use(version, "version"),
      soci::use(businessId, "b"), soci::use(id, "id");
}

// Numbers come from next_estimate, a counter separate from the invoices, and the row is inserted
// with status 'open'.
Json createEstimate(Call& call, soci::session& sql, long long version, const Json& body) {
  const long long business = call.caller.businessId;
  const std::vector<SentLine> lines = sentLines(sql, business, member(body, "lines"));
  const QString customer = customerNameOf(body);
  Json estimate = priceEntry(lines, customer, false, orderDiscountOf(body), call.core.now());
  long long id = 0;
  sql << "INSERT INTO estimates (business_id, status, version, body)"
         " VALUES (:b, 'open', :version, '{}') RETURNING id",
      soci::into(id), soci::use(business, "b"), soci::use(version, "version");
  const long long number = nextNumber(sql, business, "next_estimate");
  estimate["id"] = id;
  estimate["invoice_number"] = "INV-" + padded(number);
  estimate["estimate_number"] = "EST-" + padded(number);
  estimate["pdf_url"] = "/api/estimates/" + std::to_string(id) + "/estimate.pdf";
  estimate = estimateRow(estimate);
  storeEstimate(sql, business, estimate, version);
  return estimate;
}

// A missing status reads as "" and so counts as converted (409).
Json openEstimate(soci::session& sql, long long businessId, long long id) {
  std::optional<Json> estimate = loadRow(sql, "estimates", businessId, id);
  if (!estimate) throw ServiceError(404, kNotFound);
  if (estimate->value("status", "") != "open") throw ServiceError(409, kConverted);
  return *estimate;
}

// Must be present, non-empty and at most 64 UTF-16 units, or the request fails with 422.
std::string operationId(const Json& body) {
  const QString id = textForm(member(body, "operation_id"));
  if (!detail::present(member(body, "operation_id")) || id.isEmpty() || id.size() > 64) {
    throw ServiceError(422, "The upload has no operation id.");
  }
  return id.toStdString();
}

Json salesPage(Call& call) {
  const auto before = call.request.has_param("before")
                          ? detail::parseDecimalInteger(
                                QString::fromStdString(call.request.get_param_value("before")))
                          : std::nullopt;
  // Defaults to 50; limit=500 is cut to 200, while limit=0, a negative value or a non-number keeps
  // 50.
  long long limit = 50;
  if (call.request.has_param("limit")) {
    const auto asked =
        detail::parseDecimalInteger(QString::fromStdString(call.request.get_param_value("limit")));
    if (asked && *asked > 0) limit = std::min<long long>(*asked, 200);
  }
  // Without a usable before, the cursor is the largest id, so the first page starts at the newest
  // sale. The next page passes the last id it received.
  long long beforeId = before.value_or(std::numeric_limits<long long>::max());
  Json sales = Json::array();
  Json totals;
  call.core.db.read([&](soci::session& sql) {
    std::string body;
    soci::statement st = (sql.prepare << "SELECT body FROM sales WHERE business_id = :b AND"
                                         " id < :before ORDER BY id DESC LIMIT :n",
                          soci::into(body), soci::use(call.caller.businessId, "b"),
                          soci::use(beforeId, "before"), soci::use(limit, "n"));
    st.execute();
    while (st.fetch()) sales.push_back(saleRow(Json::parse(body)));
    // Totals cover all of the business's sales, not only this page.
    totals = salesTotals(sql, call.caller.businessId);
  });
  return Json{
      {"sales", sales}, {"total", totals["total"]}, {"unread_total", totals["unread_total"]}};
}

Json returnSale(Call& call, soci::session& sql, long long version, long long saleId) {
  const long long business = call.caller.businessId;
  std::optional<Json> found = loadRow(sql, "sales", business, saleId);
  if (!found) throw ServiceError(404, kNotFound);
  Json sale = *found;
  const Json lines = member(call.body, "lines");
  // The whole request is validated before any item or stock is touched.
  rules::checkReturnRequest(lines);
  Json& items = sale["items"];
  const double orderDiscount = detail::toDouble(member(sale, "order_discount_percent"));
  QSet<QString> seen;
  std::int64_t refund = 0;
  for (const Json& line : lines) {
    const QString productId = textForm(member(line, "product_id"));
    // returnedItemIndex picks the sold item by product id.
    Json& item = items[rules::returnedItemIndex(items, productId)];
    const double quantity = numberOf(member(line, "quantity"));
    const qint64 sold = detail::toInt(member(item, "quantity"));
    const qint64 returned = detail::toInt(member(item, "returned_quantity"));
    // Whether this product already appeared in the request is passed along, so returnUnits can
    // judge a repeated line.
    const qint64 units = rules::returnUnits(quantity, sold, returned, seen.contains(productId));
    seen.insert(productId);
    item["returned_quantity"] = returned + units;
    // Archived products take their stock back too; a pending count stays pending.
    std::optional<Json> product = loadProduct(sql, business, item["product_id"].get<long long>());
    if (!product) throw ServiceError(404, kNotFound);
    (*product)["stock_quantity"] = detail::toInt(member(*product, "stock_quantity")) + units;
    storeProduct(sql, business, *product, version);
    // Each line's refund share comes from its stored line total in minor units, the returned and
    // sold units, and the sale's order discount.
    refund += rules::refundShare(rules::storedMinorUnits(member(item, "line_total")), units, sold,
                                 orderDiscount);
  }
  // "refunded" only when every item's returned quantity equals its sold quantity; otherwise the
  // sale becomes "partially_refunded".
  const bool allReturned = std::all_of(items.begin(), items.end(), [](const Json& item) {
    return detail::toInt(member(item, "quantity")) ==
           detail::toInt(member(item, "returned_quantity"));
  });
  // settleRefund weighs this refund against what was already returned and the balance still due,
  // giving the new totals and the amount paid out.
  const rules::RefundSettlement settled =
      rules::settleRefund(refund, rules::storedMinorUnits(member(sale, "returned_amount")),
                          rules::storedMinorUnits(member(sale, "balance_due")));
  sale["returned_amount"] = major(settled.returnedAmount);
  sale["balance_due"] = major(settled.balanceDue);
  Json& refunds = sale["refunds"];
  if (!refunds.is_array()) refunds = Json::array();
  // Each return appends its own record, so earlier refunds stay in the history.
  refunds.push_back(Json{{"refunded_at", recordTime(call.core.now())},
                         {"amount", major(refund)},
                         {"paid_out", major(settled.paidOut)}});
  sale["status"] = allReturned ? "refunded" : "partially_refunded";
  storeSale(sql, business, sale, version);
  return Json{{"refund_total", major(refund)}};
}

Json receivePayment(Call& call, soci::session& sql, long long version, long long saleId) {
  const long long business = call.caller.businessId;
  std::optional<Json> found = loadRow(sql, "sales", business, saleId);
  if (!found) throw ServiceError(404, kNotFound);
  Json sale = *found;
  const Json payments = member(call.body, "payments");
  const std::int64_t paid = rules::paidAmount(payments);
  const rules::CreditReceipt receipt =
      rules::receiveCredit(paid, rules::storedMinorUnits(member(sale, "balance_due")),
                           rules::storedMinorUnits(member(sale, "amount_paid")));
  sale["amount_paid"] = major(receipt.amountPaid);
  sale["balance_due"] = major(receipt.balanceDue);
  // The status changes only on full payment; a partial payment leaves it as it was.
  if (receipt.paidInFull) sale["status"] = "paid";
  Json& stored = sale["payments"];
  if (!stored.is_array()) stored = Json::array();
  if (payments.is_array()) {
    // Each payment is copied and stamped with the time it was received when it is an object; other
    // entries are stored as sent.
    for (Json payment : payments) {
      if (payment.is_object()) payment["received_at"] = recordTime(call.core.now());
      stored.push_back(std::move(payment));
    }
  }
  storeSale(sql, business, sale, version);
  return Json{{"received", major(paid)}};
}

Json report(Call& call) {
  const QString period = QString::fromStdString(call.request.get_param_value("period"));
  // The period text chooses the window start relative to now.
  const QDateTime start = rules::reportWindowStart(period, call.core.now());
  // The filter compares created_at as text against recordTime's format, the same format checkout
  // stores.
  std::string startText = recordTime(start);
  Json sales = Json::array();
  call.core.db.read([&](soci::session& sql) {
    std::string body;
    soci::statement st =
        (sql.prepare << "SELECT body FROM sales WHERE business_id = :b AND"
                        " created_at >= :start ORDER BY id",
         soci::into(body), soci::use(call.caller.businessId, "b"), soci::use(startText, "start"));
    st.execute();
    while (st.fetch()) sales.push_back(Json::parse(body));
  });
  // Totals, top items, profit items and the series are all computed in memory from the sales
  // fetched above.
  const ReportSummary summary = rules::summarizeSales(sales, start);
  Json topItems = Json::array();
  for (const Json& item : summary.topItems) topItems.push_back(item);
  Json series = Json::array();
  for (const Json& point : summary.series) series.push_back(point);
  Json topProfitItems = Json::array();
  for (const Json& item : summary.topProfitItems) topProfitItems.push_back(item);
  return Json{{"totals",
               {{"revenue", summary.revenue},
                {"discounts", summary.discounts},
                {"units", summary.units},
                {"sale_count", summary.saleCount},
                {"cost_of_goods", summary.costOfGoods},
                {"gross_profit", summary.grossProfit},
                {"revenue_without_cost", summary.revenueWithoutCost}}},
              {"top_items", topItems},
              {"top_profit_items", topProfitItems},
              {"series", series}};
}

// A receipt or estimate sheet as PDF. Opening a receipt marks the sale's invoice viewed, so
// the PC's unread count and the next pull agree.
void document(Core& core, const httplib::Request& request, httplib::Response& response,
              bool isSale) {
  Json entry;
  std::string company;
  try {
    // Built with an empty body; the id comes from the path and the business from the authenticated
    // caller.
    Call call{core, request, Json::object(), authenticateRequest(core, request), 200};
    const long long id = call.pathId();
    const long long business = call.caller.businessId;
    // A write, not a read, because the first opening of a receipt stores the viewed flag.
    core.db.write([&](soci::session& sql) {
      std::optional<Json> found = loadRow(sql, isSale ? "sales" : "estimates", business, id);
      if (!found) throw ServiceError(404, kNotFound);
      entry = *found;
      const Json settings = settingsOf(sql, business);
      company = textForm(member(settings, "company_name")).toStdString();
      // Only the first view of a sale bumps the counter and writes; estimates and receipts already
      // viewed are only read.
      if (isSale && entry.value("invoice_viewed", false) != true) {
        const long long version = bumpCounter(sql, business);
        // Read again behind the business's lock: a return or payment that committed since
        // the first read would otherwise be written over with the older sale.
        found = loadRow(sql, "sales", business, id);
        if (!found) throw ServiceError(404, kNotFound);
        entry = *found;
        entry["invoice_viewed"] = true;
        storeSale(sql, business, entry, version);
      }
    });
  } catch (const ServiceError& error) {
    response.status = error.status();
    response.set_content(Json{{"error", error.what()}}.dump(), "application/json; charset=utf-8");
    return;
  }
  const QString companyName = QString::fromStdString(company);
  QByteArray pdf;
  try {
    // Rendering runs after the database call has ended, through core.documents; a busy renderer
    // answers with a retry refusal rather than a PDF.
    pdf = core.documents->run([&] { return renderInvoicePdf(entry, companyName, isSale); });
  } catch (const RetryLaterError& busy) {
    answerRefusal(response, busy);
    return;
  }
  response.set_content(pdf.toStdString(), "application/pdf");
}

// Sells an open estimate: the sent lines, discount and customer, or the estimate's own.
Json convertEstimate(Call& call, soci::session& sql, long long version, long long id) {
  const long long business = call.caller.businessId;
  Json estimate = openEstimate(sql, business, id);
  std::vector<SentLine> lines;
  // Sent lines replace the estimate's, and are priced and checked exactly as for a new checkout.
  if (call.body.contains("lines")) {
    lines = sentLines(sql, business, call.body["lines"]);
  } else {
    // Rebuilt from the estimate at today's stored prices, so the price check passes.
    for (const Json& item : estimate["items"]) {
      SentLine line;
      line.stored = loadProduct(sql, business, item["product_id"].get<long long>());
      if (line.stored) {
        line.line.product = storedProduct(*line.stored);
        line.line.cartPrice = line.line.product->sellingPrice;
      }
      // Quantity and discount come from the estimate; a product since removed leaves stored empty,
      // for pricing to refuse.
      line.line.quantity = detail::toInt(item["quantity"]);
      line.line.discountPercent = detail::toDouble(item["discount_percent"]);
      lines.push_back(std::move(line));
    }
  }
  // Each of discount and customer comes from the body when it has that member, and from the
  // estimate otherwise.
  const double discount = call.body.contains("order_discount_percent")
                              ? orderDiscountOf(call.body)
                              : detail::toDouble(estimate["order_discount_percent"]);
  const QString customer = call.body.contains("customer_name")
                               ? customerNameOf(call.body)
                               : textForm(estimate["customer_name"]);
  // Always non-provisional, so no one-pesewa rounding applies.
  Json sale = checkout(call, sql, version, call.body, lines, customer, discount,
                       member(call.body, "credit_sale") == true, false);
  // Marked converted and linked to the sale in the same write, so a later attempt to convert it
  // gets 409.
  estimate["status"] = "converted";
  estimate["sale_id"] = sale["id"];
  storeEstimate(sql, business, estimate, version);
  return sale;
}

}  // namespace

// Every write route bumps the business counter first and passes that version to every row it
// stores.
void registerSalesRoutes(httplib::Server& server, Core& core) {
  // A till sends an operation id with each sale it rings up: a repeat (a second press, or a
  // retry after an answer was lost) gets the first sale back instead of selling again.
  route(server, core, "POST", "/sales/checkout", Role::any, [](Call& call) {
    // The operation id is optional here, but once the member is present it must be valid.
    const bool keyed = call.body.contains("operation_id");
    const std::string key = keyed ? operationId(call.body) : std::string();
    Json answer;
    call.core.db.write([&](soci::session& sql) {
      const long long version = bumpCounter(sql, call.caller.businessId);
      auto sell = [&] {
        return Json{{"sale", checkoutBody(call, sql, version, call.body, false)}};
      };
      // A repeated key returns the stored answer; without a key, each call sells again.
      answer = keyed ? exactlyOnce(sql, call.caller.businessId, "checkout", key, call.body,
                                   call.core.now(), sell)
                     : sell();
    });
    call.status = 201;
    return answer;
  });
  // Unlike checkout, a provisional sale always needs an operation id, and it is recorded under its
  // own scope, "sale".
  route(server, core, "POST", "/sales/provisional", Role::any, [](Call& call) {
    const std::string key = operationId(call.body);
    Json answer;
    call.core.db.write([&](soci::session& sql) {
      const long long version = bumpCounter(sql, call.caller.businessId);
      answer =
          exactlyOnce(sql, call.caller.businessId, "sale", key, call.body, call.core.now(), [&] {
            return Json{{"sale", checkoutBody(call, sql, version, call.body, true)}};
          });
    });
    return answer;
  });
  route(server, core, "GET", "/sales", Role::any, salesPage);
  // Returns the stored body as is, without the saleRow shaping used by the list.
  route(server, core, "GET", R"(/sales/(\d+))", Role::any, [](Call& call) {
    const long long id = call.pathId();
    std::optional<Json> sale;
    call.core.db.read(
        [&](soci::session& sql) { sale = loadRow(sql, "sales", call.caller.businessId, id); });
    if (!sale) throw ServiceError(404, kNotFound);
    return Json{{"sale", *sale}};
  });
  route(server, core, "POST", R"(/sales/(\d+)/returns)", Role::manage, [](Call& call) {
    const long long id = call.pathId();
    Json result;
    call.core.db.write([&](soci::session& sql) {
      result = returnSale(call, sql, bumpCounter(sql, call.caller.businessId), id);
    });
    return Json{{"return", result}};
  });
  route(server, core, "POST", R"(/sales/(\d+)/payments)", Role::manage, [](Call& call) {
    const long long id = call.pathId();
    Json result;
    call.core.db.write([&](soci::session& sql) {
      result = receivePayment(call, sql, bumpCounter(sql, call.caller.businessId), id);
    });
    return Json{{"payment", result}};
  });
  // Lists only open estimates, oldest first.
  route(server, core, "GET", "/estimates", Role::any, [](Call& call) {
    Json estimates = Json::array();
    call.core.db.read([&](soci::session& sql) {
      std::string body;
      soci::statement st = (sql.prepare << "SELECT body FROM estimates WHERE business_id = :b"
                                           " AND status = 'open' ORDER BY id",
                            soci::into(body), soci::use(call.caller.businessId, "b"));
      st.execute();
      while (st.fetch()) estimates.push_back(Json::parse(body));
    });
    return Json{{"estimates", estimates}};
  });
  // A new estimate from the screen, or a queued draft uploaded with its operation id.
  route(server, core, "POST", "/estimates", Role::any, [](Call& call) {
    Json answer;
    // A queued upload is answered 200 and a fresh estimate 201.
    const bool queued = call.body.contains("operation_id");
    const std::string key = queued ? operationId(call.body) : std::string();
    call.core.db.write([&](soci::session& sql) {
      const long long version = bumpCounter(sql, call.caller.businessId);
      auto create = [&] {
        return Json{{"estimate", createEstimate(call, sql, version, call.body)}};
      };
      answer = queued ? exactlyOnce(sql, call.caller.businessId, "estimate", key, call.body,
                                    call.core.now(), create)
                      : create();
    });
    call.status = queued ? 200 : 201;
    return answer;
  });
  route(server, core, "PUT", R"(/estimates/(\d+))", Role::any, [](Call& call) {
    const long long id = call.pathId();
    Json estimate;
    call.core.db.write([&](soci::session& sql) {
      const long long business = call.caller.businessId;
      const long long version = bumpCounter(sql, business);
      // Checked first, so a converted estimate cannot be edited (409).
      const Json stored = openEstimate(sql, business, id);
      const std::vector<SentLine> lines = sentLines(sql, business, member(call.body, "lines"));
      const QString customer = customerNameOf(call.body);
      estimate = priceEntry(lines, customer, false, orderDiscountOf(call.body), call.core.now());
      // Keeps the identifiers and PDF link. Lines, customer and discount are replaced, and
      // created_at becomes now, since priceEntry sets it.
      for (const char* key : {"id", "invoice_number", "estimate_number", "pdf_url"}) {
        estimate[key] = stored[key];
      }
      estimate = estimateRow(estimate);
      storeEstimate(sql, business, estimate, version);
    });
    return Json{{"estimate", estimate}};
  });
  route(server, core, "POST", R"(/estimates/(\d+)/convert)", Role::any, [](Call& call) {
    const long long id = call.pathId();
    // The body does not name the estimate, so the key does: one id converts one estimate.
    const bool keyed = call.body.contains("operation_id");
    // Estimate 12 with operation id "abc" gives the key "12:abc".
    const std::string key =
        keyed ? std::to_string(id) + ":" + operationId(call.body) : std::string();
    Json answer;
    call.core.db.write([&](soci::session& sql) {
      const long long business = call.caller.businessId;
      const long long version = bumpCounter(sql, business);
      auto convert = [&] { return Json{{"sale", convertEstimate(call, sql, version, id)}}; };
      answer = keyed
                   ? exactlyOnce(sql, business, "convert", key, call.body, call.core.now(), convert)
                   : convert();
    });
    call.status = 201;
    return answer;
  });
  route(server, core, "GET", R"(/reports/summary)", Role::manage, report);

  // Registered directly rather than through route(), so they answer with PDF bytes; document
  // authenticates the request itself.
  server.Get(R"(/api/sales/(\d+)/receipt\.pdf)",
             [&core](const httplib::Request& request, httplib::Response& response) {
               document(core, request, response, true);
             });
  server.Get(R"(/api/estimates/(\d+)/estimate\.pdf)",
             [&core](const httplib::Request& request, httplib::Response& response) {
               document(core, request, response, false);
             });
}

}  // namespace qb::service
