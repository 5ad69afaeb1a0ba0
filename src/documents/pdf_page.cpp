#include "documents/pdf_page.h"

#include <QBuffer>
#include <QPdfWriter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include "models/display_text.h"

namespace qb {

PageFormats startPage(QTextCursor& cursor, const QString& businessName) {
  // The body size in points: the application's font is set in pixels for the screens, and
  // pixels on a 1200 dpi PDF page would print the body about one point high.
  QTextDocument* document = cursor.document();
  QFont body = document->defaultFont();
  body.setPointSize(kBodyPointSize);
  document->setDefaultFont(body);
  PageFormats formats;
  formats.plain = cursor.charFormat();
  formats.heading = formats.plain;
  formats.heading.setFontPointSize(22);
  formats.bold = formats.plain;
  formats.bold.setFontWeight(QFont::Bold);
  cursor.insertText(isolatedName(businessName), formats.heading);
  cursor.insertBlock(QTextBlockFormat(), formats.plain);
  return formats;
}

void insertCell(QTextTable* table, int row, int column, const QString& text,
                const QTextCharFormat& format) {
  QTextCursor cell = table->cellAt(row, column).firstCursorPosition();
  if (column > 0) {
    QTextBlockFormat alignRight = cell.blockFormat();
    alignRight.setAlignment(Qt::AlignRight);
    cell.setBlockFormat(alignRight);
  }
  cell.insertText(text, format);
}

QByteArray printPdf(QTextDocument& document, const QString& title) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setCreator(QStringLiteral("Quillbase"));
    writer.setTitle(title);
    // Lays the document out on the writer's pages, flowing tables onto further pages.
    document.print(&writer);
  }
  buffer.close();
  return bytes;
}

}  // namespace qb
