#include "models/display_text.h"

namespace qb {
namespace {

bool isDirectionControl(char16_t c) {
  return c == 0x061C                       // Arabic letter mark
         || c == 0x200E || c == 0x200F     // left-to-right and right-to-left marks
         || (c >= 0x202A && c <= 0x202E)   // embeddings, pop, overrides
         || (c >= 0x2066 && c <= 0x2069);  // isolates and their end
}

bool breaksTheLine(char16_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F)  // C0 and C1 controls, NEL and tab included
         || c == 0x2028 || c == 0x2029;        // line and paragraph separators
}

}  // namespace

QString plainName(const QString& text) {
  // Most names need no change: only copy when one does.
  qsizetype first = 0;
  while (first < text.size() && !isDirectionControl(text[first].unicode()) &&
         !breaksTheLine(text[first].unicode())) {
    ++first;
  }
  if (first == text.size()) return text;
  QString plain = text.left(first);
  plain.reserve(text.size());
  for (qsizetype i = first; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (isDirectionControl(c)) continue;
    plain.append(breaksTheLine(c) ? QChar(u' ') : text[i]);
  }
  return plain;
}

QString isolatedName(const QString& text) {
  return QChar(u'\u2068') + plainName(text) + QChar(u'\u2069');
}

}  // namespace qb
