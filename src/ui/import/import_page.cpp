/*
 * Runs the full-screen inventory import: the user picks or drops a spreadsheet, document or photo,
 * the file is read off the window's thread, photos pass through the crop screen, and anything but
 * CSV or XLSX needs an extraction approval first. The bytes go to the store's ApiClient for a
 * preview, whose rows fill an ImportReviewModel that the user checks, unchecks and edits before
 * commit() sends the checked rows and refreshes the store. All of this shares one set of fields
 * (_busy, _failed, _error, _message, _progress, _selectedFile, _imported), and _render() rebuilds
 * every visible panel from them and from step(). After each co_await, code goes on only while
 * shown() holds for the page.
 */
#include "ui/import/import_page.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QBuffer>
#include <QButtonGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <cmath>
#include <exception>

#include "api/api_client.h"
#include "api/errors.h"
#include "local_business/local_business_api.h"
#include "models/coercion.h"
#include "offline/offline_workspace.h"
#include "platform/off_thread.h"
#include "store/stock_store.h"
#include "ui/backup/backup_title_bar.h"
#include "ui/common/file_picker.h"
#include "ui/common/icons.h"
#include "ui/common/product_form_dialog.h"
#include "ui/common/spinner.h"
#include "ui/common/theme.h"
#include "ui/import/import_edit_dialog.h"
#include "ui/import/import_image_crop_page.h"
#include "ui/import/import_review_list.h"

namespace qb {

namespace {

// Extensions treated as photos: they pick the thumbnail, the image icon and the crop path. Online
// workspaces also accept them from Choose image.
const QStringList kImageExtensions{QStringLiteral("png"), QStringLiteral("jpg"),
                                   QStringLiteral("jpeg"), QStringLiteral("webp")};
const QString kUnreadable =
    QStringLiteral("Could not read this file. Save it on your device, then choose it again.");
const QString kCouldNotOpen =
    QStringLiteral("Could not open or read the selected file. Please choose it again.");

// Lowercased text after the last dot, or empty when there is no dot. For example "Stock.List.JPG"
// gives "jpg" and "notes" gives "".
QString extensionOf(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// Any kind other than "prices" or "auto", including an empty one, is labelled as stock counts.
QString kindLabel(const QString& kind) {
  if (kind == QLatin1String("prices")) return QStringLiteral("Price list");
  if (kind == QLatin1String("auto")) return QStringLiteral("Automatic detection");
  return QStringLiteral("Stock counts");
}

QString nounFor(qint64 count) {
  return count == 1 ? QStringLiteral("product") : QStringLiteral("products");
}

// Plain text format keeps file names and server messages from being read as rich text. The colour
// is applied only when valid, so the default leaves the palette alone.
QLabel* textLabel(const QString& text, const char* name, int size = 14,
                  QFont::Weight weight = QFont::Normal, QColor color = QColor()) {
  auto* label = new QLabel(text);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(Theme::font(size, weight));
  if (color.isValid()) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
  }
  return label;
}

QLabel* iconLabel(const QString& icon, const QColor& color, int size) {
  auto* label = new QLabel;
  label->setPixmap(Icons::pixmap(icon, color, size));
  label->setFixedSize(size, size);
  return label;
}

QPushButton* button(const QString& text, const char* name, ButtonVariant variant) {
  auto* made = new QPushButton(text);
  made->setObjectName(QLatin1String(name));
  made->setAccessibleName(text);
  made->setCursor(Qt::PointingHandCursor);
  Theme::setButtonVariant(made, variant);
  return made;
}

// A rounded panel with a fill and a hairline border.
class Panel : public QFrame {
 public:
  // The frame is made without a parent; the layout it is added to adopts it.
  Panel(const char* name, QColor fill, QColor border) : _fill(fill), _border(border) {
    setObjectName(QLatin1String(name));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(_border, 1));
    painter.setBrush(_fill);
    // The half-pixel inset puts the 1-pixel pen on pixel centres, so the outline is not clipped at
    // the widget's edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  }

