/*
 * Builds a form dialog shown inside a window and lets a coroutine await its result.
 * ProductFormDialog lays out a header (an optional icon, a title of at most two lines and an
 * optional close button), a scrolling body and a row of action buttons, and records its result
 * through finishWith. showAppFormDialogValue builds the dialog and wraps it in a DialogOverlay.
 * The overlay covers the window, dims it, routes Escape, outside clicks, Tab and focus to the
 * dialog, and fades in and out. When the dialog finishes or is destroyed, the overlay fades out
 * and deletes itself. Its destructor then queues the caller's resumption with the dialog's result,
 * or with an empty std::any.
 */
#include "ui/common/product_form_dialog.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <coroutine>

#include "ui/common/delete_soon.h"
#include "ui/common/icons.h"
#include "ui/common/keyboard.h"

namespace qb {

// The dialog's title: wraps to at most two lines and ends the second with an ellipsis.
class DialogTitle : public QWidget {
 public:
  // The height-for-width policy lets the header row give the title one or two lines, depending on
  // the width it receives.
  explicit DialogTitle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dialogTitle"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  QString text() const { return _text; }
  void setText(const QString& text) {
    _text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
  }

  bool hasHeightForWidth() const override { return true; }
  // Text that wraps to three lines at this width still gets only 2 × lineSpacing of height.
  int heightForWidth(int width) const override {
    return std::min(2, lineCount(width)) * fontMetrics().lineSpacing();
  }
  // The preferred size is one line, as wide as the text but no wider than 480 px.
  QSize sizeHint() const override {
    return {std::min(fontMetrics().horizontalAdvance(_text), 480), fontMetrics().lineSpacing()};
  }
  QSize minimumSizeHint() const override { return {40, fontMetrics().lineSpacing()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics = fontMetrics();
    QTextLayout layout(_text, font());
    layout.beginLayout();
    const int lineHeight = metrics.lineSpacing();
    const int lines = std::min(2, lineCount(width()));
    // The one or two lines are centred vertically in whatever height the layout gave.
    const int top = (height() - lines * lineHeight) / 2;
    // At most two lines are drawn; the layout keeps the rest of the text.
    for (int i = 0; i < 2; ++i) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width());
      const int y = top + i * lineHeight;
      const bool last = i == 1;
      const QString rest = _text.mid(line.textStart());
      // If text remains after the second line, that line instead draws everything from its start,
      // with whitespace collapsed, elided to the width with a trailing ellipsis.
      if (last && line.textStart() + line.textLength() < _text.size()) {
        painter.drawText(QRect(0, y, width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(rest.simplified(), Qt::ElideRight, width()));
      } else {
        painter.drawText(QRect(0, y, width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         _text.mid(line.textStart(), line.textLength()).trimmed());
      }
    }
    layout.endLayout();
  }

 private:
  int lineCount(int width) const {
    // Empty text or zero width counts as one line, so the title always keeps at least one line's
    // height.
    if (_text.isEmpty() || width <= 0) return 1;
    QTextLayout layout(_text, font());
    layout.beginLayout();
    int lines = 0;
    // Each line is given the full width, and counting stops when the layout runs out of text.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      ++lines;
    }
    layout.endLayout();
    return std::max(1, lines);
  }

  QString _text;
};

namespace {

// A 1 px rule whose fill comes from the Window palette role, set to outlineVariant, with auto-fill
// on.
QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setObjectName(QStringLiteral("dialogDivider"));
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, Theme::colors().outlineVariant);
  line->setPalette(palette);
  return line;
}

// The 36 x 36 box with the leading icon.
class IconBox : public QWidget {
 public:
  explicit IconBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dialogIcon"));
    setFixedSize(36, 36);
  }
  void setIcon(const QString& name) {
    _name = name;
    setAccessibleName(name);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xE8, 0xF7, 0xEF));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    // The icon is inset 8 px on each side, so it fills 20 × 20 of the 36 × 36 rounded box.
    Icons::paint(painter, QRectF(rect()).adjusted(8, 8, -8, -8), _name, Theme::colors().primary);
  }

 private:
  QString _name;
};

}  // namespace

