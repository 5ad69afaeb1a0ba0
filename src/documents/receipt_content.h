#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "models/json.h"

namespace qb {

// What a shop prints above and below every receipt, kept per PC with the receipt printer.
struct ReceiptHeader {
  QString shopName;  // empty: the business name
  QString address;
  QString phone;
  QString taxNumber;
  QStringList footer;
};

struct ReceiptItem {
  QString name;
  std::int64_t quantity = 0;
  std::int64_t unitPrice = 0;     // minor units
  double discountPercent = 0;     // the line discount
  std::int64_t lineDiscount = 0;  // price × quantity less the line total, minor units
  std::int64_t lineTotal = 0;     // minor units
};

struct ReceiptPayment {
  QString method;  // as a person reads it: "Cash", "MoMo", "Card", "Bank"
  std::int64_t amount = 0;
};

// One receipt (or estimate) as every paper prints it: read once from the stored entry, with
// every amount in minor units, so the A4 page, the roll page and the ESC/POS bytes cannot
// disagree on a figure.
struct ReceiptContent {
  bool isSale = true;
  // A sale recorded on this PC while offline, not yet checked by the service: its receipt
  // says so, so nobody takes it for a confirmed invoice.
  bool provisional = false;
  QString shopName;         // plain text, no controls or line breaks
  QStringList headerLines;  // address, phone, tax number: those that are set
  QStringList footerLines;
  QString kind;    // "Receipt", "Provisional receipt" or "Estimate"
  QString number;  // invoice or estimate number
  QString customer;
  QString cashier;        // who printed it; empty when unknown
  QDateTime createdAt;    // local time; invalid when the stored time does not read
  QString createdAtText;  // the stored time, for an entry whose time does not read
  std::vector<ReceiptItem> items;
  std::int64_t linesTotal = 0;  // the line totals added up, before the order discount
  double orderDiscountPercent = 0;
  std::int64_t orderDiscount = 0;  // linesTotal less total
  std::int64_t total = 0;
  std::vector<ReceiptPayment> payments;
  std::int64_t amountPaid = 0;
  std::int64_t balanceDue = 0;
  std::optional<std::int64_t> cashTendered;
  std::optional<std::int64_t> change;
  std::optional<QDate> dueDate;  // a credit sale's

  // "14 December 2026, 23:53" in local time, or the stored text when it does not read.
  QString when() const;
  // "Receipt LOCAL-000042".
  QString title() const { return kind + QLatin1Char(' ') + number; }
  // The warning a provisional receipt carries; empty for any other.
  QString provisionalNote() const;
  // Whether the customer paid any cash that the sale keeps.
  bool tookCash() const;
};

// Reads a sale (`isSale`) or estimate entry as stored by the engine or the service. Amounts
// that do not read count as 0, so an old or odd entry still prints; names lose their
// direction controls and line breaks.
ReceiptContent receiptContent(const Json& entry, bool isSale, const QString& businessName,
                              const ReceiptHeader& header = {}, const QString& cashier = {});

// Whether a completed checkout opens the cash drawer: only a sale (never an estimate) that
// kept cash or handed change back. A sale that failed never reaches a receipt, so it never
// opens it either.
bool opensDrawer(const ReceiptContent& receipt);

// Whether `role` may open the drawer by hand, outside a sale.
bool mayOpenDrawer(const QString& role);

}  // namespace qb