 private:
  QColor _fill;
  QColor _border;
};

Panel* whitePanel(const char* name) {
  return new Panel(name, Theme::colors().surface, Theme::colors().outlineVariant);
}

// A screen changes its state after a wait only while it is still shown: not destroyed and
// not left.
bool shown(const QPointer<ImportPage>& page) { return page && !page->isLeaving(); }

// Minutes and zero-padded seconds. For example 125 seconds gives "2:05". A start later than now is
// clamped to "0:00".
QString elapsedSince(const QDateTime& start, const QDateTime& now) {
  const qint64 seconds = std::max<qint64>(0, start.secsTo(now));
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Announces a changed text to assistive technology.
void announce(QLabel* label) {
  // Returning when the name already matches stops a re-render from announcing the same text again.
  if (label->accessibleName() == label->text()) return;
  label->setAccessibleName(label->text());
  QAccessibleEvent event(label, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

// Builds a two-button dialog and waits for it. Only the accept button finishes with true. Cancel
// or any other dismissal gives no value, and value_or turns that into false.
QCoro::Task<bool> confirm(QWidget* context, QString title, QString text, QString cancel,
                          QString accept, const char* name) {
  // The builder captures the strings by value, so it does not depend on this coroutine's frame.
  DialogBuilder build = [=]() -> ProductFormDialog* {
    auto* dialog = new ProductFormDialog(title);
    dialog->setObjectName(QLatin1String(name));
    auto* body = textLabel(text, "confirmText");
    body->setContentsMargins(24, 16, 24, 16);
    body->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    dialog->setBody(body);
    QPushButton* no = dialog->addButton(cancel, ButtonVariant::Outlined);
    no->setObjectName(QStringLiteral("cancel"));
    QObject::connect(no, &QPushButton::clicked, dialog, [dialog] { dialog->dismiss(); });
    QPushButton* yes = dialog->addButton(accept, ButtonVariant::Filled);
    yes->setObjectName(QStringLiteral("accept"));
    yes->setDefault(true);
    QObject::connect(yes, &QPushButton::clicked, dialog, [dialog] { dialog->finishWith(true); });
    return dialog;
  };
  std::optional<bool> answer = co_await showAppFormDialog<bool>(context, std::move(build));
  co_return answer.value_or(false);
}

// Reads a chosen file off the window's thread; nothing when it cannot be read.
QCoro::Task<std::optional<QByteArray>> readChosenFile(QString path) {
  // Reads at most one byte more than kMaxFileBytes, so an oversized file shows up as too long
  // without being read in full. With a limit N, a file of N + 10 bytes returns N + 1 bytes, and
  // _take refuses it.
  auto work = [path]() -> std::optional<QByteArray> {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.read(ImportPage::kMaxFileBytes + 1);
    // A read error counts as unreadable, just like a failed open.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
  };
  std::optional<QByteArray> bytes = co_await offThread(std::move(work));
  co_return bytes;
}

}  // namespace

// The three numbered steps; the ones reached are filled green, the current label is bold.
class StepIndicator : public QWidget {
 public:
  // Starts at step 1 to match _step's initial value, so the first setStep(1) changes nothing.
  StepIndicator() {
    setObjectName(QStringLiteral("stepIndicator"));
    setFixedHeight(40);
    setAccessibleName(QStringLiteral("Step 1 of 3: Upload"));
  }

  // `step` must be 1 to 3 because it indexes kLabels[step - 1]. An unchanged step skips the
  // accessible-name update and the repaint.
  void setStep(int step) {
    if (step == _step) return;
    _step = step;
    setAccessibleName(QStringLiteral("Step %1 of 3: %2").arg(step).arg(kLabels[step - 1]));
    update();
  }

 protected:
  // Lays the steps out left to right: a 24-pixel circle, its label 32 pixels after the circle's
  // start, then 12 pixels of gap, a 32-pixel connector and 12 more pixels before the next circle.
  // With a 50-pixel label the first circle is at 0, the connector runs from 94 to 126, and the
  // next circle starts at 138.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& colors = Theme::colors();
    int x = 0;
    for (int i = 0; i < 3; ++i) {
      // Circles for steps up to and including the current one use the primary colour; later ones
      // use the container colour.
      const bool reached = i + 1 <= _step;
      const QRectF circle(x, 8, 24, 24);
      painter.setPen(Qt::NoPen);
      painter.setBrush(reached ? colors.primary : colors.primaryContainer);
      painter.drawEllipse(circle);
      painter.setFont(Theme::font(12, QFont::Bold));
      painter.setPen(reached ? colors.onPrimary : colors.onSurfaceVariant);
      painter.drawText(circle, Qt::AlignCenter, QString::number(i + 1));
      const QFont font = Theme::font(14, i + 1 == _step ? QFont::Bold : QFont::Normal);
      painter.setFont(font);
      painter.setPen(colors.onSurface);
      const QString label = QString::fromLatin1(kLabels[i]);
      const int width = QFontMetrics(font).horizontalAdvance(label);
      painter.drawText(QRectF(x + 32, 8, width + 2, 24), Qt::AlignVCenter, label);
      // Only the first two steps get a connector after them, so the last label ends the row.
      x += 32 + width + 12;
      if (i < 2) {
        painter.setPen(QPen(colors.outlineVariant, 1));
        painter.drawLine(QPointF(x, 20), QPointF(x + 32, 20));
        x += 44;
      }
    }
  }

 private:
  static constexpr const char* kLabels[] = {"Upload", "Select items", "Complete"};
  int _step = 1;
};

// The chosen file: a thumbnail for photos, else a document icon; its name; size and kind.
class SelectedFileCard : public QFrame {
 public:
  // The name label is capped at two lines, so a long file name cannot push the card taller.
  explicit SelectedFileCard(const char* name) {
    setObjectName(QLatin1String(name));
    _thumb = new QLabel;
    _thumb->setObjectName(QStringLiteral("fileThumbnail"));
    _thumb->setFixedSize(48, 48);
    _thumb->setAlignment(Qt::AlignCenter);
    _name = textLabel({}, "fileName", 14, QFont::Bold);
    _name->setMaximumHeight(QFontMetrics(_name->font()).lineSpacing() * 2 + 2);
    _detail = textLabel({}, "fileDetail", 13, QFont::Normal, Theme::colors().onSurfaceVariant);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(_name);
    texts->addWidget(_detail);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    row->addWidget(_thumb);
    row->addLayout(texts, 1);
  }

  QString detail() const { return _detail->text(); }

  // Fills the card for `file`. A photo gets the thumbnail only when one has been decoded;
  // otherwise it gets the image icon, and any other file gets the document icon.
  void show(const ImportPage::SelectedFile& file, const QString& kind, const QImage& thumbnail) {
    _name->setText(file.name);
    // Rounds up to whole kilobytes, so a 1-byte file shows 1 KB, 1024 bytes show 1 KB and 1025
    // bytes show 2 KB.
    const qint64 kilobytes = (file.size + 1023) / 1024;
    _detail->setText(QStringLiteral("%1 KB · %2").arg(kilobytes).arg(kindLabel(kind)));
    const bool image = kImageExtensions.contains(extensionOf(file.name));
    if (image && !thumbnail.isNull()) {
      _thumb->setPixmap(QPixmap::fromImage(thumbnail));
    } else {
      _thumb->setPixmap(
          Icons::pixmap(image ? QStringLiteral("image") : QStringLiteral("description"),
                        Theme::colors().primary, 36));
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::colors().outlineVariant, 1));
    painter.setBrush(Theme::colors().pageBackground);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  }

 private:
  QLabel* _thumb;
  QLabel* _name;
  QLabel* _detail;
};

// An injected picker and clock take priority over the shared file picker and the system clock,
// which lets the dialogs and elapsed time be driven from outside.
ImportPage::ImportPage(StockStore* store, ImportPageOptions options, QWidget* parent)
    : QWidget(parent),
      _store(store),
      _picker(options.picker ? options.picker : QtFilePicker::shared()),
      _clock(options.clock ? options.clock : systemClock()) {
  setObjectName(QStringLiteral("importPage"));
  setAutoFillBackground(true);
  // Drops are accepted at the widget level; dragEnterEvent decides per drag whether to take them.
  setAcceptDrops(true);
  QPalette background = palette();
  background.setColor(QPalette::Window, Theme::colors().pageBackground);
  setPalette(background);

  _ticker = new QTimer(this);
  _ticker->setInterval(options.tick);
  // Each tick rewrites only the elapsed label, not the whole page. The ticker runs only while
  // readSelected waits for the preview.
  connect(_ticker, &QTimer::timeout, this, [this] { _elapsed->setText(elapsedText()); });

  auto* titleBar = new BackupTitleBar(QStringLiteral("Inventory import"), this);
  _back = titleBar->backButton();
  connect(_back, &QToolButton::clicked, this, [this] { requestLeave(); });

  _steps = new StepIndicator;
  _headline = textLabel({}, "headline", 24, QFont::Bold);
  _subline = textLabel({}, "subline", 14, QFont::Normal, Theme::colors().onSurfaceVariant);

  // Stack index 0 is the scrolled upload content and index 1 is the review. _render switches
  // between them using those two indexes.
  _stack = new QStackedWidget;
  _stack->setObjectName(QStringLiteral("importSteps"));
  _uploadScroll = new QScrollArea;
  _uploadScroll->setObjectName(QStringLiteral("uploadScroll"));
  _uploadScroll->setWidgetResizable(true);
  _uploadScroll->setFrameShape(QFrame::NoFrame);
  _uploadScroll->setWidget(_buildUpload());
  // Both the content and the viewport stop filling their background, so the page colour shows
  // through the scroll area.
  _uploadScroll->widget()->setAutoFillBackground(false);
  _uploadScroll->viewport()->setAutoFillBackground(false);
  _stack->addWidget(_uploadScroll);
  _stack->addWidget(_buildReview());

  _body = new QVBoxLayout;
  _body->setSpacing(0);
  _body->addSpacing(16);
  _body->addWidget(_steps);
  _body->addSpacing(12);
  _body->addWidget(_headline);
  _body->addSpacing(4);
  _body->addWidget(_subline);
  _body->addSpacing(16);
  _body->addWidget(_stack, 1);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(titleBar);
  page->addLayout(_body, 1);

  // Runs after both steps are built, because step() reads _model, which is created in
  // _buildReview.
  _render();
}

// Marks the page as leaving before the QObject base clears its QPointers, so any check made during
// destruction already treats the page as gone.
ImportPage::~ImportPage() { _leaving = true; }

// Builds the upload column: progress, failure and completion panels above the upload cards.
// _render shows at most one of the three panels and hides the cards while busy.
QWidget* ImportPage::_buildUpload() {
  const ThemeColors& colors = Theme::colors();
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("uploadContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 24);
  column->setSpacing(16);

  // Progress panel.
  _progressPanel = whitePanel("progressPanel");
  {
    auto* layout = new QVBoxLayout(_progressPanel);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    _progressFile = new SelectedFileCard("progressFile");
    layout->addWidget(_progressFile);
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    line->addWidget(new Spinner);
    _progressTitle = textLabel({}, "progressTitle", 15, QFont::Bold);
    line->addWidget(_progressTitle, 1);
    _elapsed = textLabel({}, "elapsed", 14, QFont::Medium, colors.onSurfaceVariant);
    _elapsed->setWordWrap(false);
    line->addWidget(_elapsed);
    layout->addLayout(line);
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("readingProgress"));
    // A 0..0 range makes the bar indeterminate; reading reports text, not a fraction.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    layout->addWidget(bar);
    _progressText = textLabel({}, "progressText", 14);
    layout->addWidget(_progressText);
    layout->addWidget(textLabel(
        QStringLiteral("Nothing is added to inventory until you review and import the items."),
        "progressNote", 13, QFont::Normal, colors.onSurfaceVariant));
  }
  column->addWidget(_progressPanel);

  // Failure panel.
  _failurePanel = new Panel("failurePanel", QColor(0xFF, 0xF3, 0xE6), QColor(0xF5, 0xC7, 0x8E));
  {
    auto* layout = new QVBoxLayout(_failurePanel);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    auto* title = new QHBoxLayout;
    title->setSpacing(10);
    title->addWidget(iconLabel(QStringLiteral("info"), QColor(0xB2, 0x5E, 0x00), 24));
    title->addWidget(
        textLabel(QStringLiteral("Let’s try that again"), "failureTitle", 16, QFont::Bold), 1);
    layout->addLayout(title);
    _failureText = textLabel({}, "failureText", 14);
    _failureText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(_failureText);
    _failureFile = new SelectedFileCard("failureFile");
    layout->addWidget(_failureFile);
    _failureNote = textLabel(QStringLiteral("Your selected file is still here. Retry to recover "
                                            "its result or start another reading attempt."),
                             "failureNote", 13, QFont::Normal, colors.onSurfaceVariant);
    layout->addWidget(_failureNote);
    _retry = button(QStringLiteral("Retry reading"), "retryReading", ButtonVariant::Filled);
    _retry->setIcon(Icons::icon(QStringLiteral("refresh"), colors.onPrimary, 18));
    // Retry reuses the selected file, consent, kind and request id as they stand, so an unchanged
    // request id lets the server answer for the earlier attempt.
    connect(_retry, &QPushButton::clicked, this, [this] { readSelected(); });
    layout->addWidget(_retry, 0, Qt::AlignLeft);
  }
  column->addWidget(_failurePanel);

  // Completion panel.
  _completionPanel = whitePanel("completionPanel");
  {
    auto* layout = new QVBoxLayout(_completionPanel);
    layout->setContentsMargins(24, 28, 24, 28);
    layout->setSpacing(14);
    layout->addWidget(iconLabel(QStringLiteral("check_circle"), colors.primary, 56), 0,
                      Qt::AlignHCenter);
    _completionText = textLabel({}, "completionText", 16, QFont::Medium);
    _completionText->setAlignment(Qt::AlignHCenter);
    layout->addWidget(_completionText);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    _importAnother =
        button(QStringLiteral("Import another list"), "importAnother", ButtonVariant::Outlined);
    connect(_importAnother, &QPushButton::clicked, this, &ImportPage::importAnother);
    _viewInventory =
        button(QStringLiteral("View inventory"), "viewInventory", ButtonVariant::Filled);
    // The completion screen's View inventory leaves directly, without the discard question, since
    // nothing is left to review.
    connect(_viewInventory, &QPushButton::clicked, this, &ImportPage::leave);
    buttons->addWidget(_importAnother);
    buttons->addWidget(_viewInventory);
    buttons->addStretch(1);
    layout->addLayout(buttons);
  }
  column->addWidget(_completionPanel);

  // Upload step.
  _uploadStep = new QWidget;
  _uploadStep->setObjectName(QStringLiteral("uploadStep"));
  auto* upload = new QVBoxLayout(_uploadStep);
  upload->setContentsMargins(0, 0, 0, 0);
  upload->setSpacing(16);

  // Builds one choice card. The text, action and footnote widgets come from outside, so the card
  // keeps no pointers to them.
  auto makeCard = [&](const char* name, const QString& icon, const QString& title, QLabel* text,
                      QPushButton* action, QLabel* footnote) {
    auto* card = whitePanel(name);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(10);
    auto* badge = new QLabel;
    badge->setPixmap(Icons::pixmap(icon, colors.primary, 28));
    badge->setFixedSize(48, 48);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 24px;").arg(colors.primaryContainer.name()));
    layout->addWidget(badge);
    layout->addWidget(textLabel(title, "cardTitle", 18, QFont::Bold));
    layout->addWidget(text);
    layout->addStretch(1);
    layout->addWidget(action, 0, Qt::AlignLeft);
    layout->addWidget(footnote);
    return card;
  };
  _chooseFile = button(QStringLiteral("Choose file"), "chooseFile", ButtonVariant::Filled);
  _chooseFile->setIcon(Icons::icon(QStringLiteral("upload_file"), colors.onPrimary, 18));
  connect(_chooseFile, &QPushButton::clicked, this, [this] { choose(false); });
  _fileFootnote = textLabel({}, "fileFootnote", 12, QFont::Normal, colors.onSurfaceVariant);
  _chooseImage = button(QStringLiteral("Choose image"), "chooseImage", ButtonVariant::Outlined);
  _chooseImage->setIcon(Icons::icon(QStringLiteral("add_photo_alternate"), colors.primary, 18));
  connect(_chooseImage, &QPushButton::clicked, this, [this] { choose(true); });
  _imageText = textLabel({}, "imageText", 14, QFont::Normal, colors.onSurfaceVariant);
  _cards = new QBoxLayout(QBoxLayout::LeftToRight);
  _cards->setSpacing(16);
  _cards->addWidget(makeCard("productListCard", QStringLiteral("table_chart"),
                             QStringLiteral("Upload a product list"),
                             textLabel(QStringLiteral("Bring your products, prices and stock "
                                                      "counts from a spreadsheet or document."),
                                       "fileText", 14, QFont::Normal, colors.onSurfaceVariant),
                             _chooseFile, _fileFootnote),
                    1);
  _cards->addWidget(
      makeCard("stockPhotoCard", QStringLiteral("document_scanner"),
               QStringLiteral("Read a stock photo"), _imageText, _chooseImage,
               textLabel(QStringLiteral("JPG, PNG or WebP · Up to 5 MB"), "imageFootnote", 12,
                         QFont::Normal, colors.onSurfaceVariant)),
      1);
  upload->addLayout(_cards);

  auto* chipsPanel = whitePanel("contentKindPanel");
  {
    auto* layout = new QVBoxLayout(chipsPanel);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);
    layout->addWidget(textLabel(QStringLiteral("What does your image or PDF contain?"),
                                "contentKindTitle", 15, QFont::Bold));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // An exclusive group allows at most one checked chip. _render also sets the checked state from
    // _contentKind on every pass.
    _chips = new QButtonGroup(this);
    _chips->setExclusive(true);
    const std::pair<const char*, const char*> kinds[] = {
        {"stock", "Stock counts"}, {"prices", "Price list"}, {"auto", "Detect automatically"}};
    for (const auto& [kind, label] : kinds) {
      auto* chip = button(QString::fromLatin1(label), "chip", ButtonVariant::Outlined);
      chip->setObjectName(QStringLiteral("chip-") + QLatin1String(kind));
      chip->setCheckable(true);
      // The "kind" property is how _render matches each chip back to _contentKind.
      chip->setProperty("kind", QLatin1String(kind));
      chip->setStyleSheet(
          QStringLiteral("QPushButton { min-height: 32px; border-radius: 8px; padding: 0 14px; "
                         "font-weight: normal; color: %1; }"
                         "QPushButton:checked { background: %2; color: %3; border-color: %2; }")
              .arg(colors.onSurface.name(), colors.secondaryContainer.name(),
                   colors.onSecondaryContainer.name()));
      _chips->addButton(chip);
      row->addWidget(chip);
      connect(chip, &QPushButton::clicked, this,
              [this, kind = QString::fromLatin1(kind)] { setContentKind(kind); });
    }
    row->addStretch(1);
    layout->addLayout(row);
    _chipText = textLabel({}, "contentKindText", 13, QFont::Normal, colors.onSurfaceVariant);
    layout->addWidget(_chipText);
  }
  upload->addWidget(chipsPanel);
  _uploadMessage = textLabel({}, "uploadMessage", 14, QFont::Normal, colors.onSurfaceVariant);
  _uploadError = textLabel({}, "uploadError", 14, QFont::Medium, colors.error);
  upload->addWidget(_uploadMessage);
  upload->addWidget(_uploadError);
  column->addWidget(_uploadStep);
  column->addStretch(1);
  return content;
}

// Builds the review step: file card and three figures, the selection row, the list of rows, and
// the commit bar with its progress and status line.
QWidget* ImportPage::_buildReview() {
  const ThemeColors& colors = Theme::colors();
  auto* review = new QWidget;
  review->setObjectName(QStringLiteral("reviewStep"));
  auto* column = new QVBoxLayout(review);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  _reviewFilePanel = whitePanel("reviewFilePanel");
  auto* fileRow = new QHBoxLayout(_reviewFilePanel);
  fileRow->setContentsMargins(12, 12, 12, 12);
  _reviewFile = new SelectedFileCard("reviewFile");
  fileRow->addWidget(_reviewFile, 1);

  _startOver = button(QStringLiteral("Start over"), "startOver", ButtonVariant::Text);
  connect(_startOver, &QPushButton::clicked, this, [this] { startOver(); });

  // Makes one figure box and hands its value label back through `value`, so _renderReview can
  // update the count.
  auto figure = [&](const char* name, const QString& caption, QLabel** value) {
    auto* box = whitePanel(name);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(0);
    *value = textLabel(QStringLiteral("0"), "figureValue", 22, QFont::Bold);
    layout->addWidget(*value);
    layout->addWidget(
        textLabel(caption, "figureCaption", 12, QFont::Medium, colors.onSurfaceVariant));
    return box;
  };
  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  top->addWidget(_reviewFilePanel, 2);
  top->addWidget(figure("selectedFigure", QStringLiteral("Selected"), &_selectedFigure), 1);
  top->addWidget(figure("totalFigure", QStringLiteral("Total items"), &_totalFigure), 1);
  top->addWidget(figure("notSelectedFigure", QStringLiteral("Not selected"), &_notSelectedFigure),
                 1);
  column->addLayout(top);

  auto* selection = new QHBoxLayout;
  selection->setSpacing(8);
  _selectionLine = textLabel({}, "selectionLine", 14, QFont::Bold);
  _selectionLine->setWordWrap(false);
  _selectAll = button(QStringLiteral("Select all"), "selectAll", ButtonVariant::Text);
  connect(_selectAll, &QPushButton::clicked, this, [this] { selectAll(true); });
  _clearSelection =
      button(QStringLiteral("Clear selection"), "clearSelection", ButtonVariant::Text);
  connect(_clearSelection, &QPushButton::clicked, this, [this] { selectAll(false); });
  selection->addWidget(_selectionLine);
  selection->addWidget(_selectAll);
  selection->addWidget(_clearSelection);
  selection->addStretch(1);
  selection->addWidget(_startOver);
  column->addLayout(selection);

  _model = new ImportReviewModel(this);
  _list = new ImportReviewList;
  _list->setModel(_model);
  // Rows from the list are bounds-checked against the current review, because the review can be
  // replaced between the click and this slot. The toggle flips the row's current inclusion.
  connect(_list, &ImportReviewList::toggleRequested, this, [this](int row) {
    const auto index = static_cast<std::size_t>(row);
    if (index < _model->review().size()) selectItem(index, !_model->review().included(index));
  });
  connect(_list, &ImportReviewList::editRequested, this,
          [this](int row) { edit(static_cast<std::size_t>(row)); });
  // Any change the model reports re-renders only the review part, not the whole page.
  connect(_model, &ImportReviewModel::reviewChanged, this, &ImportPage::_renderReview);
  column->addWidget(_list, 1);

  auto* bar = whitePanel("commitBar");
  auto* barLayout = new QVBoxLayout(bar);
  barLayout->setContentsMargins(20, 12, 20, 12);
  barLayout->setSpacing(8);
  _commitProgress = new QProgressBar;
  _commitProgress->setObjectName(QStringLiteral("commitProgress"));
  _commitProgress->setRange(0, 0);
  _commitProgress->setTextVisible(false);
  barLayout->addWidget(_commitProgress);
  _commitError = textLabel({}, "commitError", 14, QFont::Medium, colors.error);
  _commitError->setTextInteractionFlags(Qt::TextSelectableByMouse);
  barLayout->addWidget(_commitError);
  auto* statusRow = new QHBoxLayout;
  statusRow->setSpacing(12);
  _statusLine = textLabel({}, "statusLine", 14, QFont::Normal, colors.onSurfaceVariant);
  _import = button(QStringLiteral("Import"), "importSelected", ButtonVariant::Filled);
  connect(_import, &QPushButton::clicked, this, [this] { commit(); });
  statusRow->addWidget(_statusLine, 1);
  statusRow->addWidget(_import);
  barLayout->addLayout(statusRow);
  column->addWidget(bar);

  // Sets keyboard order through the selection controls, then the list, then Import.
  setTabOrder(_selectAll, _clearSelection);
  setTabOrder(_clearSelection, _startOver);
  setTabOrder(_startOver, _list);
  setTabOrder(_list, _import);
  return review;
}

// Local mode is recognised by the store's client being a LocalBusinessApi. Without a store, the
// page counts as online.
bool ImportPage::isLocalBusiness() const {
  return _store && dynamic_cast<LocalBusinessApi*>(_store->client) != nullptr;
}

// In local mode images get an empty list, so _take refuses every photo, and PDF is left out of
// documents. Online, documents are xlsx, csv and pdf.
QStringList ImportPage::allowedExtensions(bool image) const {
  if (image) return isLocalBusiness() ? QStringList{} : kImageExtensions;
  QStringList files{QStringLiteral("xlsx"), QStringLiteral("csv")};
  if (!isLocalBusiness()) files << QStringLiteral("pdf");
  return files;
}

// Derives the screen from the data. Any review rows mean SelectItems. An import count with no rows
// and no failure means Complete. Everything else is Upload. For example, after a commit of 3 items
// the review is cleared and _imported is 3, so the page shows Complete.
ImportPage::Step ImportPage::step() const {
  const bool hasRows = !_model->review().empty();
  if (_imported && !hasRows && !_failed) return Step::Complete;
  if (hasRows) return Step::SelectItems;
  return Step::Upload;
}

QString ImportPage::elapsedText() const {
  if (!_startedAt) return {};
  return elapsedSince(*_startedAt, _clock->nowUtc());
}

// A fresh import id for each reviewed state. Every selection change or edit calls this, so a
// commit always carries an id tied to the rows it sends.
void ImportPage::newImport() { _importId = operationId(); }

// After a failure the retry should use the newly chosen kind, so the upload kind and request id
// used by readSelected are renewed as well. Otherwise the choice applies only to the next file.
void ImportPage::setContentKind(const QString& kind) {
  _contentKind = kind;
  if (_failed) {
    _uploadKind = kind;
    _requestId = operationId();
  }
  _render();
}

// The file window can be opened by one call at a time, and never for photos in local mode. _busy
// stays set through the picker, the whole of _take and its dialogs, and is cleared only here once
// the page is still shown.
QCoro::Task<void> ImportPage::choose(bool image) {
  if (_busy || (image && isLocalBusiness())) co_return;
  QPointer<ImportPage> self(this);
  _busy = true;
  _error.clear();
  _progress = image ? QStringLiteral("Choose an image in the file window…")
                    : QStringLiteral("Choose a file in the file window…");
  _render();
  std::optional<QString> path;
  bool opened = true;
  try {
    path = _picker->openFile(
        this,
        image ? QStringLiteral("Choose a stock photo") : QStringLiteral("Choose a product list"),
        allowedExtensions(image));
  } catch (...) {
    opened = false;
  }
  if (!shown(self)) co_return;
  if (!opened) {
    _error = kCouldNotOpen;
  } else if (!path) {
    _message = QStringLiteral("No file selected. Choose a file or image to try again.");
  } else {
    // A chosen path runs the full take-and-read sequence before busy is cleared. _take itself
    // never clears _busy.
    QCoro::Task<void> taking = _take(*path, image);
    co_await std::move(taking);
    if (!shown(self)) co_return;
  }
  _busy = false;
  _progress.clear();
  _render();
}

// Takes a dropped file path. It works only on the upload step when nothing else is running.
// Whether it is a photo is judged by extension, and never in local mode.
QCoro::Task<void> ImportPage::takeFile(QString path) {
  if (_busy || step() != Step::Upload) co_return;
  QPointer<ImportPage> self(this);
  _busy = true;
  _error.clear();
  const bool image = kImageExtensions.contains(extensionOf(path)) && !isLocalBusiness();
  QCoro::Task<void> taking = _take(std::move(path), image);
  co_await std::move(taking);
  if (!shown(self)) co_return;
  _busy = false;
  _progress.clear();
  _render();
}

// Validates, reads and optionally crops the file at `path`, asks for extraction approval when
// needed, then starts reading it. Each refusal sets _error or _message and returns, leaving _busy
// for the caller to clear.
QCoro::Task<void> ImportPage::_take(QString path, bool image) {
  QPointer<ImportPage> self(this);
  // Becomes true once the bytes are read. Failures before that are shown as an open failure; later
  // ones show the error's own text.
  bool checked = false;
  try {
    SelectedFile file;
    file.name = QFileInfo(path).fileName();
    const QString extension = extensionOf(file.name);
    if (!allowedExtensions(image).contains(extension)) {
      if (isLocalBusiness()) {
        _error = QStringLiteral(
            "Local mode imports Excel (XLSX) and CSV. Image and PDF "
            "extraction require an online workspace.");
      } else {
        _error = image ? QStringLiteral("Choose a JPG, PNG or WebP image.")
                       : QStringLiteral(
                             "Choose an XLSX, CSV or PDF file. Use Choose image for "
                             "photos.");
      }
      co_return;
    }
    const QFileInfo info(path);
    // A size check before reading refuses large files early. A path that cannot be statted falls
    // through to the read, which checks the size again.
    if (info.exists() && info.size() > kMaxFileBytes) {
      _error = QStringLiteral("Choose a file smaller than 5 MB.");
      co_return;
    }
    QCoro::Task<std::optional<QByteArray>> reading = readChosenFile(path);
    std::optional<QByteArray> contents = co_await std::move(reading);
    if (!shown(self)) co_return;
    if (contents && contents->size() > kMaxFileBytes) {
      _error = QStringLiteral("Choose a file smaller than 5 MB.");
      co_return;
    }
    // An empty file is refused as unreadable, just like a failed read.
    if (!contents || contents->isEmpty()) {
      _error = kUnreadable;
      co_return;
    }
    checked = true;
    file.contents = std::move(*contents);
    file.size = file.contents.size();

    if (image) {
      _progress = QStringLiteral("Preparing image crop…");
      _render();
      // The crop screen gets its own copy of the bytes; `file` keeps the original until a crop
      // replaces it.
      QByteArray bytes = file.contents;
      QCoro::Task<std::optional<ImportImageSelection>> cropping =
          ImportImageCropPage::choose(this, std::move(bytes));
      std::optional<ImportImageSelection> selection = co_await std::move(cropping);
      if (!shown(self)) co_return;
      // Leaving the crop screen answers nothing, and the upload stops with a message instead of an
      // error.
      if (!selection) {
        _message = QStringLiteral("Image selection cancelled. Nothing was uploaded.");
        co_return;
      }
      if (selection->cropped) {
        const qsizetype dot = file.name.lastIndexOf(QLatin1Char('.'));
        // A crop is always PNG, so the name gets a "-cropped.png" ending. "shelf.jpg" becomes
        // "shelf-cropped.png", and "scan" with no dot becomes "scan-cropped.png".
        file.name = (dot < 0 ? file.name : file.name.left(dot)) + QStringLiteral("-cropped.png");
        file.contents = std::move(selection->bytes);
        file.size = file.contents.size();
      }
    }

    bool consent = false;
    const QString finalExtension = extensionOf(file.name);
    // Only CSV and XLSX are parsed without extraction. Anything else, such as a PDF or a photo
    // (cropped or not), needs an approval first.
    if (finalExtension != QLatin1String("csv") && finalExtension != QLatin1String("xlsx")) {
      _progress = QStringLiteral("Selected %1. Waiting for extraction approval…").arg(file.name);
      _render();
      QCoro::Task<bool> asking = confirm(
          this,
          image ? QStringLiteral("Read items from this image?")
                : QStringLiteral("Read items from this document?"),
          QStringLiteral("Review the extracted items before adding them to your inventory."),
          QStringLiteral("Cancel"),
          image ? QStringLiteral("Read image") : QStringLiteral("Read document"),
          "extractionConsentDialog");
      const bool approved = co_await std::move(asking);
      if (!shown(self)) co_return;
      if (!approved) {
        _message = QStringLiteral("Extraction cancelled. No file was uploaded.");
        co_return;
      }
      consent = true;
    }

    // From here the file is committed to: any previous review and completion count are dropped,
    // and the upload kind and request id are fixed for this file's reads.
    _selectedFile = std::move(file);
    _consent = consent;
    _uploadKind = _contentKind;
    _requestId = operationId();
    _model->setReview(ImportReview());
    _imported.reset();
    _startThumbnail();
    QCoro::Task<void> readingSelected = readSelected();
    co_await std::move(readingSelected);
  } catch (const std::exception& error) {
    if (!shown(self)) co_return;
    _error = checked ? errorText(error) : kCouldNotOpen;
  } catch (...) {
    if (!shown(self)) co_return;
    _error = kCouldNotOpen;
  }
}

// Clears the old thumbnail and bumps the generation even for non-photos, so a thumbnail still
// loading for an earlier file is dropped when it arrives.
void ImportPage::_startThumbnail() {
  _thumbnail = QImage();
  const int generation = ++_thumbnailGeneration;
  if (!_selectedFile || !kImageExtensions.contains(extensionOf(_selectedFile->name))) return;
  // Started without being awaited; the thumbnail shows on a later render.
  _loadThumbnail(generation, _selectedFile->contents);
}

QCoro::Task<void> ImportPage::_loadThumbnail(int generation, QByteArray bytes) {
  QPointer<ImportPage> self(this);
  auto work = [bytes = std::move(bytes)] {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // Asks the decoder for a size that fits 48 by 48 with the same aspect. A 4000 by 3000 photo
    // decodes as 48 by 36.
    if (size.isValid()) reader.setScaledSize(size.scaled(48, 48, Qt::KeepAspectRatio));
    return reader.read();
  };
  QImage thumbnail = co_await offThread(std::move(work));
  // Results for an older file, or for a page no longer shown, are thrown away.
  if (!shown(self) || _thumbnailGeneration != generation) co_return;
  _thumbnail = std::move(thumbnail);
  _render();
}

// Sends the selected file for a preview and turns the answer into review rows. It does nothing
// without a file, a store or a client. It also runs from Retry, reusing the saved consent, kind
// and request id.
QCoro::Task<void> ImportPage::readSelected() {
  if (!_selectedFile || !_store || !_store->client) co_return;
  QPointer<ImportPage> self(this);
  _busy = true;
  _error.clear();
  _message.clear();
  _failed = false;
  _progress = QStringLiteral("Uploading %1…").arg(_selectedFile->name);
  _startedAt = _clock->nowUtc();
  _ticker->start();
  _render();

  ImportPreviewRequest request;
  request.fileName = _selectedFile->name;
  request.bytes = _selectedFile->contents;
  request.consent = _consent;
  request.documentKind = _uploadKind;
  request.requestId = _requestId;
  // Progress from the client is applied only while the page is shown; `self` keeps this safe after
  // the page is destroyed.
  request.progress = [self](QString text) {
    if (!shown(self)) return;
    self->_progress = std::move(text);
    self->_render();
  };
  request.stillWanted = [self] { return !self.isNull() && !self->_leaving; };
  ApiClient* client = _store->client;
  try {
    QCoro::Task<Json> reading = client->previewImport(std::move(request));
    Json result = co_await std::move(reading);
    if (!shown(self)) co_return;
    // A missing or non-array "rows" gives an empty review, which leaves the page on the upload
    // step with any message shown.
    Json rows =
        detail::member(result, "rows").is_array() ? std::move(result["rows"]) : Json::array();
    const QString message = detail::present(detail::member(result, "message"))
                                ? detail::textForm(result["message"])
                                : QString();
    // A fresh preview starts unedited, so leaving right after it asks nothing.
    _reviewChanged = false;  // a fresh review
    QCoro::Task<void> setting = _setRows(std::move(rows));
    co_await std::move(setting);
    if (!shown(self)) co_return;
    _message = message;
    _imported.reset();
    // The import id is renewed once the rows are in place, so a commit never reuses an id from an
    // earlier review.
    newImport();
  } catch (const ApiException& error) {
    if (shown(self)) {
      _error = error.message();
      _failed = true;
      const int status = error.status();
      // For these three statuses a retry must be a new request, so the request id is renewed.
      // Other failures keep it, so Retry can recover the earlier attempt's result.
      if (status == 404 || status == 410 || status == 422) _requestId = operationId();
    }
  } catch (const std::exception& error) {
    if (shown(self)) {
      _error = errorText(error);
      _failed = true;
    }
  }
  if (!shown(self)) co_return;
  // Reached after success and after both caught failures: the ticker, busy flag, progress text and
  // start time are always cleared together.
  _ticker->stop();
  _busy = false;
  _progress.clear();
  _startedAt.reset();
  _render();
}

// Replaces the review with `rows`. Each non-object row becomes an empty object, so row indexes
// still match the server's list.
QCoro::Task<void> ImportPage::_setRows(Json rows) {
  QPointer<ImportPage> self(this);
  // A preview may hold 10,000 rows: their issues and keys are worked out off the thread.
  auto prepare = [rows = std::move(rows)]() mutable {
    std::vector<Json> list;
    list.reserve(rows.size());
    for (Json& row : rows) list.push_back(row.is_object() ? std::move(row) : Json::object());
    return ImportReview(std::move(list));
  };
  ImportReview review = co_await offThread(std::move(prepare));
  if (!shown(self)) co_return;
  _model->setReview(std::move(review));
}

// Categories for the edit form: the store's own ones without the all-items entry, then each new
// trimmed category from the review in first-seen order. Blank and repeated names are skipped.
QStringList ImportPage::_categories() const {
  QStringList categories = _store ? _store->categories() : QStringList();
  categories.removeAll(StockStore::kAllItems);
  QSet<QString> seen(categories.begin(), categories.end());
  const ImportReview& review = _model->review();
  for (std::size_t i = 0; i < review.size(); ++i) {
    const Json& value = detail::member(review.row(i), "category");
    if (!detail::present(value)) continue;
    const QString category = detail::textForm(value).trimmed();
    if (category.isEmpty() || seen.contains(category)) continue;
    seen.insert(category);
    categories << category;
  }
  return categories;
}

// Ignored while busy or out of range. Each change marks the review as edited, clears the error and
// gets a new import id.
void ImportPage::selectItem(std::size_t index, bool include) {
  if (_busy || index >= _model->review().size()) return;
  _model->setIncluded(index, include);
  _reviewChanged = true;
  _error.clear();
  newImport();
  _render();
}

void ImportPage::selectAll(bool include) {
  if (_busy) return;
  _model->setAllIncluded(include);
  _reviewChanged = true;
  _error.clear();
  newImport();
  _render();
}

// Opens the edit form for row `index`. When the form asks to go on, it moves to the next checked
// row and edits that one too, recursing row by row until the form stops asking or no checked rows
// are left.
QCoro::Task<void> ImportPage::edit(std::size_t index) {
  if (_busy || index >= _model->review().size()) co_return;
  QPointer<ImportPage> self(this);
  QPointer<ImportReviewModel> model(_model);
  // The issue check holds the model only through a QPointer. If the model or the row is gone, it
  // falls back to the row's own issues without comparing it to other rows.
  ImportEditForm::IssueCheck check = [model, index](const Json& candidate) {
    if (!model || index >= model->review().size()) return ImportReview::ownIssues(candidate);
    return model->review().issuesOf(index, candidate);
  };
  Json row = _model->review().row(index);
  QStringList categories = _categories();
  QCoro::Task<std::optional<ImportEditResult>> editing =
      editImportRow(this, std::move(row), std::move(check), std::move(categories));
  std::optional<ImportEditResult> result = co_await std::move(editing);
  // The review can change or shrink while the form is open, so the index is checked again before
  // writing.
  if (!shown(self) || !result || index >= _model->review().size()) co_return;
  _model->replaceRow(index, std::move(result->row));
  _reviewChanged = true;
  _error.clear();
  newImport();
  _render();
  if (!result->next) co_return;
  const ImportReview& review = _model->review();
  // Unchecked rows are skipped; the walk ends silently when no checked row follows.
  for (std::size_t next = index + 1; next < review.size(); ++next) {
    if (!review.included(next)) continue;
    _list->scrollTo(_model->index(static_cast<int>(next)));
    _list->setCurrentIndex(_model->index(static_cast<int>(next)));
    QCoro::Task<void> editingNext = edit(next);
    co_await std::move(editingNext);
    co_return;
  }
}

// Imports the checked rows. Any issue on a checked row blocks the whole commit and points at the
// first one. When the server demands another review, its rows replace the current ones. Otherwise
// the review is cleared and the store refreshed.
QCoro::Task<void> ImportPage::commit() {
  if (_busy) co_return;
  const ImportReview& review = _model->review();
  const ImportReview::IssueSummary summary = review.issueSummary();
  if (summary.first) {
    const std::size_t first = *summary.first;
    // Counts the other affected rows. With summary.rows at 3, the text reads "2 other selected
    // items also have…"; with 1, that part is empty.
    const QString others =
        summary.rows > 1
            ? QStringLiteral("%1 other selected items also have missing or invalid details. ")
                  .arg(summary.rows - 1)
            : QString();
    _error =
        QStringLiteral(
            "%1: %2. %3Use the pencil to edit, or uncheck the item. Nothing was "
            "imported.")
            .arg(importRowName(review.row(first), first), review.issues(first).value(0), others);
    _list->scrollTo(_model->index(static_cast<int>(first)));
    _render();
    co_return;
  }
  // Nothing checked means nothing to send, and no message is set.
  if (review.includedCount() == 0) co_return;

  QPointer<ImportPage> self(this);
  _busy = true;
  _committing = true;
  _error.clear();
  _progress = QStringLiteral("Importing reviewed items… Keep this screen open.");
  _render();
  StockStore* store = _store;
  ApiClient* client = _store->client;
  const QString importId = _importId;
  // The rows are held through a shared pointer, so the worker reads them while _busy locks the
  // review against edits.
  std::shared_ptr<const std::vector<Json>> shared = review.rows();
  try {
    // The copy sent is made off the thread; the review is locked while busy.
    auto copy = [shared] {
      Json list = Json::array();
      for (const Json& row : *shared) list.push_back(ImportReview::sendable(row));
      return list;
    };
    Json rows = co_await offThread(std::move(copy));
    // Released as soon as the copy exists, so the shared rows are not kept through the network
    // wait.
    shared.reset();
    QCoro::Task<Json> committing = client->commitImport(importId, std::move(rows));
    Json result = co_await std::move(committing);
    if (!shown(self)) co_return;
    // The server can refuse and send rows to review again. They replace the review, and the
    // message is shown both as status and as error.
    if (detail::member(result, "review_required") == Json(true)) {
      const QString message = detail::textForm(detail::member(result, "message"));
      Json again =
          detail::member(result, "rows").is_array() ? std::move(result["rows"]) : Json::array();
      QCoro::Task<void> setting = _setRows(std::move(again));
      co_await std::move(setting);
      if (!shown(self)) co_return;
      _message = message;
      _error = message;
    } else {
      const qint64 imported = detail::toInt(detail::member(result, "imported"));
      _imported = static_cast<int>(imported);
      _message =
          QStringLiteral("%1 %2 imported successfully.").arg(imported).arg(nounFor(imported));
      // An empty review together with the set count moves step() to Complete.
      _model->setReview(ImportReview());
      _progress = QStringLiteral("Saved. Refreshing inventory…");
      _render();
      QCoro::Task<void> refreshing = store->refresh();
      co_await std::move(refreshing);
      if (!shown(self)) co_return;
      // The import already went in, so a failed refresh changes only the wording and warns against
      // importing again.
      if (store->syncError) {
        _message = QStringLiteral(
                       "%1 %2 saved. Inventory refresh is pending; use Sync on the "
                       "inventory screen. Do not import these items again.")
                       .arg(imported)
                       .arg(nounFor(imported));
      }
    }
  } catch (const std::exception& error) {
    if (!shown(self)) co_return;
    _error = errorText(error);
  }
  // _committing is cleared whenever the page still exists, even if it was left meanwhile, so
  // requestLeave is not blocked afterwards.
  if (self) self->_committing = false;
  if (!shown(self)) co_return;
  _busy = false;
  _progress.clear();
  _render();
}

// Discards the review after a confirmation, returning to the upload step with no file selected.
QCoro::Task<void> ImportPage::startOver() {
  if (_busy) co_return;
  QPointer<ImportPage> self(this);
  QCoro::Task<bool> asking = confirm(
      this, QStringLiteral("Discard this review?"),
      QStringLiteral("These items have not been imported. You can choose another file after "
                     "discarding this review."),
      QStringLiteral("Keep reviewing"), QStringLiteral("Discard review"), "discardReviewDialog");
  const bool discard = co_await std::move(asking);
  if (!shown(self) || !discard) co_return;
  _model->setReview(ImportReview());
  _selectedFile.reset();
  _imported.reset();
  _message.clear();
  _error.clear();
  _render();
}

// Clearing the count and the file returns step() from Complete to Upload.
void ImportPage::importAnother() {
  _imported.reset();
  _selectedFile.reset();
  _message.clear();
  _render();
}

// Leaves at once unless the user is on a review they have changed. In that case it asks first, and
// only one question can be open at a time.
QCoro::Task<void> ImportPage::requestLeave() {
  // An import being committed is seen through: leaving would hide whether it went in.
  if (_leaving || _committing || _askingToLeave) co_return;
  if (step() != Step::SelectItems || !_reviewChanged) {
    leave();
    co_return;
  }
  QPointer<ImportPage> self(this);
  _askingToLeave = true;
  QCoro::Task<bool> asking = confirm(
      this, QStringLiteral("Discard this review?"),
      QStringLiteral("The items you edited or unchecked have not been imported. Leaving "
                     "discards this review."),
      QStringLiteral("Keep reviewing"), QStringLiteral("Discard review"), "leaveReviewDialog");
  const bool discard = co_await std::move(asking);
  // The question can outlive the page; then there is nothing to reset.
  if (!self) co_return;
  _askingToLeave = false;
  // A commit may have started while the question was open; leaving is then refused.
  if (discard && !_committing) leave();
}

// Runs only once: later calls return early. The receiver of closed() removes the page.
void ImportPage::leave() {
  if (_leaving) return;
  _leaving = true;
  _ticker->stop();
  emit closed();
}

// Keeps content within kMaxContentWidth and centres it. The side margin is 32 at widths of 760 and
// over, else 20. If the width minus both margins exceeds kMaxContentWidth by 200, each side gets
// 100 more. Narrow windows also stack the two upload cards vertically.
void ImportPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int side = width() >= 760 ? 32 : 20;
  const int extra = std::max(0, (width() - 2 * side - kMaxContentWidth) / 2);
  _body->setContentsMargins(side + extra, 0, side + extra, 16);
  _cards->setDirection(width() >= 760 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// Accepts a drag only of exactly one local file, only on the upload step and only while idle.
void ImportPage::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (!_busy && step() == Step::Upload && urls.size() == 1 && urls.first().isLocalFile()) {
    event->acceptProposedAction();
  }
}

void ImportPage::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // The drop is checked again for a single local file; takeFile applies the busy and step rules.
  if (urls.size() != 1 || !urls.first().isLocalFile()) return;
  event->acceptProposedAction();
  takeFile(urls.first().toLocalFile());
}