ProductFormDialog::ProductFormDialog(const QString& title, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("productFormDialog"));
  // Holds the focus only when nothing inside can (never a Tab stop, never ringed).
  setFocusPolicy(Qt::ClickFocus);
  setProperty("focusRing", false);
  Keyboard::install();
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, Theme::colors().onSurface);
  setPalette(palette);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("dialogHeader"));
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(24, 18, 16, 16);
  headerRow->setSpacing(8);
  _iconBox = new IconBox(header);
  // Hidden until setLeadingIcon gives a non-empty name.
  _iconBox->hide();
  headerRow->addWidget(_iconBox, 0, Qt::AlignVCenter);
  _title = new DialogTitle(header);
  headerRow->addWidget(_title, 1, Qt::AlignVCenter);
  _closeButton = new QToolButton(header);
  _closeButton->setObjectName(QStringLiteral("dialogCloseButton"));
  _closeButton->setToolTip(QStringLiteral("Cancel"));
  _closeButton->setAccessibleName(QStringLiteral("Cancel"));
  _closeButton->setIcon(Icons::icon(QStringLiteral("close"), Theme::colors().onSurfaceVariant, 22));
  _closeButton->setIconSize(QSize(22, 22));
  _closeButton->setFixedSize(40, 40);
  _closeButton->setCursor(Qt::PointingHandCursor);
  Theme::setIconButton(_closeButton);
  // Hidden until setOnClose gives a callback.
  _closeButton->hide();
  connect(_closeButton, &QToolButton::clicked, this, [this] {
    if (_onClose) _onClose();
  });
  headerRow->addWidget(_closeButton, 0, Qt::AlignVCenter);
  layout->addWidget(header);
  layout->addWidget(divider(this));

  _scroll = new QScrollArea(this);
  _scroll->setObjectName(QStringLiteral("dialogBody"));
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setFocusPolicy(Qt::NoFocus);  // its fields are the stops; focus scrolls them into view
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->viewport()->setAutoFillBackground(false);
  auto* bodyHolder = new QWidget(_scroll);
  _bodyColumn = new QVBoxLayout(bodyHolder);
  _bodyColumn->setContentsMargins(24, 20, 24, 20);
  _bodyColumn->setSpacing(0);
  // The stretch starts alone in the column, and setBody inserts above it, so a short body sits at
  // the top.
  _bodyColumn->addStretch(1);
  _scroll->setWidget(bodyHolder);
  bodyHolder->setAutoFillBackground(false);  // setWidget turned it on; the dialog paints white
  connect(_scroll->verticalScrollBar(), &QScrollBar::sliderPressed, this,
          [] { QGuiApplication::inputMethod()->hide(); });
  layout->addWidget(_scroll, 1);

  layout->addWidget(divider(this));
  auto* actionBar = new QWidget(this);
  actionBar->setObjectName(QStringLiteral("dialogActions"));
  _actions = new QHBoxLayout(actionBar);
  _actions->setContentsMargins(24, 14, 24, 18);
  _actions->setSpacing(8);
  layout->addWidget(actionBar);

  // setCompact(false) sets the title's starting font; the overlay resets it from the window width
  // when it places the dialog.
  setTitle(title);
  setCompact(false);
}

QString ProductFormDialog::title() const { return _title->text(); }

void ProductFormDialog::setTitle(const QString& title) {
  _title->setText(title);
  // The title is also the dialog's accessible name.
  setAccessibleName(title);
}

void ProductFormDialog::setLeadingIcon(const QString& iconName) {
  // The cast holds because the constructor always creates _iconBox as an IconBox.
  static_cast<IconBox*>(_iconBox)->setIcon(iconName);
  _iconBox->setVisible(!iconName.isEmpty());
}

