#pragma once

#include <QByteArray>
#include <QString>
#include <QTextCharFormat>

class QTextCursor;
class QTextDocument;
class QTextTable;

namespace qb {

// The three looks every printed document uses.
struct PageFormats {
  QTextCharFormat plain;
  QTextCharFormat heading;
  QTextCharFormat bold;
};

// The size of everything but the heading on a printed page.
constexpr int kBodyPointSize = 10;

// Starts a document at `cursor` with the business name as its heading and returns the
// formats. insertText never reads markup, so a name prints as typed, in an isolate of its
// own and without direction controls or line breaks.
PageFormats startPage(QTextCursor& cursor, const QString& businessName);

// Writes `text` into a table cell; every column after the first is aligned right.
void insertCell(QTextTable* table, int row, int column, const QString& text,
                const QTextCharFormat& format);

// Lays `document` out on PDF pages titled `title` and returns the file's bytes.
QByteArray printPdf(QTextDocument& document, const QString& title);

}  // namespace qb
