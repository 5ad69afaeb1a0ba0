#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "models/json.h"

namespace qb {

// The signed-in user.
struct AppUser {
  int id = 0;
  QString name{};
  QString email{};
  QString role{};  // "administrator", "manager" or "cashier"
  QString businessId{};
  QString businessName{};
  QString businessSlug{};
  bool offlineSalesAllowed = false;
  std::optional<QDateTime> offlineUntil{};
  int syncProtocol = 0;

  // Never rejects. The slug falls back to the "business" object's "slug".
  static AppUser fromJson(const Json& json);

  // The stored form of the user; fromJson reads it back unchanged.
  Json toJson() const;

  bool isAdmin() const;
  bool canManage() const;

  bool operator==(const AppUser&) const = default;
};

}  // namespace qb
