/*
 * Builds a PanelCard with a header (icon, then title in large bold type) above an empty vertical
 * layout that callers fill through rows(). The title is kept for title() and also set as the
 * accessible name.
 */
#include "ui/reports_settings/settings_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/common/icons.h"

namespace qb {

SettingsCard::SettingsCard(const QString& title, const QString& iconName, QWidget* parent)
    : PanelCard(parent), _title(title) {
  setAccessibleName(title);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(18);
  auto* header = new QHBoxLayout;
  header->setSpacing(9);
  auto* icon = new QLabel(this);
  icon->setPixmap(Icons::pixmap(iconName, QColor(0x19, 0xB4, 0x7A), 21, devicePixelRatioF()));
  header->addWidget(icon);
  header->addWidget(makeLabel(title, 20, QFont::ExtraBold, QColor(0x14, 0x1B, 0x2D), this), 1);
  column->addLayout(header);
  // Nested layout: rows added by callers are 12 px apart, while the 18 px gap belongs to the outer
  // column below the header.
  _rows = new QVBoxLayout;
  _rows->setSpacing(12);
  column->addLayout(_rows);
}

}  // namespace qb
