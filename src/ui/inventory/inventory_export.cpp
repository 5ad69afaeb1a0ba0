/*
 * Turns products into CSV text and saves it in one step. csvField guards a value that starts like
 * a formula, then quotes it if needed. exportInventoryCsv builds the header and one CRLF-ended row
 * per product, prepends a UTF-8 byte-order mark and writes through QSaveFile, so the target file
 * changes only on commit.
 */
#include "ui/inventory/inventory_export.h"

#include <QSaveFile>

#include "api/errors.h"
#include "ui/inventory/product_list_model.h"

namespace qb {

QString csvField(const QString& value) {
  QString field = value;
  static const QString kFormulaStarts = QStringLiteral("=+-@\t\r");
  // The guard runs before quoting, so both apply together: "=A,B" becomes 'A-prefixed "'=A,B" and
  // is then quoted whole because of its comma.
  if (!field.isEmpty() && kFormulaStarts.contains(field.front())) field.prepend(QLatin1Char('\''));
  if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
      field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'))) {
    // Embedded quotes are doubled before wrapping, so a"b is written as "a""b".
    field.replace(QLatin1String("\""), QLatin1String("\"\""));
    field = QLatin1Char('"') + field + QLatin1Char('"');
  }
  return field;
}

void exportInventoryCsv(const QString& path, const std::vector<Product>& products) {
  QString text;
  // Capacity hint only, about 80 characters per row plus the header; longer rows just grow the
  // string.
  text.reserve(static_cast<qsizetype>(products.size()) * 80 + 100);
  text += QStringLiteral("SKU,Name,Category,Selling price,Stock quantity,Capacity,Status\r\n");
  for (const Product& product : products) {
    const QStringList fields{
        product.sku,
        product.name,
        product.category,
        QString::number(product.sellingPrice, 'f', 2),
        QString::number(product.stockQuantity),
        QString::number(product.stockCapacity),
        stockStatusOf(product).text,
    };
    for (qsizetype i = 0; i < fields.size(); ++i) {
      if (i) text += QLatin1Char(',');
      text += csvField(fields[i]);
    }
    text += QStringLiteral("\r\n");
  }
  QSaveFile file(path);
  const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
  // A failed open, a short write or a failed commit all throw; without a commit, QSaveFile
  // discards its temporary file and leaves any existing file untouched.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    throw ApiException(QStringLiteral("Could not save the file: %1").arg(file.errorString()), 0);
  }
}

}  // namespace qb
