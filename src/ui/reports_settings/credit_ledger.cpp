/*
 * Works out which customers still owe and how much. It does this either from local sale records or
 * from the service's JSON answer. buildCreditLedger keeps sales with a balance, groups them per
 * customer, sums in minor units, dates the overdue part, and sorts. creditLedgerFromJson takes the
 * service's totals and order as they come. openSales uses the same tolerance, so a caller can copy
 * just the open sales before building.
 */
#include "ui/reports_settings/credit_ledger.h"

#include <QHash>
#include <algorithm>
#include <cmath>

#include "models/coercion.h"

namespace qb {
namespace {

// Balances of 0.009 or less count as paid, so a sub-cent rounding remainder doesn't list a
// customer.
constexpr double kTolerance = 0.009;

// Major units become whole cents, rounded to nearest: 12.5 gives 1250.
std::int64_t minor(double amount) { return std::llround(amount * 100); }

}  // namespace

std::vector<SaleRecord> openSales(const std::vector<SaleRecord>& sales) {
  std::vector<SaleRecord> open;
  for (const SaleRecord& sale : sales) {
    if (sale.balanceDue > kTolerance) open.push_back(sale);
  }
  return open;
}

CreditLedger buildCreditLedger(const std::vector<SaleRecord>& sales, QDate today) {
  CreditLedger ledger;
  QHash<QString, std::size_t> byCustomer;
  for (const SaleRecord& sale : sales) {
    if (sale.balanceDue <= kTolerance) continue;
    const QString name = sale.customerName.trimmed();
    // The NUL separator keeps the name and phone parts apart, so "Ann"+"B1" and "AnnB"+"1" stay
    // different keys. The name ignores case; the phone must match exactly.
    const QString key = name.toCaseFolded() + QChar(0) + sale.customerPhone;
    auto found = byCustomer.constFind(key);
    if (found == byCustomer.constEnd()) {
      // The map stores an index, not a reference, because push_back may move the entries.
      found = byCustomer.insert(key, ledger.entries.size());
      // The group keeps the trimmed name of the first sale seen for its key.
      ledger.entries.push_back(LedgerEntry{name, sale.customerPhone, {}, 0, 0, std::nullopt, 0});
    }
    LedgerEntry& entry = ledger.entries[*found];
    entry.sales.push_back(sale);
    const std::int64_t balance = minor(sale.balanceDue);
    entry.owed += balance;
    if (sale.dueDate) {
      if (!entry.oldestDue || *sale.dueDate < *entry.oldestDue) entry.oldestDue = sale.dueDate;
      // A sale due today is not overdue; only dates strictly before today add to overdue.
      if (*sale.dueDate < today) entry.overdue += balance;
    }
  }
  for (LedgerEntry& entry : ledger.entries) {
    if (entry.oldestDue && *entry.oldestDue < today) {
      // For example, an oldest due date of 1 March with today 11 March gives 10. Customers not yet
      // due keep 0.
      entry.daysOverdue = static_cast<int>(entry.oldestDue->daysTo(today));
    }
    // Oldest due first; sales without a due date last.
    std::stable_sort(entry.sales.begin(), entry.sales.end(),
                     [](const SaleRecord& a, const SaleRecord& b) {
                       // If either date is missing, a comes first only when a is dated and b is
                       // not. Two undated sales tie and keep their incoming order.
                       if (!a.dueDate || !b.dueDate) return a.dueDate.has_value() && !b.dueDate;
                       return *a.dueDate < *b.dueDate;
                     });
    ledger.totalOwed += entry.owed;
    ledger.totalOverdue += entry.overdue;
  }
  // Sorting is by days overdue, then by amount owed, both descending. Full ties keep the order in
  // which customers were first met.
  std::stable_sort(ledger.entries.begin(), ledger.entries.end(),
                   [](const LedgerEntry& a, const LedgerEntry& b) {
                     if (a.daysOverdue != b.daysOverdue) return a.daysOverdue > b.daysOverdue;
                     return a.owed > b.owed;
                   });
  return ledger;
}

CreditLedger creditLedgerFromJson(const Json& answer) {
  using detail::member;
  CreditLedger ledger;
  // Totals are read from the answer, not summed from its customers.
  ledger.totalOwed = minor(detail::toDouble(member(answer, "total_owed")));
  ledger.totalOverdue = minor(detail::toDouble(member(answer, "total_overdue")));
  const Json& taken = member(answer, "taken_at");
  if (detail::present(taken)) {
    const QDateTime time = QDateTime::fromString(detail::textForm(taken), Qt::ISODate);
    // A missing or unparsable time leaves takenAt empty. A valid time is kept in UTC.
    if (time.isValid()) ledger.takenAt = time.toUTC();
  }
  ledger.savedCopy = detail::toFlag(member(answer, "saved_copy"));
  const Json& customers = member(answer, "customers");
  // Without a customers array the ledger keeps its totals but has no entries.
  if (!customers.is_array()) return ledger;
  for (const Json& customer : customers) {
    LedgerEntry entry;
    entry.customer = detail::textForm(member(customer, "customer_name"));
    const Json& phone = member(customer, "customer_phone");
    if (detail::present(phone)) entry.phone = detail::textForm(phone);
    entry.owed = minor(detail::toDouble(member(customer, "owed")));
    entry.overdue = minor(detail::toDouble(member(customer, "overdue")));
    const Json& due = member(customer, "oldest_due");
    if (detail::present(due)) entry.oldestDue = detail::parseIsoDate(detail::textForm(due));
    // Days overdue are taken from the service, not computed against today.
    entry.daysOverdue = detail::toInt32(member(customer, "days_overdue"));
    const Json& sales = member(customer, "sales");
    if (sales.is_array()) {
      for (const Json& sale : sales) entry.sales.push_back(SaleRecord::fromJson(sale));
    }
    ledger.entries.push_back(std::move(entry));
  }
  return ledger;
}

}  // namespace qb
