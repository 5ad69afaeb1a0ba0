#include "service/reading/document_reader.h"

#include <allheaders.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "service/reading/text_layout.h"

namespace qb::service::reading {

namespace {

using Clock = std::chrono::steady_clock;

// Poppler's global state is shared by every document; documents are opened, read and
// rendered one at a time. Character recognition runs outside this lock.
std::mutex& popplerMutex() {
  static std::mutex mutex;
  return mutex;
}

void quietLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    setMsgSeverity(L_SEVERITY_NONE);
    // A photo needs more room than Qt's default 128 MB once decoded; the pixel limit is
    // checked before decoding, so this only allows what that limit allows.
    QImageReader::setAllocationLimit(256);
  });
}

void checkTime(Clock::time_point deadline, const std::atomic<bool>& stop) {
  if (stop.load()) throw ReadingStopped();
  if (Clock::now() >= deadline) throw ReadingError(kReadingTooLong);
}

struct PixDeleter {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

PixPtr greyPix(const QImage& image) {
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  PixPtr pix(pixCreate(grey.width(), grey.height(), 8));
  if (!pix) throw ReadingError(kUnreadableFile);
  l_uint32* data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  for (int y = 0; y < grey.height(); ++y) {
    const uchar* source = grey.constScanLine(y);
    l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
    for (int x = 0; x < grey.width(); ++x) SET_DATA_BYTE(line, x, source[x]);
  }
  pixSetResolution(pix.get(), 300, 300);
  return pix;
}

// The median height of the marks on the page (mostly characters), in pixels.
double markHeight(Pix* grey) {
  PixPtr binary(pixConvertTo1(grey, 140));
  if (!binary) return 0;
  Boxa* boxes = pixConnCompBB(binary.get(), 8);
  if (!boxes) return 0;
  std::vector<int> heights;
  const int count = boxaGetCount(boxes);
  for (int i = 0; i < count; ++i) {
    l_int32 x, y, w, h;
    if (boxaGetBoxGeometry(boxes, i, &x, &y, &w, &h) != 0) continue;
    if (h >= 6 && h <= 400 && w <= 3 * h) heights.push_back(h);
  }
  boxaDestroy(&boxes);
  if (heights.size() < 5) return 0;
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  return heights[heights.size() / 2];
}

// Paints the ruled lines of a table white: a rule touching a row of text makes the row
// unreadable. A rule is a straight dark run over a sixth of the width (or height).
void removeRules(Pix* grey) {
  // Anything darker than paper: a thin rule is often only grey once photographed.
  PixPtr binary(pixConvertTo1(grey, 185));
  if (!binary) return;
  const int width = pixGetWidth(grey);
  const int height = pixGetHeight(grey);
  for (const auto& [across, down] :
       {std::pair{std::max(40, width / 6), 1}, std::pair{1, std::max(40, height / 6)}}) {
    PixPtr rules(pixOpenBrick(nullptr, binary.get(), across, down));
    if (!rules) continue;
    PixPtr covered(pixDilateBrick(nullptr, rules.get(), down == 1 ? 1 : 7, down == 1 ? 7 : 1));
    if (covered) pixPaintThroughMask(grey, covered.get(), 0, 0, 255);
  }
}

// Grey, without speckles, straightened, and scaled so characters are about as tall as in a
// 300 dpi scan of printed text.
PixPtr cleanedForReading(const QImage& image) {
  PixPtr pix = greyPix(image);
  PixPtr smooth(pixMedianFilter(pix.get(), 3, 3));
  if (smooth) pix = std::move(smooth);
  PixPtr straight(pixDeskew(pix.get(), 0));
  if (straight) pix = std::move(straight);
  removeRules(pix.get());
  const double height = markHeight(pix.get());
  if (height > 0) {
    const double scale = std::clamp(30.0 / height, 0.5, 4.0);
    if (std::fabs(scale - 1.0) > 0.15) {
      PixPtr scaled(
          pixScale(pix.get(), static_cast<l_float32>(scale), static_cast<l_float32>(scale)));
      if (scaled) pix = std::move(scaled);
    }
  }
  return pix;
}

bool cancelRequested(void* stop, int) {
  return static_cast<const std::atomic<bool>*>(stop)->load();
}

QString utf8Text(const poppler::ustring& text) {
  const poppler::byte_array bytes = text.to_utf8();
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

DocumentReader::DocumentReader() { quietLibraries(); }

DocumentReader::~DocumentReader() {
  if (_ocr && _ocrReady) _ocr->End();
}

// The engine loads its language model on first use: most services read PDF text layers far
// more often than photos, and a reader that never meets a photo needs no model.
bool DocumentReader::_startRecognition() {
  if (_ocr) return _ocrReady;
  _ocr = std::make_unique<tesseract::TessBaseAPI>();
  _ocrReady = _ocr->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) == 0;
  if (_ocrReady) {
    // One uniform block keeps a table's rows together instead of reading column by column.
    _ocr->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    _ocr->SetVariable("user_defined_dpi", "300");
    _ocr->SetVariable("debug_file", "/dev/null");
  }
  return _ocrReady;
}

QStringList DocumentReader::readLines(const QByteArray& bytes, const ReadLimits& limits,
                                      const std::atomic<bool>& stop) {
  if (bytes.size() > limits.maxBytes) throw ReadingError("Choose a file smaller than 5 MB.");
  if (bytes.isEmpty()) throw ReadingError(kUnreadableFile);
  const Clock::time_point deadline = Clock::now() + limits.jobTime;
  if (bytes.startsWith("%PDF-")) return _pdfLines(bytes, limits, stop, deadline);
  return _imageLines(bytes, limits, stop, deadline);
}

QStringList DocumentReader::_imageLines(const QByteArray& bytes, const ReadLimits& limits,
                                        const std::atomic<bool>& stop, Deadline deadline) {
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QByteArray format = reader.format();
  if (format != "png" && format != "jpeg" && format != "jpg" && format != "webp") {
    throw ReadingError(kUnreadableFile);
  }
  // The header's dimensions, before a single pixel is decoded.
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) throw ReadingError(kUnreadableFile);
  if (static_cast<qint64>(size.width()) * size.height() > limits.maxPixels) {
    throw ReadingError("This image is larger than 40 megapixels. Use a smaller photo.");
  }
  QImage image;
  if (!reader.read(&image) || image.isNull()) throw ReadingError(kUnreadableFile);
  checkTime(deadline, stop);
  return _recognise(image, limits, stop, deadline);
}

