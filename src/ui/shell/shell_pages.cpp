/*
 * Builds two fixed pages the shell can show in place of a working screen: a centred notice for
 * users without access to Sales reports, and a padded page with an empty state showing the page's
 * name and icon.
 */
#include "ui/shell/shell_pages.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/common/empty_state.h"
#include "ui/common/icons.h"
#include "ui/common/theme.h"

namespace qb {

RestrictedPage::RestrictedPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("restrictedPage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(10);
  // Equal stretches above and below keep the icon, heading and message centred vertically at any
  // page height.
  column->addStretch(1);
  auto* icon = new QLabel(this);
  icon->setPixmap(Icons::pixmap(QStringLiteral("admin_panel_settings"), Theme::colors().primary, 56,
                                devicePixelRatioF()));
  icon->setAlignment(Qt::AlignCenter);
  auto* heading = new QLabel(QStringLiteral("Manager access required"), this);
  heading->setObjectName(QStringLiteral("restrictedHeading"));
  heading->setFont(Theme::font(20, QFont::ExtraBold));
  heading->setAlignment(Qt::AlignCenter);
  auto* line = new QLabel(
      QStringLiteral("Sales reports are available to managers and administrators."), this);
  line->setObjectName(QStringLiteral("restrictedMessage"));
  line->setWordWrap(true);
  line->setAlignment(Qt::AlignCenter);
  // Only the message takes the muted text colour; the heading keeps the palette's default.
  QPalette muted = line->palette();
  muted.setColor(QPalette::WindowText, Theme::colors().onSurfaceVariant);
  line->setPalette(muted);
  column->addWidget(icon);
  column->addWidget(heading);
  column->addWidget(line);
  column->addStretch(1);
}

PlaceholderPage::PlaceholderPage(const QString& title, const QString& iconName, QWidget* parent)
    : PagePad(parent), _title(title) {
  // The accessible name carries the title, so assistive tools announce the page by its name.
  setAccessibleName(title);
  column()->addWidget(new EmptyState(
      iconName, title, QStringLiteral("This page comes with a later version of Quillbase."), this));
  column()->addStretch(1);
}

}  // namespace qb
