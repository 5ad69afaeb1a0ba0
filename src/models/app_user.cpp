/*
 * Converts the signed-in user between its JSON form and the AppUser record, and answers the role
 * checks. fromJson reads every member through the lenient coercions, so wrong or missing members
 * become defaults and never throw. Names pass through plainName. toJson writes every field back,
 * with offline_until as UTC text with milliseconds or null.
 */
#include "models/app_user.h"

#include "models/coercion.h"
#include "models/display_text.h"

namespace qb {

using detail::member;
using detail::present;

namespace {

// An absent or null member gives an empty string instead of textForm's "null".
QString textOrEmpty(const Json& value) {
  return present(value) ? detail::textForm(value) : QString();
}

}  // namespace

AppUser AppUser::fromJson(const Json& json) {
  AppUser user;
  user.id = detail::toInt32(member(json, "id"));
  user.name = plainName(detail::textForm(member(json, "name")));
  user.email = detail::textForm(member(json, "email"));
  user.role = detail::textForm(member(json, "role"));
  user.businessId = textOrEmpty(member(json, "business_id"));
  user.businessName = plainName(textOrEmpty(member(json, "business_name")));
  const Json& slug = member(json, "business_slug");
  // business_slug wins when present; otherwise the nested "business" object's "slug" is used, and
  // member returns null for a non-object, so the chained lookup needs no checks.
  user.businessSlug = present(slug) ? detail::textForm(slug)
                                    : textOrEmpty(member(member(json, "business"), "slug"));
  const Json& offlineSalesAllowed = member(json, "offline_sales_allowed");
  // Only JSON true enables offline sales: 1 or the text "true" do not, unlike toFlag.
  user.offlineSalesAllowed = offlineSalesAllowed.is_boolean() && offlineSalesAllowed.get<bool>();
  const Json& offlineUntil = member(json, "offline_until");
  if (present(offlineUntil))
    user.offlineUntil = detail::parseIso8601(detail::textForm(offlineUntil));
  user.syncProtocol = detail::toInt32(member(json, "sync_protocol"));
  return user;
}

Json AppUser::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["name"] = name.toStdString();
  json["email"] = email.toStdString();
  json["role"] = role.toStdString();
  json["business_id"] = businessId.toStdString();
  json["business_name"] = businessName.toStdString();
  json["business_slug"] = businessSlug.toStdString();
  json["offline_sales_allowed"] = offlineSalesAllowed;
  // The trailing "Z" of the UTC form makes parseIso8601 read the stamp back as UTC, so the moment
  // round-trips exactly.
  json["offline_until"] =
      offlineUntil ? Json(offlineUntil->toUTC().toString(Qt::ISODateWithMs).toStdString()) : Json();
  json["sync_protocol"] = syncProtocol;
  return json;
}

bool AppUser::isAdmin() const { return role == QLatin1String("administrator"); }

bool AppUser::canManage() const { return isAdmin() || role == QLatin1String("manager"); }

}  // namespace qb