QStringList DocumentReader::_recognise(const QImage& image, const ReadLimits& limits,
                                       const std::atomic<bool>& stop, Deadline deadline) {
  if (!_startRecognition()) {
    throw ReadingError("Reading photos is not available on this service.");
  }
  PixPtr pix = cleanedForReading(image);
  checkTime(deadline, stop);
  _ocr->SetImage(pix.get());
  tesseract::ETEXT_DESC monitor;
  monitor.cancel = &cancelRequested;
  monitor.cancel_this = const_cast<std::atomic<bool>*>(&stop);
  const auto remaining =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  monitor.set_deadline_msecs(
      static_cast<int32_t>(std::max<long long>(1, std::min(remaining, limits.pageTime).count())));
  const int outcome = _ocr->Recognize(&monitor);
  if (stop.load()) {
    _ocr->Clear();
    throw ReadingStopped();
  }
  if (monitor.deadline_exceeded()) {
    _ocr->Clear();
    throw ReadingError(kReadingTooLong);
  }
  if (outcome != 0) {
    _ocr->Clear();
    throw ReadingError(kUnreadableFile);
  }
  // Tesseract's own text lines follow a row even where the page is not quite straight.
  QStringList lines;
  std::vector<PlacedWord> words;
  std::unique_ptr<tesseract::ResultIterator> it(_ocr->GetIterator());
  if (it) {
    do {
      if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) && !words.empty()) {
        lines << joinLine(std::move(words));
        words.clear();
      }
      std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
      if (!text) continue;
      const QString word = QString::fromUtf8(text.get()).trimmed();
      // Specks of noise come back as low-confidence marks without letters or digits.
      bool meaningful = false;
      for (const QChar c : word) meaningful = meaningful || c.isLetterOrNumber();
      if (!meaningful || it->Confidence(tesseract::RIL_WORD) < 35) continue;
      int left = 0, top = 0, right = 0, bottom = 0;
      it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom);
      words.push_back({word, QRectF(left, top, right - left, bottom - top)});
    } while (it->Next(tesseract::RIL_WORD));
  }
  if (!words.empty()) lines << joinLine(std::move(words));
  it.reset();
  _ocr->Clear();
  return lines;
}