void ImportPage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    requestLeave();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Updates the review counts, selection buttons, list, commit bar and status line. Every control
// that can change the review is disabled while busy.
void ImportPage::_renderReview() {
  const ImportReview& review = _model->review();
  const int included = review.includedCount();
  const int total = static_cast<int>(review.size());
  _selectedFigure->setText(QString::number(included));
  _totalFigure->setText(QString::number(total));
  _notSelectedFigure->setText(QString::number(review.excludedCount()));
  _selectionLine->setText(QStringLiteral("%1 of %2 selected").arg(included).arg(total));
  _selectAll->setEnabled(!_busy && review.excludedCount() > 0);
  _clearSelection->setEnabled(!_busy && included > 0);
  _startOver->setEnabled(!_busy);
  _list->setEnabled(!_busy);
  _commitProgress->setVisible(_busy);
  _commitError->setText(_error);
  // Errors show in the commit bar only on the review step; the upload step has its own error
  // label.
  _commitError->setVisible(!_error.isEmpty());
  announce(_commitError);
  if (_busy) {
    _statusLine->setText(_progress.isEmpty() ? QStringLiteral("Working…") : _progress);
  } else if (included == 0) {
    _statusLine->setText(QStringLiteral("Select at least one item to import."));
  } else {
    _statusLine->setText(
        QStringLiteral("%1 selected · Only checked items will be imported.").arg(included));
  }
  _import->setText(QStringLiteral("Import %1 selected %2")
                       .arg(included)
                       .arg(included == 1 ? QStringLiteral("item") : QStringLiteral("items")));
  _import->setAccessibleName(_import->text());
  _import->setEnabled(!_busy && included > 0);
}

