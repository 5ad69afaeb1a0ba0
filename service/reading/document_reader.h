#pragma once

// Reads the text lines of an uploaded photo (JPG, PNG, WebP) or PDF document. Uploads are
// untrusted: sizes are checked before anything is decoded, and decoding runs under time limits.

#include <QByteArray>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

class QImage;

namespace tesseract {
class TessBaseAPI;
}

namespace qb::service::reading {

struct ReadLimits {
  qint64 maxBytes = 5 * 1024 * 1024;
  qint64 maxPixels = 40'000'000;
  int maxPages = 50;
  // The whole reading, and the character recognition of one page or photo.
  std::chrono::milliseconds jobTime{180'000};
  std::chrono::milliseconds pageTime{60'000};
};

// A reading that ends with a message for the user.
class ReadingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The service is stopping: the reading is left for the next start.
class ReadingStopped : public std::runtime_error {
 public:
  ReadingStopped() : std::runtime_error("stopped") {}
};

inline const char* const kUnreadableFile = "Could not read this file.";
inline const char* const kReadingTooLong =
    "Reading this file took too long. Try a smaller file or a clearer photo.";

// One per reading thread: it keeps a character-recognition engine, which is costly to start
// and may be used by one thread at a time.
class DocumentReader {
 public:
  DocumentReader();
  ~DocumentReader();
  DocumentReader(const DocumentReader&) = delete;
  DocumentReader& operator=(const DocumentReader&) = delete;

  // The file's text lines, top to bottom, with tabs between columns. Throws ReadingError with
  // the message to show, or ReadingStopped when `stop` turned true.
  QStringList readLines(const QByteArray& bytes, const ReadLimits& limits,
                        const std::atomic<bool>& stop);

 private:
  using Deadline = std::chrono::steady_clock::time_point;
  QStringList _pdfLines(const QByteArray& bytes, const ReadLimits& limits,
                        const std::atomic<bool>& stop, Deadline deadline);
  QStringList _imageLines(const QByteArray& bytes, const ReadLimits& limits,
                          const std::atomic<bool>& stop, Deadline deadline);
  bool _startRecognition();
  QStringList _recognise(const QImage& image, const ReadLimits& limits,
                         const std::atomic<bool>& stop, Deadline deadline);

  std::unique_ptr<tesseract::TessBaseAPI> _ocr;
  bool _ocrReady = false;
};

}  // namespace qb::service::reading
