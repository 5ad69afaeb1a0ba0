// The books: the end-of-day figures and the credit ledger over every sale on the service, and
// the mark that a receipt was printed.
#include <QHash>
#include <algorithm>

#include "models/coercion.h"
#include "rules/money.h"
#include "rules/reports.h"
#include "service/service_internal.h"

namespace qb::service {

namespace {

using detail::textForm;

// A window bound as the PC sends it: an ISO 8601 time with its zone.
QDateTime windowBound(const Call& call, const char* name) {
  const std::string text = call.request.get_param_value(name);
  const QDateTime time = QDateTime::fromString(QString::fromStdString(text), Qt::ISODate);
  if (!time.isValid() || time.timeSpec() == Qt::LocalTime) {
    throw ServiceError(422, "Invalid report window.");
  }
  return time.toUTC();
}

// `endOfDay`: the day [start, end) from every sale made before its end, since a payment on
// an old credit sale or a return of an old sale belongs to the day it was recorded.
Json endOfDayFigures(Call& call) {
  const QDateTime start = windowBound(call, "start");
  const QDateTime end = windowBound(call, "end");
  // A calendar day is 23 to 25 hours long where clocks change; more is not a day.
  if (end <= start || start.secsTo(end) > 26 * 3600) {
    throw ServiceError(422, "Invalid report window.");
  }
  std::string endText = recordTime(end);
  Json sales = Json::array();
  call.core.db.read([&](soci::session& sql) {
    std::string body;
    soci::statement st =
        (sql.prepare << "SELECT body FROM sales WHERE business_id = :b AND"
                        " created_at < :until ORDER BY id",
         soci::into(body), soci::use(call.caller.businessId, "b"), soci::use(endText, "until"));
    st.execute();
    while (st.fetch()) sales.push_back(Json::parse(body));
  });
  return rules::endOfDay(sales, start, end).toJson();
}

double major(std::int64_t minor) { return static_cast<double>(minor) / 100; }

// A customer who owes, told apart by name (trimmed, compared without case) and phone.
struct Debtor {
  QString name;
  QString phone;
  std::int64_t owed = 0;
  std::int64_t overdue = 0;
  std::optional<QDate> oldestDue;
  std::vector<Json> sales;  // slim rows, oldest due first
};

std::optional<QDate> dueOf(const Json& sale) {
  const Json& due = detail::member(sale, "due_date");
  if (!detail::present(due)) return std::nullopt;
  std::optional<QDate> date = detail::parseIsoDate(detail::textForm(due).left(10));
  if (date && !date->isValid()) date.reset();
  return date;
}

std::optional<long long> numberParam(const Call& call, const char* name) {
  if (!call.request.has_param(name)) return std::nullopt;
  const auto value =
      detail::parseDecimalInteger(QString::fromStdString(call.request.get_param_value(name)));
  if (!value || *value < 0) throw ServiceError(422, "Invalid ledger page.");
  return *value;
}

// `creditLedger`: every customer with an open balance over every sale of the business, most
// overdue first, one page of customers at a time with the totals of all of them. Overdue is
// judged against the PC's `today` (its local calendar day).
Json creditLedger(Call& call) {
  QDate today = call.core.now().date();
  if (call.request.has_param("today")) {
    today = detail::parseIsoDate(QString::fromStdString(call.request.get_param_value("today")))
                .value_or(QDate());

    if (!today.isValid()) throw ServiceError(422, "Invalid ledger page.");
  }
  const long long offset = numberParam(call, "offset").value_or(0);
  const long long limit = std::clamp<long long>(numberParam(call, "limit").value_or(50), 1, 200);

  std::vector<Debtor> debtors;
  QHash<QString, std::size_t> byKey;
  call.core.db.read([&](soci::session& sql) {
    std::string body;
    // A settled sale is stored with "balance_due":0.0; those are left in the database.
    std::string settled = R"(%"balance_due":0.0,%)";
    soci::statement st =
        (sql.prepare << "SELECT body FROM sales WHERE business_id = :b AND"
                        " body NOT LIKE :settled ORDER BY id",
         soci::into(body), soci::use(call.caller.businessId, "b"), soci::use(settled, "settled"));
    st.execute();
    while (st.fetch()) {
      const Json sale = Json::parse(body);
      const std::int64_t balance = rules::storedMinorUnits(detail::member(sale, "balance_due"));
      if (balance <= 0) continue;
      const QString name = textForm(detail::member(sale, "customer_name")).trimmed();
      const Json& phoneValue = detail::member(sale, "customer_phone");
      const QString phone =
          detail::present(phoneValue) ? textForm(phoneValue).trimmed() : QString();
      const QString key = name.toCaseFolded() + QChar(0) + phone;
      auto found = byKey.constFind(key);
      if (found == byKey.constEnd()) {
        found = byKey.insert(key, debtors.size());
        Debtor debtor;
        debtor.phone = phone;
        debtors.push_back(std::move(debtor));
      }
      Debtor& debtor = debtors[*found];
      debtor.name = name;  // as written on the most recent sale
      debtor.owed += balance;
      const std::optional<QDate> due = dueOf(sale);
      if (due) {
        if (!debtor.oldestDue || *due < *debtor.oldestDue) debtor.oldestDue = due;
        if (*due < today) debtor.overdue += balance;
      }
      Json row = saleRow(sale);
      row["customer_phone"] = phone.toStdString();
      debtor.sales.push_back(std::move(row));
    }
  });

  auto daysOverdue = [today](const Debtor& debtor) -> qint64 {
    return debtor.oldestDue && *debtor.oldestDue < today ? debtor.oldestDue->daysTo(today) : 0;
  };
  std::stable_sort(debtors.begin(), debtors.end(), [&](const Debtor& a, const Debtor& b) {
    if (daysOverdue(a) != daysOverdue(b)) return daysOverdue(a) > daysOverdue(b);
    return a.owed > b.owed;
  });
  std::int64_t totalOwed = 0;
  std::int64_t totalOverdue = 0;
  for (const Debtor& debtor : debtors) {
    totalOwed += debtor.owed;
    totalOverdue += debtor.overdue;
  }
  Json customers = Json::array();
  for (long long index = offset;
       index < static_cast<long long>(debtors.size()) && index < offset + limit; ++index) {
    Debtor& debtor = debtors[static_cast<std::size_t>(index)];
    std::stable_sort(debtor.sales.begin(), debtor.sales.end(), [](const Json& a, const Json& b) {
      const std::optional<QDate> left = dueOf(a);
      const std::optional<QDate> right = dueOf(b);
      if (!left || !right) return left.has_value() && !right;
      return *left < *right;
    });
    Json sales = Json::array();
    for (Json& row : debtor.sales) sales.push_back(std::move(row));
    customers.push_back(
        Json{{"customer_name", debtor.name.toStdString()},
             {"customer_phone", debtor.phone.toStdString()},
             {"owed", major(debtor.owed)},
             {"overdue", major(debtor.overdue)},
             {"oldest_due", debtor.oldestDue
                                ? Json(debtor.oldestDue->toString(Qt::ISODate).toStdString())
                                : Json(nullptr)},
             {"days_overdue", daysOverdue(debtor)},
             {"sales", std::move(sales)}});
  }
  return Json{{"taken_at", zoneTime(call.core.now())},
              {"today", today.toString(Qt::ISODate).toStdString()},
              {"total_owed", major(totalOwed)},
              {"total_overdue", major(totalOverdue)},
              {"customer_total", static_cast<long long>(debtors.size())},
              {"offset", offset},
              {"customers", std::move(customers)}};
}

// Only a receipt that was printed counts as viewed; a reprint writes nothing.
Json markViewed(Call& call) {
  const long long id = call.pathId();
  const long long business = call.caller.businessId;
  call.core.db.write([&](soci::session& sql) {
    std::string body;
    int viewed = 0;
    sql << "SELECT body, invoice_viewed FROM sales WHERE business_id = :b AND id = :id",
        soci::into(body), soci::into(viewed), soci::use(business, "b"), soci::use(id, "id");
    if (!sql.got_data()) throw ServiceError(404, kNotFound);
    if (viewed != 0) return;
    Json sale = Json::parse(body);
    sale["invoice_viewed"] = true;
    std::string text = sale.dump();
    long long version = bumpCounter(sql, business);
    sql << "UPDATE sales SET body = :body, version = :version, invoice_viewed = 1"
           " WHERE business_id = :b AND id = :id",
        soci::use(text, "body"), soci::use(version, "version"), soci::use(business, "b"),
        soci::use(id, "id");
  });
  return Json{{"viewed", true}};
}

}  // namespace

void registerBooksRoutes(httplib::Server& server, Core& core) {
  route(server, core, "GET", "/reports/end-of-day", Role::manage, endOfDayFigures);
  route(server, core, "POST", R"(/sales/(\d+)/viewed)", Role::any, markViewed);
  route(server, core, "GET", "/reports/credit-ledger", Role::any, creditLedger);
}

}  // namespace qb::service
