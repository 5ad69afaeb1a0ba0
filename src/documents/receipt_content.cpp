/*
 * Reads a stored sale or estimate entry (JSON) into a ReceiptContent for printers and PDFs. A
 * missing or malformed field falls back to 0, empty text or nullopt instead of stopping the print.
 * Small helpers coerce amounts, percents, text, payment methods, times and due dates.
 * receiptContent applies them field by field and derives each line's discount, the lines' total
 * and the order discount. For an estimate it stops after the items and the total. opensDrawer
 * decides the drawer from the content; mayOpenDrawer decides it from a role.
 */
#include "documents/receipt_content.h"

#include <QLocale>

#include "models/coercion.h"
#include "models/display_text.h"
#include "rules/money.h"
#include "rules/stamps.h"

namespace qb {
namespace {

using detail::member;
using detail::present;
using detail::textForm;

// A stored amount in minor units. A receipt must print whatever was stored, so text that
// reads as a number counts and anything else counts as 0 rather than stopping the print.
std::int64_t amount(const Json& value) {
  if (!present(value)) return 0;
  try {
    // Numbers are taken as stored minor units; any other value is read with rules::number and
    // rounded through rules::roundedMinorUnits. An exception from either step gives 0.
    if (value.is_number()) return rules::storedMinorUnits(value);
    return rules::roundedMinorUnits(rules::number(value));
  } catch (const std::exception&) {
    return 0;
  }
}

double percent(const Json& value) {
  try {
    const double read = present(value) ? rules::number(value) : 0;
    // A value that isPercent rejects, or one that cannot be read at all, counts as 0.
    return rules::isPercent(read) ? read : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

QString text(const Json& value) { return plainName(textForm(value)).trimmed(); }

QString methodLabel(const QString& method) {
  // Known codes are matched after trimming and lowering, so " MOMO " becomes "MoMo". The "Cash"
  // label produced here is the one tookCash looks for. Unknown methods print as given, passed
  // through plainName and trimmed.
  const QString lower = method.trimmed().toLower();
  if (lower == QLatin1String("cash")) return QStringLiteral("Cash");
  if (lower == QLatin1String("momo") || lower == QLatin1String("mobile_money")) {
    return QStringLiteral("MoMo");
  }
  if (lower == QLatin1String("card")) return QStringLiteral("Card");
  if (lower == QLatin1String("bank") || lower == QLatin1String("bank_transfer")) {
    return QStringLiteral("Bank transfer");
  }
  return plainName(method).trimmed();
}

// The stored UTC time in local time; a time that already carries a zone is read as such.
QDateTime readTime(const QString& stored) {
  QDateTime time = rules::readStoredStamp(stored);
  // If both readings fail, the result is a null QDateTime, and when() then falls back to the
  // stored text.
  if (!time.isValid()) time = QDateTime::fromString(stored, Qt::ISODateWithMs);
  return time.isValid() ? time.toLocalTime() : QDateTime();
}

std::optional<QDate> readDueDate(const Json& value) {
  if (!present(value)) return std::nullopt;
  const QString stored = textForm(value).trimmed();
  // Only the first ten characters are parsed, so a stored stamp with a time part still yields its
  // date.
  QDate date = QDate::fromString(stored.left(10), Qt::ISODate);
  if (!date.isValid()) return std::nullopt;
  return date;
}

}  // namespace

QString ReceiptContent::when() const {
  // When no time could be read, the raw stored text is shown, which may be empty.
  if (!createdAt.isValid()) return createdAtText;
  // English month names whatever the PC's language, as every screen writes dates.
  static const QLocale english(QLocale::English, QLocale::UnitedKingdom);
  return english.toString(createdAt, QStringLiteral("d MMMM yyyy, HH:mm"));
}

QString ReceiptContent::provisionalNote() const {
  return provisional ? QStringLiteral("Pending server stock check; not a confirmed invoice.")
                     : QString();
}

bool ReceiptContent::tookCash() const {
  // Either cash tendered above zero or any payment labelled "Cash" with an amount above zero
  // counts as taking cash.
  if (cashTendered && *cashTendered > 0) return true;
  for (const ReceiptPayment& payment : payments) {
    if (payment.method == QLatin1String("Cash") && payment.amount > 0) return true;
  }
  return false;
}

ReceiptContent receiptContent(const Json& entry, bool isSale, const QString& businessName,
                              const ReceiptHeader& header, const QString& cashier) {
  ReceiptContent receipt;
  receipt.isSale = isSale;
  const QString shop = plainName(header.shopName).trimmed();
  // The shop name from the header wins; the business name is used only when the shop name is empty
  // after cleaning.
  receipt.shopName = shop.isEmpty() ? plainName(businessName).trimmed() : shop;
  // A header line is added only when its value is non-empty after plainName and trim, with its
  // prefix in front: "Tel " plus the phone number.
  const auto addHeader = [&receipt](const char* prefix, const QString& value) {
    const QString plain = plainName(value).trimmed();
    if (!plain.isEmpty()) receipt.headerLines << QLatin1String(prefix) + plain;
  };
  addHeader("", header.address);
  addHeader("Tel ", header.phone);
  addHeader("Tax no. ", header.taxNumber);
  for (const QString& line : header.footer) {
    const QString plain = plainName(line).trimmed();
    if (!plain.isEmpty()) receipt.footerLines << plain;
  }
  // Only a sale can be provisional, and the status is compared without regard to case.
  receipt.provisional =
      isSale &&
      text(member(entry, "status")).compare(QLatin1String("provisional"), Qt::CaseInsensitive) == 0;
  receipt.kind = !isSale               ? QStringLiteral("Estimate")
                 : receipt.provisional ? QStringLiteral("Provisional receipt")
                                       : QStringLiteral("Receipt");
  receipt.number = text(member(entry, isSale ? "invoice_number" : "estimate_number"));
  receipt.customer = text(member(entry, "customer_name"));
  if (receipt.customer.isEmpty()) receipt.customer = QStringLiteral("Walk-in customer");
  receipt.cashier = plainName(cashier).trimmed();
  receipt.createdAtText = text(member(entry, "created_at"));
  // The text is kept alongside the parsed time so that when() can fall back to it.
  receipt.createdAt = readTime(receipt.createdAtText);

  const Json& items = member(entry, "items");
  if (items.is_array()) {
    for (const Json& stored : items) {
      ReceiptItem item;
      item.name = text(member(stored, "product_name"));
      item.quantity = detail::toInt(member(stored, "quantity"));
      item.unitPrice = amount(member(stored, "unit_price"));
      item.discountPercent = percent(member(stored, "discount_percent"));
      item.lineTotal = amount(member(stored, "line_total"));
      try {
        // The line discount is unit price times quantity less the line total, never below 0: 3 at
        // 500 with a line total of 1375 gives 125. A throw from the stored arithmetic gives 0.
        item.lineDiscount = std::max<std::int64_t>(
            0, rules::subtractStored(rules::multiplyStored(item.unitPrice, item.quantity),
                                     item.lineTotal));
      } catch (const std::exception&) {
        item.lineDiscount = 0;
      }
      try {
        // A line whose addition throws is left out of linesTotal, but it is still listed.
        receipt.linesTotal = rules::addStored(receipt.linesTotal, item.lineTotal);
      } catch (const std::exception&) {
      }
      receipt.items.push_back(std::move(item));
    }
  }
  receipt.total = amount(member(entry, "total"));
  receipt.orderDiscountPercent = percent(member(entry, "order_discount_percent"));
  // The order discount is how far the lines' total exceeds the order total: lines of 5000 against
  // a total of 4500 give 500. A total above the lines gives 0.
  receipt.orderDiscount = std::max<std::int64_t>(0, receipt.linesTotal - receipt.total);
  // An estimate returns here, so its payments, paid amount, balance, cash and due date keep their
  // defaults.
  if (!isSale) return receipt;

  const Json& payments = member(entry, "payments");
  if (payments.is_array()) {
    for (const Json& stored : payments) {
      // "method" is used when it is present, and "payment_method" otherwise.
      const Json& method = present(member(stored, "method")) ? member(stored, "method")
                                                             : member(stored, "payment_method");
      ReceiptPayment payment{methodLabel(textForm(method)), amount(member(stored, "amount"))};
      // Payments of zero or less are left off the receipt.
      if (payment.amount > 0) receipt.payments.push_back(std::move(payment));
    }
  }
  receipt.amountPaid = amount(member(entry, "amount_paid"));
  receipt.balanceDue = amount(member(entry, "balance_due"));
  // Change is read only when cash_tendered is present, so the two are always set together. A
  // missing change_given then reads as 0.
  if (present(member(entry, "cash_tendered"))) {
    receipt.cashTendered = amount(member(entry, "cash_tendered"));
    receipt.change = amount(member(entry, "change_given"));
  }
  // A due date is looked for only while a balance remains.
  if (receipt.balanceDue > 0) receipt.dueDate = readDueDate(member(entry, "due_date"));
  return receipt;
}

// Only a sale that took cash opens the drawer; an estimate never does.
bool opensDrawer(const ReceiptContent& receipt) { return receipt.isSale && receipt.tookCash(); }

bool mayOpenDrawer(const QString& role) {
  // Only these two exact role strings qualify, and the match is case-sensitive.
  return role == QLatin1String("administrator") || role == QLatin1String("manager");
}

}  // namespace qb
