#pragma once

#include <QByteArray>
#include <QString>

#include "models/json.h"

namespace qb {

// Renders a sale's receipt (`isSale`) or an estimate sheet from a copy of its entry as a
// paged PDF and returns the bytes. Every value is inserted as plain text, so names typed by
// users are never read as markup. It lays out text with the application's fonts, so it needs
// a QGuiApplication to exist; it may run on any thread, several at once, but never inside a
// repository transaction.
QByteArray renderInvoicePdf(const Json& entry, const QString& companyName, bool isSale);

}  // namespace qb
