/*
 * Builds a fixed 64 px bar with a 40 px back button and a title label that takes the remaining
 * width, and paints its own background with a one-pixel divider along the bottom. Callers reach
 * the button through backButton() to wire up navigation.
 */
#include "ui/backup/backup_title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "ui/common/icons.h"
#include "ui/common/theme.h"

namespace qb {

BackupTitleBar::BackupTitleBar(const QString& title, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("titleBar"));
  setFixedHeight(64);

  _back = new QToolButton(this);
  _back->setObjectName(QStringLiteral("back"));
  _back->setAccessibleName(QStringLiteral("Back"));
  _back->setToolTip(QStringLiteral("Back"));
  _back->setIcon(Icons::icon(QStringLiteral("arrow_back"), Theme::colors().onSurface, 24));
  _back->setIconSize(QSize(24, 24));
  _back->setFixedSize(40, 40);
  _back->setCursor(Qt::PointingHandCursor);
  Theme::setIconButton(_back);

  auto* label = new QLabel(title, this);
  label->setObjectName(QStringLiteral("title"));
  label->setTextFormat(Qt::PlainText);
  label->setFont(Theme::font(Theme::kTitleLargeSize));

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 0, 24, 0);
  row->setSpacing(12);
  row->addWidget(_back);
  // Stretch factor 1 gives the title all the width the button leaves, so the button stays pinned
  // at the left edge.
  row->addWidget(label, 1);
}

void BackupTitleBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The whole rect is filled first, then the bottom pixel row is drawn over it as the divider (y =
  // height() - 1, which is 63 at the fixed height).
  painter.fillRect(rect(), Theme::colors().surface);
  painter.fillRect(QRect(0, height() - 1, width(), 1), Theme::colors().outlineVariant);
}

}  // namespace qb
