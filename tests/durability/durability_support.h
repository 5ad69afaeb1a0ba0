#pragma once

// What the durability tests and the durability worker share: the business they start from,
// the offline workspace they fill, and the storage failure messages.
#include <QDateTime>
#include <QString>
#include <optional>

#include "local_business/local_business_api.h"
#include "models/app_user.h"
#include "models/json.h"

namespace qb::durability {

inline QString diskFullMessage() {
  return QStringLiteral(
      "The disk is full. Nothing was saved. Free some space on this PC and try again.");
}

inline QString ioFailureMessage() {
  return QStringLiteral(
      "Quillbase could not write to its data file (disk I/O error). Nothing was saved.");
}

// The local engine with a hook that signs a user in without hashing a password.
class Engine : public LocalBusinessApi {
 public:
  using LocalBusinessApi::LocalBusinessApi;
  void signInAs(std::optional<qint64> userId) { _userId = userId; }
};

// The form LocalBusinessApi::create takes for the test business.
inline Json businessForm() {
  return Json{{"name", "Corner Hardware"},
              {"admin_name", "Ama Owner"},
              {"email", "owner@shop.example"},
              {"phone", "020 000 0000"},
              {"password", "correct horse battery"}};
}

inline constexpr int kOfflineUserId = 5;
inline constexpr const char* kOfflineBusinessId = "12";
inline constexpr int kOfflineStock = 1000000;

// The signed-in user of the offline workspace: offline sales allowed, a lease of a year.
inline Json offlineUserJson(const QDateTime& now) {
  return Json{{"id", kOfflineUserId},
              {"name", "Kofi Admin"},
              {"email", "kofi@shop.example"},
              {"role", "administrator"},
              {"business_id", kOfflineBusinessId},
              {"business_name", "Harbor Goods"},
              {"business_slug", "harbor-goods"},
              {"offline_sales_allowed", true},
              {"offline_until", now.addDays(365).toString(Qt::ISODateWithMs).toStdString()},
              {"sync_protocol", 2}};
}

// A sync pull answer that puts one product with kOfflineStock units in the snapshot.
inline Json offlinePullAnswer(const QDateTime& now) {
  Json product = {{"id", 1},
                  {"sku", "SKU-1"},
                  {"name", "Pane"},
                  {"category", "Glass"},
                  {"selling_price", 10},
                  {"cost_price", 5},
                  {"stock_quantity", kOfflineStock},
                  {"stock_capacity", kOfflineStock},
                  {"count_pending", false}};
  return Json{
      {"business_id", kOfflineBusinessId},
      {"user_id", kOfflineUserId},
      {"collections",
       {{"products",
         {{"remove", Json::array()}, {"upsert", Json::array({product})}, {"versions", 1}}}}},
      {"total", 0},
      {"unread_total", 0},
      {"synced_at", now.toString(Qt::ISODateWithMs).toStdString()}};
}

}  // namespace qb::durability
