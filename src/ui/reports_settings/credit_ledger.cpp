#include "ui/reports_settings/credit_ledger.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace qb {
namespace {

constexpr double kTolerance = 0.009;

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
    const QString key = name.toCaseFolded();
    auto found = byCustomer.constFind(key);
    if (found == byCustomer.constEnd()) {
      found = byCustomer.insert(key, ledger.entries.size());
      ledger.entries.push_back(LedgerEntry{name, {}, 0, 0, std::nullopt, 0});
    }
    LedgerEntry& entry = ledger.entries[*found];
    entry.sales.push_back(sale);
    const std::int64_t balance = minor(sale.balanceDue);
    entry.owed += balance;
    if (sale.dueDate) {
      if (!entry.oldestDue || *sale.dueDate < *entry.oldestDue) entry.oldestDue = sale.dueDate;
      if (*sale.dueDate < today) entry.overdue += balance;
    }
  }
  for (LedgerEntry& entry : ledger.entries) {
    if (entry.oldestDue && *entry.oldestDue < today) {
      entry.daysOverdue = static_cast<int>(entry.oldestDue->daysTo(today));
    }
    // Oldest due first; sales without a due date last.
    std::stable_sort(entry.sales.begin(), entry.sales.end(),
                     [](const SaleRecord& a, const SaleRecord& b) {
                       if (!a.dueDate || !b.dueDate) return a.dueDate.has_value() && !b.dueDate;
                       return *a.dueDate < *b.dueDate;
                     });
    ledger.totalOwed += entry.owed;
    ledger.totalOverdue += entry.overdue;
  }
  std::stable_sort(ledger.entries.begin(), ledger.entries.end(),
                   [](const LedgerEntry& a, const LedgerEntry& b) {
                     if (a.daysOverdue != b.daysOverdue) return a.daysOverdue > b.daysOverdue;
                     return a.owed > b.owed;
                   });
  return ledger;
}

}  // namespace qb
