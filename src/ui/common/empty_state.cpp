/*
 * Builds a card with a rounded border around a centred column: an icon disc, a bold wrapping title
 * and a message in the secondary text colour. The card is painted by hand in paintEvent. The
 * column sits in a horizontal layout with a width cap, and stretches above and below centre it
 * vertically, so the card fits any height it is given. title() and message() read the labels back.
 */
#include "ui/common/empty_state.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/common/icons.h"
#include "ui/common/theme.h"

namespace qb {
namespace {

// The disc's diameter; the icon is drawn 17 px inside each edge, which leaves it a 30 px square.
constexpr int kCircle = 64;

// The icon on its pale green disc.
class IconDisc : public QWidget {
 public:
  IconDisc(QString iconName, QWidget* parent) : QWidget(parent), _icon(std::move(iconName)) {
    setFixedSize(kCircle, kCircle);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xE8, 0xF7, 0xEF));
    painter.drawEllipse(rect());
    Icons::paint(painter, QRectF(rect()).adjusted(17, 17, -17, -17), _icon,
                 QColor::fromRgb(Theme::kSeed));
  }

 private:
  QString _icon;
};

}  // namespace

EmptyState::EmptyState(const QString& iconName, const QString& title, const QString& message,
                       QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("emptyState"));
  // Expands across its row but asks only for its preferred height.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(24, 32, 24, 32);
  auto* column = new QWidget(this);
  // The column is capped at 460 px, so long messages wrap instead of stretching across wide
  // windows.
  column->setMaximumWidth(460);
  outer->addWidget(column);

  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  // Centred in whatever height the card is given.
  layout->addStretch(1);
  auto* disc = new IconDisc(iconName, column);
  layout->addWidget(disc, 0, Qt::AlignHCenter);
  layout->addSpacing(6);

  _title = new QLabel(title, column);
  _title->setObjectName(QStringLiteral("emptyStateTitle"));
  _title->setTextFormat(Qt::PlainText);
  _title->setFont(Theme::font(16, QFont::Bold));
  _title->setAlignment(Qt::AlignHCenter);
  _title->setWordWrap(true);
  layout->addWidget(_title);

  _message = new QLabel(message, column);
  _message->setObjectName(QStringLiteral("emptyStateMessage"));
  _message->setTextFormat(Qt::PlainText);
  _message->setAlignment(Qt::AlignHCenter);
  _message->setWordWrap(true);
  QPalette grey = _message->palette();
  grey.setColor(QPalette::WindowText, Theme::colors().onSurfaceVariant);
  _message->setPalette(grey);
  layout->addWidget(_message);
  layout->addStretch(1);
}

QString EmptyState::title() const { return _title->text(); }
QString EmptyState::message() const { return _message->text(); }

void EmptyState::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The 1 px pen is drawn on a rect inset by half a pixel, so the stroke lands on whole pixels
  // rather than being blurred across two.
  painter.setPen(QPen(Theme::colors().outlineVariant.lighter(108), 1));
  painter.setBrush(Theme::colors().surface);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

}  // namespace qb
