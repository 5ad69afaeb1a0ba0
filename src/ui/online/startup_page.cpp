/*
 * Shows the startup screen: a progress ring with a turning dot and a breathing splash mark, or an
 * error card with a retry button, switched in a stacked layout. `StartupPage::setState` is the
 * single entry point. It chooses the view by whether an error is given, forwards progress to
 * `StartupEmblem::setProgress`, fades in changed stage text and updates the accessible names. The
 * emblem animates its arc from the shown value to each new target, and its endless turn animation
 * runs only while the emblem is visible; both animations repaint on each value.
 */
#include "ui/online/startup_page.h"

#include <QEasingCurve>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtMath>
#include <cmath>

#include "ui/common/brand_mark.h"
#include "ui/common/icons.h"
#include "ui/common/keyboard.h"
#include "ui/common/resources.h"
#include "ui/common/theme.h"

namespace qb {

namespace {

// Durations are in milliseconds. `kPulse` is the fraction by which the emblem grows at the height
// of its breath.
constexpr int kProgressMs = 420;
constexpr int kTurnMs = 1800;
constexpr int kStageFadeMs = 250;
constexpr double kPulse = 0.035;

QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// Rounds half away from zero: 0.375 gives 38, and 1.0 gives 100.
int percentOf(double progress) { return static_cast<int>(std::lround(progress * 100)); }

}  // namespace

StartupEmblem::StartupEmblem(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("startupEmblem"));
  setFixedSize(sizeHint());
  // If loading fails, `_mark` stays null and painting draws only the white disc.
  _mark.load(assetResource(QString::fromLatin1(BrandMark::kSplashMark)));

  _progressAnimation = new QVariantAnimation(this);
  _progressAnimation->setDuration(kProgressMs);
  _progressAnimation->setEasingCurve(QEasingCurve::OutCubic);
  connect(_progressAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _shown = v.toDouble();
    update();
  });

  _turnAnimation = new QVariantAnimation(this);
  _turnAnimation->setDuration(kTurnMs);
  _turnAnimation->setStartValue(0.0);
  _turnAnimation->setEndValue(1.0);
  // A loop count of -1 repeats until stopped, so `_turn` sweeps from 0 to 1 every 1800 ms.
  _turnAnimation->setLoopCount(-1);
  connect(_turnAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _turn = v.toDouble();
    update();
  });
}

// Progress is clamped to 0..1. Adding 1 to both sides lets qFuzzyCompare work near zero, so a
// repeated value does not restart the animation. Starting from `_shown` continues from where the
// arc is drawn. For example, if the arc is at 0.3 while heading for 0.5 and 0.8 arrives, it
// animates from 0.3 to 0.8 over 420 ms.
void StartupEmblem::setProgress(double progress) {
  progress = std::clamp(progress, 0.0, 1.0);
  if (qFuzzyCompare(progress + 1, _target + 1)) return;
  _target = progress;
  _progressAnimation->stop();
  _progressAnimation->setStartValue(_shown);
  _progressAnimation->setEndValue(_target);
  _progressAnimation->start();
}

bool StartupEmblem::turning() const {
  return _turnAnimation->state() == QAbstractAnimation::Running;
}

// The dot turns only while shown, so a hidden emblem does not keep repainting. `turning` reports
// this.
void StartupEmblem::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _turnAnimation->start();
}

void StartupEmblem::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  _turnAnimation->stop();
}

