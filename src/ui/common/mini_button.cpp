/*
 * Builds a small flat icon button: a 14 px icon in the theme's onSurfaceVariant colour with 6 px
 * of padding on every side, and a rounded background that appears on hover and press.
 */
#include "ui/common/mini_button.h"

#include "ui/common/icons.h"
#include "ui/common/theme.h"

namespace qb {

MiniButton::MiniButton(const QString& iconName, const QString& accessibleName,
                       std::function<void()> onTap, QWidget* parent)
    : QToolButton(parent) {
  setAccessibleName(accessibleName);
  setToolTip(accessibleName);
  setIcon(Icons::icon(iconName, Theme::colors().onSurfaceVariant, kIconSize));
  setIconSize(QSize(kIconSize, kIconSize));
  // Always 14 + 2 × 6 = 26 px square, so the 13 px border-radius in the style sheet makes the
  // hover and press background a circle.
  setFixedSize(kIconSize + 2 * kPadding, kIconSize + 2 * kPadding);
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setStyleSheet(QStringLiteral(
      "QToolButton { border: none; padding: 0; border-radius: 13px; background: transparent; }"
      "QToolButton:hover { background: rgba(0, 0, 0, 0.06); }"
      "QToolButton:pressed { background: rgba(0, 0, 0, 0.10); }"));
  // The callback moves into the handler, and an empty one is skipped, so a button built without a
  // callback does nothing when clicked.
  connect(this, &QToolButton::clicked, this, [tap = std::move(onTap)] {
    if (tap) tap();
  });
}

}  // namespace qb
