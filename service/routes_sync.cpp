/*
 * Answers the desktop client's sync pull and holds helpers the sales routes share. For each of
 * products, sales, estimates and settings, the pull reads the version the client sent back and
 * answers only the rows whose version is above it. It then stamps each collection with the
 * database epoch and the business's change counter. Sales are limited to a window of the newest
 * rows. exactlyOnce stores each operation's answer under its key, so a repeated request gets the
 * first answer back.
 */
#include <algorithm>
#include <optional>

#include "service/credentials.h"
#include "service/service_internal.h"

namespace qb::service {

namespace {

// Sales sent in a pull: the newest ones only, because the PC rewrites its whole snapshot on
// every pull; older pages come through GET /sales?before=.
constexpr long long kSalesWindow = 200;

// The default, since -1 and floor 0, is what versionOf returns for any entry it cannot use.
struct PullVersion {
  long long since = -1;  // -1: the PC has nothing usable, answer the whole collection
  long long floor = 0;   // sales only: the smallest sale id of the PC's window
};

// Any of these falls back to the default: versions is not an object or lacks `name`, the entry is
// not an object, its "e" differs from the current epoch, or its "v" is not an integer. For example
// {"e": epoch, "v": 57, "floor": 1200} gives since 57 and floor 1200. A non-integer floor leaves
// floor at 0 while since is still used.
PullVersion versionOf(const Json& versions, const char* name, const std::string& epoch) {
  PullVersion version;
  if (!versions.is_object() || !versions.contains(name)) return version;
  const Json& value = versions[name];
  if (!value.is_object() || value.value("e", Json()) != Json(epoch)) return version;
  const Json v = value.value("v", Json());
  if (!v.is_number_integer()) return version;
  version.since = v.get<long long>();
  const Json floor = value.value("floor", Json());
  if (floor.is_number_integer()) version.floor = floor.get<long long>();
  return version;
}

Json collection(Json upsert, Json remove, Json versions) {
  return Json{{"upsert", std::move(upsert)},
              {"remove", std::move(remove)},
              {"versions", std::move(versions)}};
}

// Reads rows changed after `since`, in id order. An archived product goes to remove by id only,
// and any other product's stored body is parsed into upsert; a body that is not JSON makes
// Json::parse throw.
Json pullProducts(soci::session& sql, long long businessId, long long since) {
  Json upsert = Json::array();
  Json remove = Json::array();
  long long id = 0;
  int archived = 0;
  std::string body;
  soci::statement st =
      (sql.prepare << "SELECT id, archived, body FROM products WHERE business_id = :b AND"
                      " version > :since ORDER BY id",
       soci::into(id), soci::into(archived), soci::into(body), soci::use(businessId, "b"),
       soci::use(since, "since"));
  st.execute();
  while (st.fetch()) {
    // Archived products leave the PC's catalogue; a full answer names every one of them
    // because the PC may still hold them from before.
    if (archived != 0) {
      remove.push_back(id);
    } else {
      upsert.push_back(Json::parse(body));
    }
  }
  return Json{{"upsert", upsert}, {"remove", remove}};
}

// Only an estimate whose status is "open" is upserted. Any other status sends its id to remove, so
// an estimate that is no longer open leaves the client.
Json pullEstimates(soci::session& sql, long long businessId, long long since) {
  Json upsert = Json::array();
  Json remove = Json::array();
  long long id = 0;
  std::string status, body;
  soci::statement st =
      (sql.prepare << "SELECT id, status, body FROM estimates WHERE business_id = :b AND"
                      " version > :since ORDER BY id",
       soci::into(id), soci::into(status), soci::into(body), soci::use(businessId, "b"),
       soci::use(since, "since"));
  st.execute();
  while (st.fetch()) {
    if (status == "open") {
      upsert.push_back(Json::parse(body));
    } else {
      remove.push_back(id);
    }
  }
  return Json{{"upsert", upsert}, {"remove", remove}};
}

// Returns a bare array of {"id", "setting_value"} pairs in version order, then by name. Settings
// never produce removals, so the pull pairs this array with an empty remove list.
Json pullSettings(soci::session& sql, long long businessId, long long since) {
  Json upsert = Json::array();
  std::string name, value;
  soci::statement st =
      (sql.prepare << "SELECT name, value FROM settings WHERE business_id = :b AND"
                      " version > :since ORDER BY version, name",
       soci::into(name), soci::into(value), soci::use(businessId, "b"), soci::use(since, "since"));
  st.execute();
  while (st.fetch()) upsert.push_back(Json{{"id", name}, {"setting_value", value}});
  return upsert;
}

}  // namespace

// Copies exactly these eleven keys; a key the sale lacks becomes null, so every row has the same
// shape.
Json saleRow(const Json& sale) {
  Json row;
  for (const char* key : {"id", "invoice_number", "customer_name", "status", "created_at", "total",
                          "balance_due", "due_date", "item_count", "pdf_url", "invoice_viewed"}) {
    row[key] = sale.value(key, Json());
  }
  return row;
}

Json exactlyOnce(soci::session& sql, long long businessId, const std::string& kind,
                 const std::string& key, const Json& payload, const QDateTime& now,
                 const std::function<Json()>& write) {
  // Key order does not change what was asked for.
  const std::string fingerprint = sha256Hex(nlohmann::json::parse(payload.dump()).dump());
  std::string keyText = key;
  std::string kindText = kind;
  std::string storedHash, storedAnswer;
  sql << "SELECT payload_hash, answer FROM operations WHERE business_id = :b AND kind = :kind"
         " AND op_key = :key",
      soci::into(storedHash), soci::into(storedAnswer), soci::use(businessId, "b"),
      soci::use(kindText, "kind"), soci::use(keyText, "key");
  // A row already exists for this kind and key: the same fingerprint replays the stored answer
  // without calling `write`, and a different one is refused.
  if (sql.got_data()) {
    if (storedHash != fingerprint) {
      throw ServiceError(422, "This operation was already recorded with different contents.");
    }
    return Json::parse(storedAnswer);
  }
  // The insert runs only after `write` returns. If `write` throws, no operation row is written.
  Json answer = write();
  std::string answerText = answer.dump();
  std::string hashText = fingerprint;
  std::string created = recordTime(now);
  sql << "INSERT INTO operations (business_id, kind, op_key, payload_hash, answer, created_at)"
         " VALUES (:b, :kind, :key, :hash, :answer, :now)",
      soci::use(businessId, "b"), soci::use(kindText, "kind"), soci::use(keyText, "key"),
      soci::use(hashText, "hash"), soci::use(answerText, "answer"), soci::use(created, "now");
  return answer;
}

Json salesTotals(soci::session& sql, long long businessId) {
  long long total = 0;
  long long unread = 0;
  // Each sale adds 1 - invoice_viewed, so a viewed sale (1) adds 0 and an unviewed one (0) adds 1.
  // COALESCE turns the NULL sum of a business with no sales into 0.
  sql << "SELECT COUNT(*), COALESCE(SUM(1 - invoice_viewed), 0) FROM sales WHERE business_id = :b",
      soci::into(total), soci::into(unread), soci::use(businessId, "b");
  return Json{{"total", total}, {"unread_total", unread}};
}

void registerSyncRoutes(httplib::Server& server, Core& core) {
  route(server, core, "POST", "/sync/pull", Role::any, [](Call& call) {
    const Json versions = call.body.value("versions", Json::object());
    const std::string& epoch = call.core.db.epoch();
    const long long business = call.caller.businessId;
    Json answer;
    call.core.db.read([&](soci::session& sql) {
      // Read once, before any collection. Every stamp carries it as "v", and the client sends it
      // back next time for versionOf to turn into `since`.
      long long counter = 0;
      sql << "SELECT change_counter FROM businesses WHERE id = :b", soci::into(counter),
          soci::use(business, "b");
      // Merges `extra` into the stamp; only sales pass one, to add their floor.
      auto stamp = [&](Json extra = Json::object()) {
        Json version = {{"e", epoch}, {"v", counter}};
        version.update(extra);
        return version;
      };

      const PullVersion productsSince = versionOf(versions, "products", epoch);
      Json products = pullProducts(sql, business, productsSince.since);

      // The sales window: the newest sales, from `floor` up. Sales that dropped below the
      // floor since the PC's last pull are removed from its snapshot.
      const PullVersion salesSince = versionOf(versions, "sales", epoch);
      long long floor = 0;
      // The smallest id among the newest kSalesWindow sales. With ids 1..500 this gives 301; with
      // fewer than 200 sales it is the smallest id, and with none it is 0.
      sql << "SELECT COALESCE(MIN(id), 0) FROM (SELECT id FROM sales WHERE business_id = :b"
             " ORDER BY id DESC LIMIT :n) newest",
          soci::into(floor), soci::use(business, "b"), soci::use(kSalesWindow, "n");
      Json salesUpsert = Json::array();
      Json salesRemove = Json::array();
      {
        long long id = 0;
        std::string body;
        long long since = salesSince.since;
        // Only window sales changed since the client's version are sent, newest first. A since of
        // -1 matches every row in the window, since stored versions come from the change counter
        // that this code reads as a non-negative count.
        soci::statement st =
            (sql.prepare << "SELECT id, body FROM sales WHERE business_id = :b AND id >= :floor"
                            " AND version > :since ORDER BY id DESC",
             soci::into(id), soci::into(body), soci::use(business, "b"), soci::use(floor, "floor"),
             soci::use(since, "since"));
        st.execute();
        while (st.fetch()) salesUpsert.push_back(saleRow(Json::parse(body)));
        // Runs only when the client had a usable version and its floor is below the new one. For
        // example, an old floor of 301 and a new one of 311 lists the sale ids still stored in
        // 301..310 for removal.
        if (salesSince.since >= 0 && salesSince.floor < floor) {
          long long oldFloor = salesSince.floor;
          soci::statement gone =
              (sql.prepare << "SELECT id FROM sales WHERE business_id = :b AND id >= :old AND"
                              " id < :floor ORDER BY id",
               soci::into(id), soci::use(business, "b"), soci::use(oldFloor, "old"),
               soci::use(floor, "floor"));
          gone.execute();
          while (gone.fetch()) salesRemove.push_back(id);
        }
      }

      const PullVersion estimatesSince = versionOf(versions, "estimates", epoch);
      Json estimates = pullEstimates(sql, business, estimatesSince.since);
      const PullVersion settingsSince = versionOf(versions, "settings", epoch);
      Json settings = pullSettings(sql, business, settingsSince.since);
      const Json totals = salesTotals(sql, business);

      // The business id goes out as a string, while user_id stays a number.
      answer["business_id"] = std::to_string(business);
      answer["user_id"] = call.caller.accountId;
      answer["collections"] = {
          {"products", collection(products["upsert"], products["remove"], stamp())},
          {"sales", collection(salesUpsert, salesRemove, stamp({{"floor", floor}}))},
          {"estimates", collection(estimates["upsert"], estimates["remove"], stamp())},
          {"settings", collection(settings, Json::array(), stamp())}};
      answer["total"] = totals["total"];
      answer["unread_total"] = totals["unread_total"];
      // synced_at uses zoneTime, the form with the "Z" designator.
      answer["synced_at"] = zoneTime(call.core.now());
    });
    return answer;
  });
}

}  // namespace qb::service