void ProductFormDialog::setBody(QWidget* body) {
  // The previous body is deleted right away, and nullptr simply leaves the body empty.
  delete _body;
  _body = body;
  if (body) _bodyColumn->insertWidget(0, body);
}

void ProductFormDialog::addButton(QAbstractButton* button) {
  // Parenting to the action bar lets tabStops and initialFocus find the button there.
  button->setParent(_actions->parentWidget());
  // With the Ignored width policy and a stretch of 1, buttons share the row equally whatever their
  // text: two buttons in a 400 px row get about (400 − 8) / 2 = 196 px each.
  button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  button->setMinimumWidth(0);
  _actions->addWidget(button, 1);
}

QPushButton* ProductFormDialog::addButton(const QString& text, ButtonVariant variant) {
  auto* button = new QPushButton(text);
  button->setAccessibleName(text);
  Theme::setButtonVariant(button, variant);
  addButton(button);
  // The first Filled button becomes the default, unless one was already set.
  if (variant == ButtonVariant::Filled && !defaultButton()) setDefaultButton(button);
  // A button whose text is exactly "Cancel" becomes the cancel button, unless one is already set.
  if (text == QLatin1String("Cancel") && !_cancelButton) _cancelButton = button;
  return button;
}

void ProductFormDialog::setDefaultButton(QAbstractButton* button) {
  qb::setDefaultButton(this, button);
}

QAbstractButton* ProductFormDialog::defaultButton() const {
  return qb::defaultButton(const_cast<ProductFormDialog*>(this));
}

void ProductFormDialog::setCancelButton(QAbstractButton* button) { _cancelButton = button; }

// Tried in order: a visible cancel button, then the close callback, then dismissal when allowed. A
// visible but disabled cancel button still counts as handled, so nothing further runs. false means
// no route applied.
bool ProductFormDialog::cancel(bool barrierDismissible) {
  if (_cancelButton && _cancelButton->isVisible()) {
    if (_cancelButton->isEnabled()) _cancelButton->click();
    return true;
  }
  if (_onClose) {
    _onClose();
    return true;
  }
  if (barrierDismissible) {
    dismiss();
    return true;
  }
  return false;
}

QList<QWidget*> ProductFormDialog::tabStops() const {
  QList<QWidget*> stops;
  // The order here (close button, body fields, action buttons) is the order Tab moves through.
  if (_closeButton->isVisibleTo(this) && _closeButton->isEnabled()) stops << _closeButton;
  stops << Keyboard::tabStops(_scroll->widget());
  stops << Keyboard::tabStops(_actions->parentWidget());
  return stops;
}

QWidget* ProductFormDialog::initialFocus() const {
  // A control chosen with _initialFocus wins only while it is enabled and shown. Otherwise the
  // first body stop, then the first action, then the close button.
  if (_initialFocus && _initialFocus->isEnabled() && _initialFocus->isVisibleTo(this)) {
    return _initialFocus;
  }
  if (QWidget* first = Keyboard::tabStops(_scroll->widget()).value(0)) return first;
  if (QWidget* first = Keyboard::tabStops(_actions->parentWidget()).value(0)) return first;
  if (_closeButton->isVisibleTo(this) && _closeButton->isEnabled()) return _closeButton;
  return nullptr;
}

void ProductFormDialog::setOnClose(std::function<void()> onClose) {
  _onClose = std::move(onClose);
  // The close button is visible exactly when a non-empty callback is set.
  _closeButton->setVisible(static_cast<bool>(_onClose));
}

void ProductFormDialog::finishWith(std::any value) {
  // Only the first result counts; later calls return without emitting finished again.
  if (_finished) return;
  _finished = true;
  _result = std::move(value);
  emit finished();
}

void ProductFormDialog::setCompact(bool compact) {
  _compact = compact;
  // In compact mode the title drops to 20 pt, otherwise it uses kTitleLargeSize.
  _title->setFont(Theme::font(compact ? 20 : Theme::kTitleLargeSize, QFont::Bold));
  _title->updateGeometry();
  update();
}

void ProductFormDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::colors().surface);
  const qreal radius = cornerRadius();
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

void ProductFormDialog::mousePressEvent(QMouseEvent* event) {
  // A click on the dialog's own empty space is not a click outside it.
  event->accept();
}

namespace {

// What the waiting caller receives once the overlay is gone.
struct DialogOutcome {
  // The dialog's result, copied in by the overlay's destructor when the dialog had finished;
  // otherwise it stays empty.
  std::any value;
  // Set only by the queued call from the overlay's destructor, so a co_await that starts after
  // that call does not suspend.
  bool delivered = false;
  // The suspended caller, set in await_suspend and resumed once by the queued call.
  std::coroutine_handle<> waiting;
};

// Awaited as a named local (never as a temporary inside co_await). A suspended QCoro task
// is never destroyed before it resumes, so the handle stays valid until the overlay is gone.
class DialogAwaiter {
 public:
  explicit DialogAwaiter(std::shared_ptr<DialogOutcome> outcome) : _outcome(std::move(outcome)) {}

  bool await_ready() const noexcept { return _outcome->delivered; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { _outcome->waiting = handle; }
  // The value moves out, so the result is handed over a single time.
  std::any await_resume() { return std::move(_outcome->value); }

 private:
  std::shared_ptr<DialogOutcome> _outcome;
};

// Covers the whole window: dims it, blocks clicks on everything below, places the dialog
// after the window's size and fades it in and out.
class DialogOverlay : public QWidget {
 public:
  DialogOverlay(QWidget* window, ProductFormDialog* dialog, bool barrierDismissible,
                std::chrono::milliseconds transition, std::shared_ptr<DialogOutcome> outcome)
      : QWidget(window),
        _window(window),
        _dialog(dialog),
        _dismissible(barrierDismissible),
        _transition(transition),
        _outcome(std::move(outcome)) {
    setObjectName(QStringLiteral("dialogOverlay"));
    setFocusPolicy(Qt::NoFocus);
    // Keys inside answer to the dialog, never to the page below it.
    setProperty("modalLayer", true);
    // Reparenting puts the dialog in the overlay's coordinates and deletes it along with the
    // overlay.
    dialog->setParent(this);
    // Both finishing and destruction start closing; beginClosing's flag makes the second of them
    // do nothing.
    connect(dialog, &ProductFormDialog::finished, this, [this] { beginClosing(); });
    // A dialog deleted by someone else still releases the window and the caller.
    connect(dialog, &QObject::destroyed, this, [this] { beginClosing(); });
    window->installEventFilter(this);
    _opacity = new QGraphicsOpacityEffect(this);
    // The overlay starts fully transparent, and open fades it in.
    _opacity->setOpacity(0.0);
    setGraphicsEffect(_opacity);
    // Focus changes anywhere in the application are checked, so focus cannot escape to the page
    // below.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { keepFocus(now); });
  }

  ~DialogOverlay() override {
    // Removal is repeated here for an overlay deleted without beginClosing running.
    openOverlays().removeAll(this);
    // The base destructor still deletes the child dialog after this body runs, and disconnecting
    // keeps its destroyed signal from reaching this half-destroyed overlay.
    if (_dialog) _dialog->disconnect(this);
    // The caller resumes from the event loop, never from inside this destructor (which may
    // run while the window itself is being torn down).
    if (_dialog && _dialog->isFinished()) _outcome->value = _dialog->result();
    // The shared pointer captured here keeps the outcome alive after the overlay is gone.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [outcome = _outcome] {
          outcome->delivered = true;
          if (outcome->waiting) outcome->waiting.resume();
        },
        Qt::QueuedConnection);
  }