void StartupEmblem::paintEvent(QPaintEvent*) {
  const ThemeColors& c = Theme::colors();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QPointF centre = QRectF(rect()).center();
  // Breathes with the dot: largest when the dot is half way round.
  const double scale = 1.0 + kPulse * std::sin(_turn * M_PI);
  painter.translate(centre);
  painter.scale(scale / (1.0 + kPulse), scale / (1.0 + kPulse));

  // The ten-pixel inset leaves room for the 8-pixel pen and the 6-pixel dot at the edge.
  const double radius = width() / 2.0 - 10;
  const QRectF ring(-radius, -radius, 2 * radius, 2 * radius);
  QPen track(c.primaryContainer, 8);
  painter.setPen(track);
  painter.drawEllipse(ring);
  if (_shown > 0) {
    QPen arc(c.primary, 8, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    // Qt angles are in sixteenths of a degree. The arc starts at 90° (12 o'clock), and a negative
    // span runs clockwise, so 0.25 gives -1440, a quarter turn.
    painter.drawArc(ring, 90 * 16, -qRound(_shown * 360 * 16));
  }

  // The dot on the ring.
  const double angle = _turn * 2 * M_PI - M_PI / 2;
  painter.setPen(Qt::NoPen);
  painter.setBrush(c.primary.darker(115));
  painter.drawEllipse(QPointF(radius * std::cos(angle), radius * std::sin(angle)), 6, 6);

  // The splash mark in a white disc.
  const double disc = radius - 16;
  painter.setBrush(Qt::white);
  painter.drawEllipse(QPointF(0, 0), disc, disc);
  if (!_mark.isNull()) {
    // The picture covers the disc; its own light ground would show as a square otherwise.
    const double side = disc * 2;
    QPainterPath clip;
    clip.addEllipse(QPointF(0, 0), disc, disc);
    painter.setClipPath(clip);
    painter.drawPixmap(QRectF(-side / 2, -side / 2, side, side), _mark, QRectF(_mark.rect()));
  }
}

// Both views share one stacked layout. The retry button only calls `_onRetry`, and `setState`
// decides which view is current.
StartupPage::StartupPage(std::function<void()> retry, QWidget* parent)
    : QWidget(parent), _onRetry(std::move(retry)) {
  setObjectName(QStringLiteral("startupPage"));
  const ThemeColors& c = Theme::colors();
  setAutoFillBackground(true);
  QPalette background = palette();
  background.setColor(QPalette::Window, c.pageBackground);
  setPalette(background);
  _views = new QStackedLayout(this);

  // Progress.
  _progressView = new QWidget(this);
  _progressView->setObjectName(QStringLiteral("startupProgress"));
  auto* column = new QVBoxLayout(_progressView);
  column->addStretch(1);
  _emblem = new StartupEmblem(_progressView);
  column->addWidget(_emblem, 0, Qt::AlignHCenter);
  column->addSpacing(24);
  auto* title = plainLabel(QStringLiteral("Quillbase"), _progressView);
  title->setObjectName(QStringLiteral("startupTitle"));
  title->setFont(Theme::font(Theme::kTitleLargeSize + 4, QFont::Bold));
  column->addWidget(title);
  column->addSpacing(8);
  _stage = plainLabel(QString(), _progressView);
  _stage->setObjectName(QStringLiteral("startupStage"));
  _stage->setStyleSheet(QStringLiteral("color: %1;").arg(c.onSurfaceVariant.name()));
  _stageFade = new QGraphicsOpacityEffect(_stage);
  _stageFade->setOpacity(1.0);
  _stage->setGraphicsEffect(_stageFade);
  // Each run fades the stage label from transparent to opaque over 250 ms.
  _stageAnimation = new QVariantAnimation(this);
  _stageAnimation->setDuration(kStageFadeMs);
  _stageAnimation->setStartValue(0.0);
  _stageAnimation->setEndValue(1.0);
  connect(_stageAnimation, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { _stageFade->setOpacity(v.toDouble()); });
  column->addWidget(_stage);
  column->addSpacing(4);
  _percent = plainLabel(QString(), _progressView);
  _percent->setObjectName(QStringLiteral("startupPercent"));
  _percent->setFont(Theme::font(Theme::kBodySize, QFont::DemiBold));
  column->addWidget(_percent);
  column->addStretch(1);
  _views->addWidget(_progressView);

  // Failure.
  _errorView = new QWidget(this);
  _errorView->setObjectName(QStringLiteral("startupFailure"));
  auto* outer = new QVBoxLayout(_errorView);
  outer->setContentsMargins(24, 24, 24, 24);
  outer->addStretch(1);
  auto* row = new QHBoxLayout;
  outer->addLayout(row);
  outer->addStretch(1);
  auto* card = new QFrame(_errorView);
  card->setObjectName(QStringLiteral("startupErrorCard"));
  card->setMaximumWidth(460);
  card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  card->setStyleSheet(QStringLiteral("#startupErrorCard { background: %1; border: 1px solid %2; "
                                     "border-radius: 16px; }")
                          .arg(c.surface.name(), c.outlineVariant.name()));
  row->addStretch(1);
  row->addWidget(card, 100);
  row->addStretch(1);
  auto* cardColumn = new QVBoxLayout(card);
  cardColumn->setContentsMargins(28, 28, 28, 24);
  cardColumn->setSpacing(12);
  auto* icon = new QLabel(card);
  icon->setObjectName(QStringLiteral("startupErrorIcon"));
  icon->setPixmap(Icons::pixmap(QStringLiteral("cloud_off"), c.error, 48, devicePixelRatioF()));
  icon->setAlignment(Qt::AlignCenter);
  cardColumn->addWidget(icon);
  auto* heading = plainLabel(QStringLiteral("Server connection failed"), card);
  heading->setObjectName(QStringLiteral("startupErrorHeading"));
  heading->setFont(Theme::font(Theme::kTitleLargeSize - 2, QFont::Bold));
  cardColumn->addWidget(heading);
  _error = plainLabel(QString(), card);
  _error->setObjectName(QStringLiteral("startupErrorText"));
  _error->setTextInteractionFlags(Qt::TextSelectableByMouse);
  _error->setStyleSheet(QStringLiteral("color: %1;").arg(c.onSurfaceVariant.name()));
  cardColumn->addWidget(_error);
  cardColumn->addSpacing(4);
  _retry = new QPushButton(QStringLiteral("Try again"), card);
  _retry->setObjectName(QStringLiteral("tryAgainButton"));
  _retry->setAccessibleName(QStringLiteral("Try again"));
  _retry->setIcon(Icons::icon(QStringLiteral("refresh"), c.onPrimary, 18));
  Theme::setButtonVariant(_retry, ButtonVariant::Filled);
  connect(_retry, &QPushButton::clicked, this, [this] {
    if (_onRetry) _onRetry();
  });
  cardColumn->addWidget(_retry, 0, Qt::AlignHCenter);
  _views->addWidget(_errorView);
  Keyboard::install();
  // Starts on the progress view at "0%" with no stage text.
  setState(0, QString(), std::nullopt);
}

void StartupPage::setState(double progress, const QString& stage,
                           const std::optional<QString>& error) {
  // Focus moves to Try again only on the first switch to the error view while visible, so repeated
  // errors do not steal focus again. The early return leaves the progress view's contents as they
  // were.
  if (error) {
    _error->setText(*error);
    const bool wasShown = _views->currentWidget() == _errorView;
    _views->setCurrentWidget(_errorView);
    _retry->setEnabled(true);
    if (!wasShown && isVisible()) _retry->setFocus(Qt::OtherFocusReason);
    return;
  }
  _views->setCurrentWidget(_progressView);
  _emblem->setProgress(progress);
  // The fade restarts only for changed text, so repeated progress updates on one stage do not
  // flicker.
  if (_stage->text() != stage) {
    _stage->setText(stage);
    // The new stage fades in.
    _stageAnimation->stop();
    _stageAnimation->start();
  }
  _percent->setText(QString::number(percentOf(progress)) + QStringLiteral("%"));
  // Screen readers get stage and percent together, for example "Loading, 40%".
  const QString spoken = stage + QStringLiteral(", ") + _percent->text();
  _progressView->setAccessibleName(spoken);
  _emblem->setAccessibleName(spoken);
  _stage->setAccessibleName(stage);
  _percent->setAccessibleName(_percent->text());
}

bool StartupPage::showingError() const { return _views->currentWidget() == _errorView; }
QString StartupPage::stageText() const { return _stage->text(); }
QString StartupPage::percentText() const { return _percent->text(); }
// Empty while the progress view is current, even if an earlier error text remains in the label.
QString StartupPage::errorText() const { return showingError() ? _error->text() : QString(); }

}  // namespace qb
