/*
 * Maps a product category to a tint and an icon through a fixed table searched in order with
 * exact, case-sensitive comparison, and gives one fallback entry for every other name. The icon
 * then maps to its ligature name in the icon font.
 */
#include "models/category_look.h"

#include <array>

namespace qb {
namespace {

struct Look {
  const char* category;
  QRgb tint;
  CategoryIcon icon;
};

constexpr std::array<Look, 5> kLooks{{
    {"Window Materials", 0x2563EB, CategoryIcon::Window},
    {"Showcase Materials", 0x7C3AED, CategoryIcon::ViewQuilt},
    {"Door Materials", 0xB45309, CategoryIcon::SlidingDoor},
    {"Eco Materials", 0x0D9488, CategoryIcon::Eco},
    {"Glass", 0x0891B2, CategoryIcon::Window},
}};
// The fallback's empty name is never compared: it is returned only when no table entry matches.
constexpr Look kOther{"", 0xDB2777, CategoryIcon::Handyman};

const Look& lookOf(const QString& category) {
  for (const Look& look : kLooks) {
    // Two entries may share an icon: "Window Materials" and "Glass" both get Window.
    if (category == QLatin1String(look.category)) return look;
  }
  return kOther;
}

}  // namespace

QColor categoryTint(const QString& category) { return QColor::fromRgb(lookOf(category).tint); }

CategoryIcon categoryIcon(const QString& category) { return lookOf(category).icon; }

QString materialIconName(CategoryIcon icon) {
  switch (icon) {
    case CategoryIcon::Window:
      return QStringLiteral("window");
    case CategoryIcon::ViewQuilt:
      return QStringLiteral("view_quilt");
    case CategoryIcon::SlidingDoor:
      return QStringLiteral("door_sliding");
    case CategoryIcon::Eco:
      return QStringLiteral("eco");
    case CategoryIcon::Handyman:
      // Handyman falls through to the shared return below, which also covers any value outside the
      // enum.
      break;
  }
  return QStringLiteral("handyman");
}

}  // namespace qb
