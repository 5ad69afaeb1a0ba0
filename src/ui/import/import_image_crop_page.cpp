/*
 * Lets the user crop an imported list image before it is read. The page decodes the bytes off the
 * GUI thread into a size-limited QImage and keeps the crop as a CropRect in fractions of the
 * image. CropEditor turns those fractions into display pixels for CropPainter's shaded overlay and
 * the four CropHandle grips. Handles and the editor send mouse or key deltas in pixels to
 * resizeCrop and moveCrop, which divide them by the displayed image size. useCrop cuts and
 * PNG-encodes the area off thread; choose() shows the page over a widget and resumes its caller
 * once the page answers, is left or is destroyed.
 */
#include "ui/import/import_image_crop_page.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <coroutine>
#include <memory>

#include "platform/off_thread.h"
#include "ui/backup/backup_title_bar.h"
#include "ui/common/delete_soon.h"
#include "ui/common/icons.h"
#include "ui/common/theme.h"

namespace qb {

namespace {

const QString kDecodeFailed =
    QStringLiteral("This image could not be opened. Choose another JPG, PNG or WebP image.");
const QString kNoData = QStringLiteral("Could not prepare this crop. Try again.");
const QString kTooLarge = QStringLiteral(
    "This crop is larger than 5 MB. Select a smaller area or use the full original image.");
const QString kCropFailed = QStringLiteral("Could not prepare the crop. Please try again.");

constexpr int kEditorMargin = 24;
constexpr int kHandleSize = 44;
constexpr double kNudge = 5;

// Unlike std::clamp, this accepts low > high and then returns low. refresh relies on that when the
// shown image is smaller than a handle.
double clamp(double value, double low, double high) { return std::max(low, std::min(value, high)); }

}  // namespace

ImportCropError::ImportCropError(const QString& message)
    : std::runtime_error(message.toStdString()), _message(message) {}

QImage decodeImportImage(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  // reader.size() comes from the header before decoding. When it is known, the decoder is asked to
  // scale while reading by limit / longest side, which keeps the aspect ratio; each side stays at
  // least 1.
  if (size.isValid() && !size.isEmpty()) {
    const double scale =
        std::min(1.0, double(kCropDecodeLimit) / double(std::max(size.width(), size.height())));
    if (scale < 1.0) {
      reader.setScaledSize(QSize(std::max(1, int(std::lround(size.width() * scale))),
                                 std::max(1, int(std::lround(size.height() * scale)))));
    }
  }
  QImage image = reader.read();
  // A decode failure returns a null QImage, which _decode reports as kDecodeFailed.
  if (image.isNull()) return {};
  // A decoder that cannot reduce while reading still keeps the limit.
  if (std::max(image.width(), image.height()) > kCropDecodeLimit) {
    image = image.scaled(kCropDecodeLimit, kCropDecodeLimit, Qt::KeepAspectRatio,
                         Qt::SmoothTransformation);
  }
  return image;
}

QByteArray cropImportImage(const QImage& image, CropRect rect) {
  const int w = image.width();
  const int h = image.height();
  if (w < 1 || h < 1) throw ImportCropError(kNoData);
  // Fractions are rounded outward (floor for left and top, ceil for right and bottom), and the
  // clamps keep at least one pixel. For example, with w = 1000, left 0.2505 gives x0 = 250 and
  // right 0.5001 gives x1 = 501.
  const int x0 = std::clamp(int(std::floor(rect.left * w)), 0, w - 1);
  const int y0 = std::clamp(int(std::floor(rect.top * h)), 0, h - 1);
  const int x1 = std::clamp(int(std::ceil(rect.right * w)), x0 + 1, w);
  const int y1 = std::clamp(int(std::ceil(rect.bottom * h)), y0 + 1, h);

  QByteArray png;
  {
    // Drawing onto a transparent ARGB32 image converts whatever format the source has before PNG
    // encoding.
    QImage area(x1 - x0, y1 - y0, QImage::Format_ARGB32_Premultiplied);
    area.fill(Qt::transparent);
    {
      QPainter painter(&area);
      painter.drawImage(QPoint(0, 0), image, QRect(x0, y0, x1 - x0, y1 - y0));
    }
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // A failed write empties the buffer so the empty check below reports it as kNoData.
    if (!writer.write(area)) png.clear();
  }
  if (png.isEmpty()) throw ImportCropError(kNoData);
  // The limit applies to the encoded PNG bytes, not to the pixel count.
  if (png.size() > kCropMaxBytes) throw ImportCropError(kTooLarge);
  return png;
}

CropPainter::CropPainter(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("cropPainter"));
  // The overlay lets mouse events through to CropEditor underneath, which handles dragging.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CropPainter::setCropRect(const QRectF& rect) {
  if (rect == _rect) return;
  _rect = rect;
  update();
}

