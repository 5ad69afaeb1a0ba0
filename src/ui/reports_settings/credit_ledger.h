#pragma once

#include <QDate>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "models/sale_record.h"

namespace qb {

// One customer who still owes: their open sales, oldest due first.
struct LedgerEntry {
  QString customer;  // as written on their most recent sale, trimmed
  std::vector<SaleRecord> sales;
  std::int64_t owed = 0;     // minor units
  std::int64_t overdue = 0;  // minor units owed on sales past their due date
  std::optional<QDate> oldestDue;
  int daysOverdue = 0;  // days the oldest due date lies behind today, 0 when not yet due
};

struct CreditLedger {
  std::vector<LedgerEntry> entries;  // most overdue first
  std::int64_t totalOwed = 0;
  std::int64_t totalOverdue = 0;
};

// The customers with an open balance among `sales` (newest first, as the store holds them),
// grouped by name trimmed and compared without case; a sale paid in full is not listed.
CreditLedger buildCreditLedger(const std::vector<SaleRecord>& sales, QDate today);

// The sales with a balance still due, the part of the ledger worth copying off the
// window's thread.
std::vector<SaleRecord> openSales(const std::vector<SaleRecord>& sales);

}  // namespace qb