  void open() {
    // Remembered so closing can give focus back to where it was.
    _previousFocus = QApplication::focusWidget();
    // Appended last, so this overlay becomes the topmost one for its window.
    openOverlays().append(this);
    setGeometry(_window->rect());
    place();
    raise();
    show();
    _dialog->show();
    // A control the builder chose keeps the focus; otherwise the first useful one gets it.
    QWidget* chosen = _dialog->focusWidget();
    // The builder's focused control is kept only if it is a real descendant, not the dialog
    // itself.
    if (!chosen || chosen == _dialog || !_dialog->isAncestorOf(chosen)) {
      chosen = _dialog->initialFocus();
    }
    if (chosen) {
      Keyboard::focusAndSelect(chosen, Qt::TabFocusReason);
    } else {
      _dialog->setFocus(Qt::PopupFocusReason);
    }
    // With a zero transition the callback runs at once, which drops the zero-opacity effect and
    // shows the overlay immediately.
    fade(1.0, [this] {
      // The effect costs a repaint of everything below it; drop it once fully shown.
      setGraphicsEffect(nullptr);
      _opacity = nullptr;
    });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == _window && event->type() == QEvent::Resize) {
      setGeometry(_window->rect());
      place();
    }
    return false;
  }

  void resizeEvent(QResizeEvent*) override { place(); }

  void mousePressEvent(QMouseEvent* event) override {
    // Remembers whether the press began outside the dialog.
    _pressedOutside = _dialog && !_dialog->geometry().contains(event->position().toPoint());
    event->accept();
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    const bool outside = _dialog && !_dialog->geometry().contains(event->position().toPoint());
    // Closes only when the press and the release both fall outside and outside clicks may dismiss,
    // so a drag that starts inside and ends outside leaves the dialog open.
    if (_pressedOutside && outside && _dismissible) _dialog->dismiss();
    _pressedOutside = false;
    event->accept();
  }

  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      // Escape runs the dialog's cancel chain, only until the dialog finishes, and is always
      // accepted so the page never sees it.
      if (_dialog && !_dialog->isFinished()) _dialog->cancel(_dismissible);
      event->accept();
      return;
    }
    QWidget::keyPressEvent(event);
  }

  // Tab and Shift+Tab go round the dialog's controls; nothing under the dim layer is reached.
  bool focusNextPrevChild(bool next) override {
    if (!_dialog) return false;
    // If cycleFocus returns false the dialog itself takes focus. Returning true stops Qt from
    // choosing a widget on its own.
    if (!Keyboard::cycleFocus(_dialog->tabStops(), next)) _dialog->setFocus(Qt::TabFocusReason);
    return true;
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Theme::colors().scrim);
    // A compact dialog fills the window with no margin, so it has no shadow.
    if (!_dialog || _dialog->compact()) return;
    // A soft shadow under the floating dialog.
    const QRectF box = QRectF(_dialog->geometry());
    const qreal radius = _dialog->cornerRadius();
    painter.setPen(Qt::NoPen);
    // Twelve rounded rectangles, each alpha 5, grow 1 px per step and sit 4 px lower. They stack,
    // so the shadow is darkest right at the dialog's edge and fades outward.
    for (int i = 1; i <= 12; ++i) {
      painter.setBrush(QColor(0, 0, 0, 5));
      painter.drawRoundedRect(box.adjusted(-i, -i + 4, i, i + 4), radius + i, radius + i);
    }
  }

 private:
  // One list for all overlays in every window, in the order they opened.
  static QList<DialogOverlay*>& openOverlays() {
    static QList<DialogOverlay*> overlays;
    return overlays;
  }

  bool isTopmost() const {
    const auto& overlays = openOverlays();
    // The last entry for this window is its topmost overlay, so in a stack of dialogs only the top
    // one reclaims focus.
    for (auto it = overlays.crbegin(); it != overlays.crend(); ++it) {
      if ((*it)->_window == _window) return *it == this;
    }
    return false;
  }

  // Keyboard focus stays inside the topmost dialog of the window.
  void keepFocus(QWidget* now) {
    // Nothing happens when focus is cleared or already inside this overlay. Nothing happens while
    // closing, when a newer dialog covers this one, or when focus is in another window.
    if (!now || !_dialog || _closing || !isTopmost() || now->window() != _window ||
        isAncestorOf(now)) {
      return;
    }
    if (QWidget* first = _dialog->initialFocus()) {
      first->setFocus(Qt::OtherFocusReason);
    } else {
      _dialog->setFocus(Qt::OtherFocusReason);
    }
  }

  void place() {
    if (!_dialog) return;
    // Below 600 px the dialog fills the window with no margin. A 1000 × 800 window gives a 952 ×
    // 752 area and a 720 × 752 dialog at (140, 24).
    const bool compact = width() < 600;
    const int margin = compact ? 0 : 24;
    const QRect available = rect().adjusted(margin, margin, -margin, -margin);
    // A dialog may ask to stay narrower or lower than the usual frame.
    const int w = std::min({720, _dialog->maximumWidth(), available.width()});
    const int h = std::min({760, _dialog->maximumHeight(), available.height()});
    _dialog->setCompact(compact);
    _dialog->setGeometry(available.x() + (available.width() - w) / 2,
                         available.y() + (available.height() - h) / 2, w, h);
    update();
  }

  void beginClosing() {
    if (_closing) return;
    _closing = true;
    openOverlays().removeAll(this);
    // Focus goes back before the fade, so keepFocus, now disabled by _closing, does not fight it.
    if (_previousFocus) _previousFocus->setFocus(Qt::PopupFocusReason);
    fade(0.0, [this] {
      hide();
      // Deletion is deferred; the destructor then hands the result to the caller.
      deleteSoon(this);
    });
  }

  void fade(double to, std::function<void()> then) {
    // Zero or negative durations skip the animation and run the follow-up at once.
    if (_transition.count() <= 0) {
      then();
      return;
    }
    // The fade-in drops its effect when done, so a fade-out starts by adding one at full opacity.
    if (!_opacity) {
      _opacity = new QGraphicsOpacityEffect(this);
      _opacity->setOpacity(1.0);
      setGraphicsEffect(_opacity);
    }
    // A stopped animation does not emit finished, so a fade-in cut short by closing never runs its
    // follow-up. The fade-out starts from the current opacity instead.
    if (_animation) _animation->stop();
    _animation = new QPropertyAnimation(_opacity, "opacity", this);
    _animation->setDuration(int(_transition.count()));
    _animation->setStartValue(_opacity->opacity());
    _animation->setEndValue(to);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_animation, &QPropertyAnimation::finished, this, std::move(then));
    // The animation deletes itself when it stops, and the guarded pointer then reads null.
    _animation->start(QAbstractAnimation::DeleteWhenStopped);
  }

  QWidget* _window;
  QPointer<ProductFormDialog> _dialog;
  bool _dismissible;
  std::chrono::milliseconds _transition;
  std::shared_ptr<DialogOutcome> _outcome;
  QGraphicsOpacityEffect* _opacity = nullptr;
  QPointer<QPropertyAnimation> _animation;
  QPointer<QWidget> _previousFocus;
  bool _pressedOutside = false;
  bool _closing = false;
};

}  // namespace

QCoro::Task<std::any> showAppFormDialogValue(QWidget* context, DialogBuilder build,
                                             bool barrierDismissible,
                                             std::chrono::milliseconds transition) {
  // With no window, no builder or no dialog, nothing is shown and the caller gets an empty
  // std::any.
  if (!context || !build) co_return std::any{};
  ProductFormDialog* dialog = build();
  if (!dialog) co_return std::any{};
  auto outcome = std::make_shared<DialogOutcome>();
  auto* overlay =
      new DialogOverlay(context->window(), dialog, barrierDismissible, transition, outcome);
  overlay->open();
  // A named local, as DialogAwaiter requires. The caller resumes from the queued call after the
  // overlay has been deleted.
  DialogAwaiter closed(outcome);
  co_return co_await closed;
}

}  // namespace qb