void CropPainter::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath outside;
  outside.addRect(QRectF(rect()));
  QPainterPath inside;
  inside.addRect(_rect);
  // The crop's inside is cut out of the whole rectangle so only the outside is darkened.
  // Coordinates are relative to this widget, which the editor places exactly over the shown image.
  painter.fillPath(outside.subtracted(inside), QColor(0, 0, 0, 140));  // 55 %
  painter.setPen(QPen(Qt::white, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(_rect);
  painter.setBrush(QColor::fromRgb(kHandleColor));
  for (const QPointF& corner :
       {_rect.topLeft(), _rect.topRight(), _rect.bottomRight(), _rect.bottomLeft()}) {
    painter.drawEllipse(corner, 7, 7);
  }
}

// A 44 x 44 grip on one corner: dragging it, or the arrow keys while it has focus, resize
// the rectangle from that corner.
class CropHandle : public QWidget {
 public:
  CropHandle(ImportImageCropPage* page, ImportImageCropPage::Corner corner, QWidget* parent)
      : QWidget(parent), _page(page), _corner(corner) {
    const QString name = ImportImageCropPage::cornerName(corner);
    setObjectName(QStringLiteral("cropHandle-") + name);
    setAccessibleName(name + QStringLiteral(" crop corner"));
    setAccessibleDescription(
        QStringLiteral("Arrow keys move this corner; Page Down moves it 5 pixels right and "
                       "down, Page Up 5 pixels left and up."));
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(kHandleSize, kHandleSize);
    // Top-left and bottom-right drag along the falling diagonal; the other two corners drag along
    // the rising one.
    const bool falling = corner == ImportImageCropPage::Corner::TopLeft ||
                         corner == ImportImageCropPage::Corner::BottomRight;
    setCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
  }

  ImportImageCropPage::Corner corner() const { return _corner; }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // Global positions keep deltas steady while the handle itself moves under the cursor after
    // each resize.
    _last = event->globalPosition();
    event->accept();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPointF now = event->globalPosition();
    // The deltas are in screen pixels; resizeCrop converts them to fractions of the shown image.
    _page->resizeCrop(_corner, now.x() - _last.x(), now.y() - _last.y());
    _last = now;
  }
  void keyPressEvent(QKeyEvent* event) override {
    double dx = 0;
    double dy = 0;
    switch (event->key()) {
      case Qt::Key_Left:
        dx = -kNudge;
        break;
      case Qt::Key_Right:
        dx = kNudge;
        break;
      case Qt::Key_Up:
        dy = -kNudge;
        break;
      case Qt::Key_Down:
        dy = kNudge;
        break;
      case Qt::Key_PageDown:
        dx = dy = kNudge;
        break;
      case Qt::Key_PageUp:
        dx = dy = -kNudge;
        break;
      default:
        QWidget::keyPressEvent(event);
        return;
    }
    _page->resizeCrop(_corner, dx, dy);
    event->accept();
  }
  void paintEvent(QPaintEvent*) override {
    // The visible grip dot is painted by CropPainter; this widget only adds a focus ring.
    if (!hasFocus()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::colors().primary, 2));
    painter.drawEllipse(QRectF(rect()).adjusted(10, 10, -10, -10));
  }
  void focusInEvent(QFocusEvent* event) override {
    update();
    QWidget::focusInEvent(event);
  }
  void focusOutEvent(QFocusEvent* event) override {
    update();
    QWidget::focusOutEvent(event);
  }

 private:
  ImportImageCropPage* _page;
  ImportImageCropPage::Corner _corner;
  QPointF _last;
};

