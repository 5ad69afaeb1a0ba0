#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "models/json.h"

namespace qb {

// One sale as listed in sales history.
struct SaleRecord {
  QString invoiceNumber{};
  int id = 0;
  QString customerName{};
  QString customerPhone{};  // empty when the sale names none
  QString status{};         // first letter upper-cased: "Paid", "Credit", "Partially_refunded"
  QDateTime createdAt{};    // local time
  double total = 0;
  double balanceDue = 0;
  std::optional<QDate> dueDate{};
  int itemCount = 0;
  std::optional<QString> pdfUrl{};
  bool invoiceViewed = false;

  // Never rejects. "created_at" is read as a UTC time written without a zone designator.
  static SaleRecord fromJson(const Json& json);

  bool operator==(const SaleRecord&) const = default;
};

// One page of sales history. The sales stay maps; the store reads them with
// SaleRecord::fromJson.
struct SalesResponse {
  std::vector<Json> sales{};
  int total = 0;        // sales at the source
  int unreadTotal = 0;  // sales whose invoice has not been opened

  // Throws std::invalid_argument when the answer is not an object, "sales" is not a list or
  // "total"/"unread_total" is not a number; missing members read as empty. List elements
  // that are not objects are left out.
  static SalesResponse fromJson(const Json& json);

  bool operator==(const SalesResponse&) const = default;
};

}  // namespace qb
