#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QMetaType>
#include <QWidget>
#include <optional>
#include <stdexcept>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace qb {

// What the crop screen answers: the image bytes, and whether they are a crop (a PNG of the
// chosen area) or the chosen file unchanged.
struct ImportImageSelection {
  QByteArray bytes;
  bool cropped = false;
};

// The crop rectangle as fractions of the image's width and height.
struct CropRect {
  double left = 0;
  double top = 0;
  double right = 1;
  double bottom = 1;

  bool isWholeImage() const { return left == 0 && top == 0 && right == 1 && bottom == 1; }
  bool operator==(const CropRect&) const = default;
};

// One of cropImportImage's two refusals.
class ImportCropError : public std::runtime_error {
 public:
  explicit ImportCropError(const QString& message);
  const QString& message() const { return _message; }

 private:
  QString _message;
};

inline constexpr int kCropDecodeLimit = 4096;          // pixels on the longer side
inline constexpr qsizetype kCropMaxBytes = 5'242'880;  // of the crop's PNG
inline constexpr double kCropMinSize = 0.02;           // of the image, each way

// The first frame of `bytes`, decoded at most kCropDecodeLimit pixels on its longer side
// (the decoder reduces while decoding). A null image when it cannot be decoded.
QImage decodeImportImage(const QByteArray& bytes);

// The PNG of `rect` cut from `image`; throws ImportCropError. Safe on a worker thread.
QByteArray cropImportImage(const QImage& image, CropRect rect);

// The overlay of the crop editor, in display pixels: everything outside the rectangle
// darkened, a white outline and a green dot on each corner. Repaints only when the
// rectangle changes.
class CropPainter : public QWidget {
  Q_OBJECT

 public:
  explicit CropPainter(QWidget* parent = nullptr);

  QRectF cropRect() const { return _rect; }
  void setCropRect(const QRectF& rect);

  static constexpr QRgb kHandleColor = 0x19B47A;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRectF _rect;
};

class CropEditor;

// "Crop list image": the photo with a movable, resizable rectangle. Answers the chosen bytes
// unchanged ("Use full image") or a PNG of the area ("Use crop"); leaving answers nothing.
class ImportImageCropPage : public QWidget {
  Q_OBJECT

 public:
  enum class Corner { TopLeft, TopRight, BottomRight, BottomLeft };

  explicit ImportImageCropPage(QByteArray bytes, QWidget* parent = nullptr);
  ~ImportImageCropPage() override;

  // Shows the page over the whole of `over` and waits for its answer; nothing when the page
  // was left (or `over` went away).
  static QCoro::Task<std::optional<ImportImageSelection>> choose(QWidget* over, QByteArray bytes);

  bool isDecoded() const { return !_image.isNull(); }
  bool decodeFailed() const { return _decodeFailed; }
  const QImage& image() const { return _image; }
  CropRect cropRect() const { return _rect; }
  QString error() const { return _error; }
  bool busy() const { return _busy; }
  // The size at which the image is shown (W x H of the editor).
  QSizeF displaySize() const;

  // The editor's operations, in display pixels.
  void moveCrop(double dx, double dy);
  void resizeCrop(Corner corner, double dx, double dy);
  void reset();
  QCoro::Task<void> useCrop();
  void useFullImage();
  // The back action; refused while a crop is being prepared.
  void leave();

  static QString cornerName(Corner corner);

 signals:
  void decoded();
  void answered(qb::ImportImageSelection selection);
  void left();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QCoro::Task<void> _decode();
  void _render();
  void _setRect(CropRect rect);

  QByteArray _bytes;
  QImage _image;
  bool _decodeFailed = false;
  CropRect _rect;
  QString _error;
  bool _busy = false;
  bool _answered = false;

  QToolButton* _back;
  QPushButton* _reset;
  CropEditor* _editor;
  QLabel* _errorLabel;
  QProgressBar* _progress;
  QPushButton* _full;
  QPushButton* _crop;
};

}  // namespace qb

Q_DECLARE_METATYPE(qb::ImportImageSelection)