// The image fitted whole into the space left (24 px margin), the overlay and the handles.
// Dragging inside the rectangle, or the arrow keys while the editor has focus, move it.
class CropEditor : public QWidget {
 public:
  explicit CropEditor(ImportImageCropPage* page) : QWidget(page), _page(page) {
    setObjectName(QStringLiteral("cropEditor"));
    setAccessibleName(QStringLiteral("Crop area"));
    setAccessibleDescription(QStringLiteral("Arrow keys move the crop box."));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    _painter = new CropPainter(this);
    for (auto corner :
         {ImportImageCropPage::Corner::TopLeft, ImportImageCropPage::Corner::TopRight,
          ImportImageCropPage::Corner::BottomRight, ImportImageCropPage::Corner::BottomLeft}) {
      _handles.push_back(new CropHandle(page, corner, this));
    }
    // The overlay and handles stay hidden until refresh finds a decoded image.
    _painter->hide();
    for (CropHandle* handle : _handles) handle->hide();
  }

  QRectF imageRect() const { return _imageRect; }

  void refresh() {
    const QImage& image = _page->image();
    const bool ready = !image.isNull();
    _painter->setVisible(ready);
    for (CropHandle* handle : _handles) handle->setVisible(ready);
    if (!ready) {
      update();
      return;
    }
    const QRectF space =
        QRectF(rect()).adjusted(kEditorMargin, kEditorMargin, -kEditorMargin, -kEditorMargin);
    // Fits the whole image into the space inside the margin, keeping aspect; an empty result is
    // raised to 1 x 1.
    QSizeF fitted = QSizeF(image.size()).scaled(space.size(), Qt::KeepAspectRatio);
    if (fitted.isEmpty()) fitted = QSizeF(1, 1);
    const QRectF shown(space.center().x() - fitted.width() / 2,
                       space.center().y() - fitted.height() / 2, fitted.width(), fitted.height());
    // The smooth rescale is costly, so it is redone only when the shown rectangle changes or
    // resizeEvent cleared the pixmap.
    if (shown != _imageRect || _scaled.isNull()) {
      _imageRect = shown;
      _scaled = QPixmap::fromImage(image.scaled(fitted.toSize().expandedTo(QSize(1, 1)),
                                                Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    const double w = _imageRect.width();
    const double h = _imageRect.height();
    const CropRect crop = _page->cropRect();
    // These coordinates are relative to _imageRect, the painter's origin. For example, a
    // 600-pixel-wide shown image with crop 0.1 to 0.6 spans x 60 to 360.
    const QRectF display(QPointF(crop.left * w, crop.top * h),
                         QPointF(crop.right * w, crop.bottom * h));
    _painter->setGeometry(_imageRect.toAlignedRect());
    _painter->setCropRect(display);
    const QPointF corners[] = {display.topLeft(), display.topRight(), display.bottomRight(),
                               display.bottomLeft()};
    for (std::size_t i = 0; i < _handles.size(); ++i) {
      // Each handle is centred on its corner (offset 22) but kept within the shown image, so near
      // an edge it shifts inward. The local clamp pins it at 0 when the image is narrower than a
      // handle.
      const double x = clamp(corners[i].x() - kHandleSize / 2.0, 0, w - kHandleSize);
      const double y = clamp(corners[i].y() - kHandleSize / 2.0, 0, h - kHandleSize);
      _handles[i]->move(int(std::lround(_imageRect.left() + x)),
                        int(std::lround(_imageRect.top() + y)));
      // Raising puts the handles above the overlay and in front for clicks.
      _handles[i]->raise();
    }
    update();
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // Clearing the pixmap forces refresh to rescale even if the shown rectangle came out the same.
    _scaled = QPixmap();
    refresh();
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (_page->decodeFailed()) {
      Icons::paint(painter, QRectF(rect().center() - QPointF(32, 32), QSizeF(64, 64)),
                   QStringLiteral("broken_image"), Theme::colors().onSurfaceVariant);
      return;
    }
    if (_page->image().isNull()) {
      // Still decoding.
      painter.setPen(Theme::colors().onSurfaceVariant);
      painter.setFont(Theme::font(14));
      painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Opening image…"));
      return;
    }
    painter.drawPixmap(_imageRect.topLeft(), _scaled);
    if (hasFocus()) {
      painter.setPen(QPen(Theme::colors().primary, 2));
      painter.drawRect(_imageRect.adjusted(-3, -3, 3, 3));
    }
  }

  void mousePressEvent(QMouseEvent* event) override {
    // The painter's crop rectangle is image-relative, so it is moved into editor coordinates
    // before hit-testing.
    const QRectF crop = _painter->cropRect().translated(_imageRect.topLeft());
    // A press outside the crop starts no drag. Presses on a handle go to the handle, which lies
    // above the editor.
    _dragging = crop.contains(event->position());
    _last = event->position();
    if (_dragging) setCursor(Qt::ClosedHandCursor);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!_dragging) return;
    const QPointF now = event->position();
    _page->moveCrop(now.x() - _last.x(), now.y() - _last.y());
    _last = now;
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    _dragging = false;
    unsetCursor();
  }
  void keyPressEvent(QKeyEvent* event) override {
    double dx = 0;
    double dy = 0;
    switch (event->key()) {
      case Qt::Key_Left:
        dx = -kNudge;
        break;
      case Qt::Key_Right:
        dx = kNudge;
        break;
      case Qt::Key_Up:
        dy = -kNudge;
        break;
      case Qt::Key_Down:
        dy = kNudge;
        break;
      default:
        QWidget::keyPressEvent(event);
        return;
    }
    _page->moveCrop(dx, dy);
    event->accept();
  }
  // These repaints add or remove the focus frame drawn in paintEvent.
  void focusInEvent(QFocusEvent*) override { update(); }
  void focusOutEvent(QFocusEvent*) override { update(); }

 private:
  ImportImageCropPage* _page;
  CropPainter* _painter;
  std::vector<CropHandle*> _handles;
  QRectF _imageRect;
  QPixmap _scaled;
  bool _dragging = false;
  QPointF _last;
};

ImportImageCropPage::ImportImageCropPage(QByteArray bytes, QWidget* parent)
    : QWidget(parent), _bytes(std::move(bytes)) {
  setObjectName(QStringLiteral("importImageCropPage"));
  setAutoFillBackground(true);
  QPalette background = palette();
  background.setColor(QPalette::Window, Theme::colors().pageBackground);
  setPalette(background);

  auto* titleBar = new BackupTitleBar(QStringLiteral("Crop list image"), this);
  _back = titleBar->backButton();
  connect(_back, &QToolButton::clicked, this, &ImportImageCropPage::leave);
  _reset = new QPushButton(QStringLiteral("Reset"));
  _reset->setObjectName(QStringLiteral("reset"));
  _reset->setAccessibleName(QStringLiteral("Reset"));
  Theme::setButtonVariant(_reset, ButtonVariant::Text);
  connect(_reset, &QPushButton::clicked, this, &ImportImageCropPage::reset);
  titleBar->layout()->addWidget(_reset);

  auto* line = new QLabel(
      QStringLiteral("Drag the corners to keep the list you want to import. Drag inside the box "
                     "to move it. Only the selected area will be read."));
  line->setObjectName(QStringLiteral("instructions"));
  line->setWordWrap(true);
  line->setTextFormat(Qt::PlainText);

  _editor = new CropEditor(this);

  _errorLabel = new QLabel;
  _errorLabel->setObjectName(QStringLiteral("cropError"));
  _errorLabel->setTextFormat(Qt::PlainText);
  _errorLabel->setWordWrap(true);
  QPalette errorPalette = _errorLabel->palette();
  errorPalette.setColor(QPalette::WindowText, Theme::colors().error);
  _errorLabel->setPalette(errorPalette);

  _progress = new QProgressBar;
  _progress->setObjectName(QStringLiteral("cropProgress"));
  _progress->setRange(0, 0);
  _progress->setTextVisible(false);
  _progress->setFixedHeight(4);

  _full = new QPushButton(QStringLiteral("Use full image"));
  _full->setObjectName(QStringLiteral("useFullImage"));
  _full->setAccessibleName(_full->text());
  Theme::setButtonVariant(_full, ButtonVariant::Outlined);
  connect(_full, &QPushButton::clicked, this, &ImportImageCropPage::useFullImage);
  _crop = new QPushButton(QStringLiteral("Use crop"));
  _crop->setObjectName(QStringLiteral("useCrop"));
  _crop->setAccessibleName(QStringLiteral("Use crop"));
  _crop->setIcon(Icons::icon(QStringLiteral("crop"), Theme::colors().onPrimary, 18));
  Theme::setButtonVariant(_crop, ButtonVariant::Filled);
  _crop->setDefault(true);
  connect(_crop, &QPushButton::clicked, this, [this] { useCrop(); });

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  buttons->addStretch(1);
  buttons->addWidget(_full);
  buttons->addWidget(_crop);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(24, 16, 24, 20);
  body->setSpacing(8);
  body->addWidget(line);
  body->addWidget(_editor, 1);
  body->addWidget(_errorLabel);
  body->addWidget(_progress);
  body->addLayout(buttons);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(titleBar);
  page->addLayout(body, 1);

  // Tab order runs back, Reset, then the crop area; the handles follow by their focus policy.
  setTabOrder(_back, _reset);
  setTabOrder(_reset, _editor);
  // _render shows the state while the image is opening, with the actions disabled. _decode's task
  // is not kept: the coroutine runs on by itself and checks that the page still exists.
  _render();
  _decode();
}

ImportImageCropPage::~ImportImageCropPage() = default;

QString ImportImageCropPage::cornerName(Corner corner) {
  switch (corner) {
    case Corner::TopLeft:
      return QStringLiteral("Top left");
    case Corner::TopRight:
      return QStringLiteral("Top right");
    case Corner::BottomRight:
      return QStringLiteral("Bottom right");
    case Corner::BottomLeft:
      return QStringLiteral("Bottom left");
  }
  // Reached only for a value outside the four enumerators.
  return {};
}

QCoro::Task<void> ImportImageCropPage::_decode() {
  QPointer<ImportImageCropPage> self(this);
  // The bytes are copied into the worker lambda, so the worker never reads the page.
  QByteArray bytes = _bytes;
  auto work = [bytes] { return decodeImportImage(bytes); };
  QImage image = co_await offThread(std::move(work));
  // The page may have been deleted during decoding; the QPointer is checked before any member is
  // touched.
  if (!self) co_return;
  if (image.isNull()) {
    _decodeFailed = true;
    _error = kDecodeFailed;
  } else {
    _image = std::move(image);
  }
  _render();
  // decoded is emitted after both success and failure; decodeFailed() tells them apart.
  emit decoded();
}

// The shown image size in editor pixels; it is empty before the editor has been laid out.
QSizeF ImportImageCropPage::displaySize() const { return _editor->imageRect().size(); }

void ImportImageCropPage::_setRect(CropRect rect) {
  // An unchanged rectangle skips the editor refresh.
  if (rect == _rect) return;
  _rect = rect;
  _editor->refresh();
}

void ImportImageCropPage::moveCrop(double dx, double dy) {
  if (!isDecoded() || _busy) return;
  const QSizeF shown = displaySize();
  if (shown.isEmpty()) return;
  CropRect next = _rect;
  const double width = _rect.right - _rect.left;
  const double height = _rect.bottom - _rect.top;
  // Moving keeps width and height and clamps the left and top edges so the box stays within 0..1.
  // For example, with width 0.5, left 0.4 and dx 100 on a 500-pixel display, 0.4 + 0.2 = 0.6
  // clamps to 0.5.
  next.left = clamp(_rect.left + dx / shown.width(), 0, 1 - width);
  next.top = clamp(_rect.top + dy / shown.height(), 0, 1 - height);
  next.right = next.left + width;
  next.bottom = next.top + height;
  _setRect(next);
}

void ImportImageCropPage::resizeCrop(Corner corner, double dx, double dy) {
  if (!isDecoded() || _busy) return;
  const QSizeF shown = displaySize();
  if (shown.isEmpty()) return;
  CropRect next = _rect;
  const double fx = dx / shown.width();
  const double fy = dy / shown.height();
  // Only the edges at the dragged corner move. The clamps keep kCropMinSize between opposite edges
  // and every edge within 0..1.
  if (corner == Corner::TopRight || corner == Corner::BottomRight) {
    next.right = clamp(_rect.right + fx, _rect.left + kCropMinSize, 1);
  } else {
    next.left = clamp(_rect.left + fx, 0, _rect.right - kCropMinSize);
  }
  if (corner == Corner::BottomRight || corner == Corner::BottomLeft) {
    next.bottom = clamp(_rect.bottom + fy, _rect.top + kCropMinSize, 1);
  } else {
    next.top = clamp(_rect.top + fy, 0, _rect.bottom - kCropMinSize);
  }
  _setRect(next);
}

void ImportImageCropPage::reset() {
  if (!isDecoded() || _busy) return;
  _setRect(CropRect{});
}

void ImportImageCropPage::useFullImage() {
  // _answered makes the answer one-shot: later clicks, Escape or Back do nothing.
  if (!isDecoded() || _busy || _answered) return;
  _answered = true;
  emit answered(ImportImageSelection{_bytes, false});
}

QCoro::Task<void> ImportImageCropPage::useCrop() {
  if (!isDecoded() || _busy || _answered) co_return;
  // A crop covering the whole image answers with the original bytes rather than a re-encoded PNG.
  if (_rect.isWholeImage()) {
    useFullImage();
    co_return;
  }
  QPointer<ImportImageCropPage> self(this);
  // While _busy, _render disables the controls, and moving, resetting and leaving are ignored.
  _busy = true;
  _error.clear();
  _render();
  QString failure;
  std::optional<QByteArray> png;
  try {
    // The image and rectangle are captured by value for the worker thread.
    auto work = [image = _image, rect = _rect] { return cropImportImage(image, rect); };
    png = co_await offThread(std::move(work));
  } catch (const ImportCropError& error) {
    failure = error.message();
  } catch (...) {
    failure = kCropFailed;
  }
  // If the page was destroyed during the crop, nothing more is touched.
  if (!self) co_return;
  _busy = false;
  if (png) {
    _answered = true;
    _render();
    emit answered(ImportImageSelection{std::move(*png), true});
    co_return;
  }
  // On failure the page stays open with the message, and the user can try again.
  _error = failure;
  _render();
}

void ImportImageCropPage::leave() {
  if (_busy || _answered) return;
  _answered = true;
  emit left();
}

// Escape leaves the page the same way the Back button does.
void ImportImageCropPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    leave();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ImportImageCropPage::_render() {
  // The actions need a decoded image and no crop in progress; Back only needs no crop in progress.
  const bool ready = isDecoded() && !_busy;
  _reset->setEnabled(ready);
  _full->setEnabled(ready);
  _crop->setEnabled(ready);
  _crop->setText(_busy ? QStringLiteral("Preparing crop…") : QStringLiteral("Use crop"));
  _back->setEnabled(!_busy);
  _editor->setEnabled(!_busy);
  _errorLabel->setText(_error);
  _errorLabel->setVisible(!_error.isEmpty());
  _progress->setVisible(_busy);
  // Refreshing the editor lets it switch from the opening text to the image once decoding has
  // finished.
  _editor->refresh();
}

namespace {

// The answer of a crop page shown over another widget, handed to the waiting coroutine
// from the event loop once the page has answered, been left or been destroyed.
struct CropOutcome {
  std::optional<ImportImageSelection> value;
  bool delivered = false;
  // Set when the awaiting coroutine suspends; it stays null if the answer was delivered before
  // that.
  std::coroutine_handle<> waiting;
};

class CropAwaiter {
 public:
  explicit CropAwaiter(std::shared_ptr<CropOutcome> outcome) : _outcome(std::move(outcome)) {}
  // An answer that is already delivered lets the coroutine continue without suspending.
  bool await_ready() const noexcept { return _outcome->delivered; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { _outcome->waiting = handle; }
  std::optional<ImportImageSelection> await_resume() { return std::move(_outcome->value); }

 private:
  std::shared_ptr<CropOutcome> _outcome;
};

// Keeps the page over the whole of the widget it covers.
class CoverFilter : public QObject {
 public:
  // Parented to the page, so the filter goes away with the page. Each resize of the covered widget
  // makes the page cover it again.
  CoverFilter(QWidget* over, QWidget* page) : QObject(page), _page(page) {
    over->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      _page->setGeometry(static_cast<QWidget*>(watched)->rect());
    }
    return false;
  }

 private:
  QWidget* _page;
};

}  // namespace

QCoro::Task<std::optional<ImportImageSelection>> ImportImageCropPage::choose(QWidget* over,
                                                                             QByteArray bytes) {
  // With nothing to cover, there is no page and no answer.
  if (!over) co_return std::nullopt;
  auto outcome = std::make_shared<CropOutcome>();
  auto* page = new ImportImageCropPage(std::move(bytes), over);
  new CoverFilter(over, page);
  page->setGeometry(over->rect());
  page->show();
  page->raise();
  // Focus starts on the crop area so the arrow keys move the box at once.
  page->_editor->setFocus();

  auto deliver = [outcome](std::optional<ImportImageSelection> value) {
    // The shared outcome keeps the answer alive after the page is gone. The resume is queued to
    // the application object.
    outcome->value = std::move(value);
    // Resumed from the event loop, never from inside the page's own signal or destructor.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [outcome] {
          outcome->delivered = true;
          if (outcome->waiting) outcome->waiting.resume();
        },
        Qt::QueuedConnection);
  };
  // Shared by both lambdas, so exactly one delivery happens, whichever of answered, left or
  // destroyed comes first.
  auto finished = std::make_shared<bool>(false);
  auto finish = [page, finished, deliver](std::optional<ImportImageSelection> value) {
    if (*finished) return;
    *finished = true;
    page->hide();
    // The page is hidden at once and handed to deleteSoon.
    deleteSoon(page);
    deliver(std::move(value));
  };
  connect(page, &ImportImageCropPage::answered, page,
          [finish](ImportImageSelection selection) { finish(std::move(selection)); });
  connect(page, &ImportImageCropPage::left, page, [finish] { finish(std::nullopt); });
  // This covers the page being destroyed before it answers, for example together with the widget
  // it covers; the caller then gets nullopt.
  connect(page, &QObject::destroyed, [finished, deliver] {
    if (*finished) return;
    *finished = true;
    deliver(std::nullopt);
  });
  CropAwaiter answer(outcome);
  co_return co_await answer;
}

}  // namespace qb
