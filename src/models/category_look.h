#pragma once

#include <QColor>
#include <QString>

namespace qb {

// The picture a product's category gets on the screens (rounded-style icons).
enum class CategoryIcon { Window, ViewQuilt, SlidingDoor, Eco, Handyman };

// The category's colour and icon; names are compared exactly, and any category not in the
// table looks like a tool.
QColor categoryTint(const QString& category);
CategoryIcon categoryIcon(const QString& category);

// The icon's ligature name in the Material Icons font.
QString materialIconName(CategoryIcon icon);

}  // namespace qb
