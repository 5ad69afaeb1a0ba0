#pragma once

// Shared by the service's route files; not part of the library's interface.

#include <httplib.h>

#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "models/json.h"
#include "platform/clock.h"
#include "service/bounded_pool.h"
#include "service/database.h"
#include "service/service_error.h"
#include "service/service_options.h"

namespace qb::service {

inline const char* const kNoPermission = "You do not have permission for this action.";
inline const char* const kNotFound = "Record not found.";

struct Core {
  Database& db;
  std::shared_ptr<const Clock> clock;
  ServiceOptions options;
  bool tls = false;
  // Password hashes and checks, a few at a time.
  std::unique_ptr<BoundedPool> passwords =
      std::make_unique<BoundedPool>(options.passwordWorkers, options.passwordQueue);
  // Receipts and estimates being drawn, a few at a time on the requests' own threads, so one
  // business's long document cannot hold another's receipt.
  std::unique_ptr<BoundedPool> documents =
      std::make_unique<BoundedPool>(options.documentWorkers, options.documentQueue);
  // The paths that take a request body; any other request that carries one is refused
  // before it is read.
  std::vector<std::regex> bodyPaths;

  QDateTime now() const { return clock->nowUtc(); }
};

// The signed-in user of a request and the business the session is bound to.
struct Caller {
  long long accountId = 0;
  long long businessId = 0;
  std::string role;
  std::string name;
  std::string email;
  std::string businessName;
  std::string businessSlug;
  bool offlineSalesAllowed = true;
  long long offlineHours = 72;
};

enum class Role { any, manage, admin };

// One request on its way through a route.
struct Call {
  Core& core;
  const httplib::Request& request;
  Json body;  // the parsed JSON object of a POST/PUT, else an empty object
  Caller caller;
  int status = 200;

  long long pathId(std::size_t match = 1) const;
  // The service's own origin as the client reached it ("https://host:port").
  std::string origin() const;
};

using Handler = std::function<Json(Call&)>;

// The signed-in caller of a request (401 when the token is missing, unknown or expired, or
// the business headers name another business).
Caller authenticateRequest(Core& core, const httplib::Request& request);

// The body of a request that arrives through a content reader, refused with 413 past
// `maxBytes` (declared or counted as it arrives) and 400 when it does not arrive whole.
std::string readBodyText(const httplib::Request& request, const httplib::ContentReader& reader,
                         std::size_t maxBytes);
// The text of an unexpected failure for the log, without the values bound to a statement.
std::string loggable(const std::exception& error);
// For a request refused before its body was read: a small body of declared length is read
// and dropped so that the connection goes on; anything else closes it after the answer.
void dropUnreadBody(const httplib::Request& request, const httplib::ContentReader& reader);
// Writes a refusal as the JSON answer {"error": message}, with Retry-After where it applies.
void answerRefusal(httplib::Response& response, const ServiceError& error);

// Registers a JSON route under /api; a POST or PUT route reads its body only after the token
// and the role were checked, within the limits of bodyLimitsFor. Unauthenticated routes get an
// empty Caller.
void route(httplib::Server& server, Core& core, const char* method, const std::string& pattern,
           Role role, Handler handler, bool authenticated = true);

// The address of the client that sent a request: behind the load balancer, the last entry of
// X-Forwarded-For (the one the balancer added; earlier ones the client may have made up).
std::string clientAddress(const Core& core, const httplib::Request& request);

// Time texts: records carry UTC without a zone designator; leases and sync stamps carry "Z".
std::string recordTime(const QDateTime& utc);
std::string zoneTime(const QDateTime& utc);

// The user record of sign-in and `me`, with a fresh offline lease.
Json userJson(const Caller& caller, const QDateTime& now);

// Starts a business's write: bumps its change counter (which also queues concurrent writers
// of the same business) and returns the new value, the version of every row it changes.
long long bumpCounter(soci::session& sql, long long businessId);

// `_name`: trimmed, lower-cased, runs of white space folded to one blank.
QString comparisonKey(const QString& text);
QString textOf(const Json& value);

void registerAccountRoutes(httplib::Server& server, Core& core);
void registerCatalogueRoutes(httplib::Server& server, Core& core);
void registerSalesRoutes(httplib::Server& server, Core& core);
void registerSyncRoutes(httplib::Server& server, Core& core);
// End of day, credit ledger and printed receipts.
void registerBooksRoutes(httplib::Server& server, Core& core);
void registerImportRoutes(httplib::Server& server, Core& core);
namespace reading {
class ReadingJobs;
}
void registerImportJobRoutes(httplib::Server& server, Core& core, reading::ReadingJobs& jobs);

}  // namespace qb::service

namespace qb::service {
// The member's text form, or an empty text when it is absent or null.
QString textOfMember(const Json& body, const char* key);
// The business's settings as one object.
Json settingsOf(soci::session& sql, long long businessId);
}  // namespace qb::service

namespace qb::service {
// The shared money rules' number and amount readers (refusals are RuleErrors with 422).
double numberOf(const Json& value);
long long minorUnits(double amount);
}  // namespace qb::service

namespace qb::service {
// `_product`: validates a product map and builds the stored record (the id filled in from
// `id`, 0 for a new product). A name or SKU another product has is refused with 409.
Json productRecord(soci::session& sql, long long businessId, const Json& map,
                   std::optional<long long> id);
// Adds a new product record with the write's version; returns it with its id.
Json insertProduct(soci::session& sql, long long businessId, Json record, long long version);
std::optional<Json> loadProduct(soci::session& sql, long long businessId, long long id);
// Writes the record back with the write's version (its keys and archived flag follow it).
void storeProduct(soci::session& sql, long long businessId, const Json& record, long long version);
// The SKU of a new product that was given none: "ITEM-" and ten random hex digits.
std::string randomSku();
}  // namespace qb::service

namespace qb::service {
// The slim form of a sale in lists and pulls (no items or payments).
Json saleRow(const Json& sale);
// Counts of the business's sales: {"total", "unread_total"}.
Json salesTotals(soci::session& sql, long long businessId);
// Runs `write` once per (kind, key) inside the caller's write transaction: a repeat with the
// same payload answers what the first one answered; the same key with another payload is
// refused with 422. A refusal of `write` rolls back with the transaction, so it is not
// remembered and a retry is judged again.
Json exactlyOnce(soci::session& sql, long long businessId, const std::string& kind,
                 const std::string& key, const Json& payload, const QDateTime& now,
                 const std::function<Json()>& write);
}  // namespace qb::service
