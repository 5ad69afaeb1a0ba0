#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "models/json.h"
#include "models/sale_record.h"

namespace qb {

// One customer who still owes: their open sales, oldest due first.
struct LedgerEntry {
  QString customer;  // as written on their most recent sale, trimmed
  QString phone;     // told apart from a namesake by it; empty when the sales name none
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
  // The service's ledger: when it was taken, and whether it is the copy this PC kept
  // because the service could not be reached.
  std::optional<QDateTime> takenAt;
  bool savedCopy = false;
};

// The customers with an open balance among `sales` (newest first, as the store holds them),
// grouped by name (trimmed, compared without case) and phone; a sale paid in full is not
// listed.
CreditLedger buildCreditLedger(const std::vector<SaleRecord>& sales, QDate today);

// The ledger as the service answers it (its amounts in major units, already grouped and
// ordered).
CreditLedger creditLedgerFromJson(const Json& answer);

// The sales with a balance still due, the part of the ledger worth copying off the
// window's thread.
std::vector<SaleRecord> openSales(const std::vector<SaleRecord>& sales);

}  // namespace qb