// Rebuilds every part of the page from the shared state. It must run after each change, since no
// widget updates itself.
void ImportPage::_render() {
  const Step current = step();
  const bool complete = current == Step::Complete;
  const bool hasRows = current == Step::SelectItems;
  _steps->setStep(static_cast<int>(current));
  if (complete) {
    _headline->setText(QStringLiteral("Your inventory is ready."));
    _subline->setText(QStringLiteral("Your reviewed items have been saved to this business."));
  } else if (hasRows) {
    _headline->setText(QStringLiteral("Choose the items to import."));
    _subline->setText(
        QStringLiteral("Only checked items will be imported. Use the pencil to "
                       "edit prices, quantities or product details."));
  } else {
    _headline->setText(QStringLiteral("Bring your products into Quillbase."));
    _subline->setText(
        QStringLiteral("Start with a spreadsheet or a photo. Review every item "
                       "before adding it to your inventory."));
  }

  // Review rows show the review step; the upload, progress, failure and completion panels all live
  // on index 0.
  _stack->setCurrentIndex(hasRows ? 1 : 0);
  const QString kind = _uploadKind;

  // Progress, failure or completion, in that order of precedence.
  const bool showProgress = _busy && !complete && !hasRows;
  const bool showFailure = !showProgress && _failed && !hasRows;
  const bool showComplete = !showProgress && !showFailure && complete;
  _progressPanel->setVisible(showProgress);
  _failurePanel->setVisible(showFailure);
  _completionPanel->setVisible(showComplete);
  if (showProgress) {
    _progressFile->setVisible(_selectedFile.has_value());
    if (_selectedFile) _progressFile->show(*_selectedFile, kind, _thumbnail);
    // The start time is set only by readSelected, so the title and elapsed time tell reading apart
    // from the waits before it.
    _progressTitle->setText(_startedAt ? QStringLiteral("Preparing your preview")
                                       : QStringLiteral("One moment…"));
    _elapsed->setText(elapsedText());
    _elapsed->setVisible(_startedAt.has_value());
    _progressText->setText(_progress.isEmpty() ? QStringLiteral("Working…") : _progress);
    announce(_progressText);
  }
  if (showFailure) {
    // Every failure panel element tied to the file is hidden when no file is selected, including
    // Retry, since a retry needs a file.
    _failureText->setText(_error.isEmpty() ? QStringLiteral("The file could not be read.")
                                           : _error);
    _failureFile->setVisible(_selectedFile.has_value());
    _failureNote->setVisible(_selectedFile.has_value());
    _retry->setVisible(_selectedFile.has_value());
    _retry->setEnabled(!_busy);
    if (_selectedFile) _failureFile->show(*_selectedFile, kind, _thumbnail);
  }
  if (showComplete) {
    // The server-based message wins; without one, the count is shown, or 0 if none is set.
    _completionText->setText(_message.isEmpty()
                                 ? QStringLiteral("%1 items saved.").arg(_imported.value_or(0))
                                 : _message);
  }

  // The choice cards are hidden whenever anything is running, so no second file can be chosen
  // mid-import.
  const bool uploadShown = !_busy && !hasRows && !complete;
  _uploadStep->setVisible(uploadShown);
  _uploadStep->layout()->setContentsMargins(0, _failed ? 4 : 0, 0, 0);
  const bool local = isLocalBusiness();
  _chooseFile->setEnabled(!_busy);
  _chooseImage->setEnabled(!_busy && !local);
  _fileFootnote->setText(local ? QStringLiteral("XLSX or CSV · Up to 5 MB")
                               : QStringLiteral("XLSX, CSV or PDF · Up to 5 MB"));
  _imageText->setText(local ? QStringLiteral("Image extraction is available in online "
                                             "workspaces. Use Excel or CSV for local imports.")
                            : QStringLiteral("Turn a clear photo of your handwritten or printed "
                                             "list into items you can review."));
  for (QAbstractButton* chip : _chips->buttons()) {
    chip->setChecked(chip->property("kind").toString() == _contentKind);
  }
  if (_contentKind == QLatin1String("prices")) {
    _chipText->setText(QStringLiteral(
        "Prices are read from your list. Add or check stock quantities during review."));
  } else if (_contentKind == QLatin1String("auto")) {
    _chipText->setText(QStringLiteral("Unclear values are left blank for you to review."));
  } else {
    _chipText->setText(
        QStringLiteral("Counts are read as quantities. If your list has no "
                       "prices, you can enter them during review."));
  }
  _uploadMessage->setText(_message);
  // After a failure, messages and errors move into the failure panel, so the upload labels stay
  // hidden.
  _uploadMessage->setVisible(!_failed && !_message.isEmpty());
  _uploadError->setText(_error);
  _uploadError->setVisible(!_failed && !_error.isEmpty());
  if (!_failed && !_error.isEmpty()) announce(_uploadError);

  // The file card on the review step is hidden while busy, as during a commit.
  _reviewFilePanel->setVisible(hasRows && _selectedFile.has_value() && !_busy);
  if (hasRows && _selectedFile) _reviewFile->show(*_selectedFile, kind, _thumbnail);
  _renderReview();
}

namespace {

// Keeps the import screen over the whole of the widget it covers.
class CoverWatcher : public QObject {
 public:
  // Parented to the page, so the watcher is deleted with it and stops following `over`.
  CoverWatcher(QWidget* over, QWidget* page) : QObject(page), _page(page) {
    over->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      _page->setGeometry(static_cast<QWidget*>(watched)->rect());
    }
    // Returning false lets the covered widget still handle its own resize.
    return false;
  }

 private:
  QWidget* _page;
};

}  // namespace

// Shows a new import page covering `window`, kept sized by a CoverWatcher and focused so Escape
// reaches it. The page deletes itself once it emits closed().
ImportPage* openImportPage(QWidget* window, StockStore* store, FilePicker* picker) {
  ImportPageOptions options;
  options.picker = picker;
  auto* page = new ImportPage(store, options, window);
  new CoverWatcher(window, page);
  page->setGeometry(window->rect());
  page->show();
  page->raise();
  page->setFocus();
  QObject::connect(page, &ImportPage::closed, page, [page] {
    page->hide();
    // deleteLater lets closed() and any code running in the current call finish before the page
    // goes away.
    page->deleteLater();
  });
  return page;
}

}  // namespace qb
