#pragma once

#include <QByteArray>
#include <QString>
#include <QTextDocument>
#include <memory>

#include "documents/receipt_content.h"
#include "models/json.h"

namespace qb {

// A receipt or estimate on a page: the business and its header lines, the number, customer,
// time in words and who served, a table of the lines with their discounts, the order discount,
// the total, the payments with cash tendered and change, and the balance with its due date.
// Amounts print as money ("GH₵35.00").
std::unique_ptr<QTextDocument> invoiceDocument(const ReceiptContent& receipt);

// A sale's receipt (`isSale`) or an estimate sheet laid out as a text document, for a PDF
// writer or a printer alike: both lay it out on their own pages at their own resolution.
// Same rules as renderInvoicePdf.
std::unique_ptr<QTextDocument> invoiceDocument(const Json& entry, const QString& companyName,
                                               bool isSale);

// The document's title: the invoice or the estimate number.
QString invoiceTitle(const Json& entry, bool isSale);

// Renders a sale's receipt (`isSale`) or an estimate sheet from a copy of its entry as a
// paged PDF and returns the bytes. Every value is inserted as plain text, so names typed by
// users are never read as markup. It lays out text with the application's fonts, so it needs
// a QGuiApplication to exist; it may run on any thread, several at once, but never inside a
// repository transaction.
QByteArray renderInvoicePdf(const Json& entry, const QString& companyName, bool isSale);

}  // namespace qb
