/*
 * Pulls text out of PDF bytes with Poppler, either as one string per page or as the positioned
 * words of a single page; pdfFilePages reads a file and passes its bytes to pdfPages. Each call
 * loads its own document and owns it through unique_ptr.
 */
#include "pdf_text.h"

#include <poppler-document.h>
#include <poppler-page.h>
#include <QFile>
#include <memory>
#include <vector>

namespace qb::test {

QStringList pdfPages(const QByteArray& pdf) {
  if (pdf.isEmpty()) return {};
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(pdf.constData(), static_cast<int>(pdf.size())));
  // A locked document gives no pages at all, not a list of empty pages.
  if (!document || document->is_locked()) return {};
  QStringList pages;
  for (int index = 0; index < document->pages(); ++index) {
    std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) {
      // A page that cannot be created keeps its slot as an empty string, so list indexes still
      // match page numbers.
      pages << QString();
      continue;
    }
    const std::vector<char> utf8 = page->text().to_utf8();
    pages << QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  }
  return pages;
}

std::vector<PdfWord> pdfWords(const QByteArray& pdf, int page) {
  std::vector<PdfWord> words;
  if (pdf.isEmpty()) return words;
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(pdf.constData(), static_cast<int>(pdf.size())));
  // A page number past the last page gives an empty list instead of failing.
  if (!document || page >= document->pages()) return words;
  std::unique_ptr<poppler::page> read(document->create_page(page));
  if (!read) return words;
  for (const poppler::text_box& box : read->text_list()) {
    const std::vector<char> utf8 = box.text().to_utf8();
    const poppler::rectf bounds = box.bbox();
    // The box copies Poppler's bounding rectangle as it is, in the page's own coordinates.
    words.push_back(PdfWord{QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())),
                            QRectF(bounds.x(), bounds.y(), bounds.width(), bounds.height())});
  }
  return words;
}

QStringList pdfFilePages(const QString& path) {
  QFile file(path);
  // A file that cannot be opened gives the same empty list as bytes that are not a PDF.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return pdfPages(file.readAll());
}

}  // namespace qb::test