QStringList DocumentReader::_pdfLines(const QByteArray& bytes, const ReadLimits& limits,
                                      const std::atomic<bool>& stop, Deadline deadline) {
  struct DocumentDeleter {
    void operator()(poppler::document* document) const {
      std::lock_guard lock(popplerMutex());
      delete document;
    }
  };
  std::unique_ptr<poppler::document, DocumentDeleter> document;
  int pages = 0;
  {
    std::lock_guard lock(popplerMutex());
    document.reset(
        poppler::document::load_from_raw_data(bytes.constData(), static_cast<int>(bytes.size())));
    if (!document) throw ReadingError(kUnreadableFile);
    if (document->is_locked()) {
      throw ReadingError(
          "This PDF is protected with a password. Save it without one and try again.");
    }
    pages = document->pages();
  }
  if (pages <= 0) throw ReadingError(kUnreadableFile);
  if (pages > limits.maxPages) {
    throw ReadingError("This PDF has more than 50 pages. Send only the pages with your products.");
  }
  QStringList lines;
  for (int index = 0; index < pages; ++index) {
    checkTime(deadline, stop);
    std::vector<PlacedWord> words;
    QImage scan;
    {
      std::lock_guard lock(popplerMutex());
      std::unique_ptr<poppler::page> page(document->create_page(index));
      if (!page) continue;
      for (const poppler::text_box& box : page->text_list()) {
        const poppler::rectf r = box.bbox();
        words.push_back({utf8Text(box.text()), QRectF(r.x(), r.y(), r.width(), r.height())});
      }
      bool hasText = false;
      for (const PlacedWord& word : words) hasText = hasText || !word.text.trimmed().isEmpty();
      if (!hasText) {
        // A scanned page: render it at about 300 dpi (less when that would pass the pixel
        // limit) and read it like a photo.
        const poppler::rectf area = page->page_rect();
        const double points = std::max(1.0, area.width() * area.height());
        double dpi = 300;
        const double pixels = points * (dpi / 72) * (dpi / 72);
        if (pixels > static_cast<double>(limits.maxPixels)) {
          dpi = 72 * std::sqrt(static_cast<double>(limits.maxPixels) / points);
        }
        if (dpi < 10) throw ReadingError(kUnreadableFile);
        poppler::page_renderer renderer;
        renderer.set_image_format(poppler::image::format_gray8);
        const poppler::image rendered = renderer.render_page(page.get(), dpi, dpi);
        if (rendered.is_valid() && rendered.format() == poppler::image::format_gray8) {
          scan = QImage(reinterpret_cast<const uchar*>(rendered.const_data()), rendered.width(),
                        rendered.height(), rendered.bytes_per_row(), QImage::Format_Grayscale8)
                     .copy();
        }
        words.clear();
      }
    }
    if (!scan.isNull()) {
      lines << _recognise(scan, limits, stop, deadline);
    } else {
      lines << linesOf(std::move(words));
    }
  }
  return lines;
}

}  // namespace qb::service::reading
