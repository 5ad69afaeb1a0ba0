#include <QRegularExpression>
#include <cmath>
#include <iostream>

#include "models/app_user.h"
#include "models/coercion.h"
#include "rules/money.h"
#include "rules/rule_error.h"
#include "service/credentials.h"
#include "service/service_internal.h"

namespace qb::service {

namespace {

constexpr std::size_t kBodyLimit = 1024 * 1024;
const char* const kSignedOut = "Your session has ended. Sign in again.";
const char* const kOtherBusiness = "This session belongs to another business. Sign in again.";

void answer(httplib::Response& response, int status, const Json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json; charset=utf-8");
}

std::string bearerToken(const httplib::Request& request) {
  const std::string header = request.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) return {};
  return header.substr(prefix.size());
}

}  // namespace

// The session of the request's bearer token, renewed when it is used after an idle hour.
Caller authenticateRequest(Core& core, const httplib::Request& request) {
  const std::string token = bearerToken(request);
  if (token.empty()) throw ServiceError(401, kSignedOut);
  std::string hash = tokenHash(token);
  const QDateTime now = core.now();
  std::string nowText = zoneTime(now);
  Caller caller;
  std::string expires, renewed;
  bool found = false;
  core.db.read([&](soci::session& sql) {
    int allowed = 1;
    sql << "SELECT s.account_id, s.business_id, s.expires_at, s.renewed_at, m.role,"
           " m.offline_sales_allowed, a.name, a.email, b.name, b.slug, b.offline_hours"
           " FROM sessions s JOIN members m ON m.business_id = s.business_id AND"
           " m.account_id = s.account_id JOIN accounts a ON a.id = s.account_id"
           " JOIN businesses b ON b.id = s.business_id WHERE s.token_hash = :hash",
        soci::into(caller.accountId), soci::into(caller.businessId), soci::into(expires),
        soci::into(renewed), soci::into(caller.role), soci::into(allowed), soci::into(caller.name),
        soci::into(caller.email), soci::into(caller.businessName), soci::into(caller.businessSlug),
        soci::into(caller.offlineHours), soci::use(hash, "hash");
    found = sql.got_data();
    caller.offlineSalesAllowed = allowed != 0;
  });
  if (!found || expires <= nowText) throw ServiceError(401, kSignedOut);
  // The token is authoritative; business headers that name another real business mean the
  // PC is talking about a workspace this session does not belong to.
  for (const char* name : {"X-Business-Id", "X-Business-Slug"}) {
    const QString named = normaliseSlug(QString::fromStdString(request.get_header_value(name)));
    if (named.isEmpty() || named == u"primary" || named == u"tally-harbor") continue;
    if (named.toStdString() != caller.businessSlug) throw ServiceError(401, kOtherBusiness);
  }
  if (renewed < zoneTime(now.addSecs(-3600))) {
    std::string newExpiry = zoneTime(now.addDays(core.options.sessionDays));
    core.db.write([&](soci::session& sql) {
      sql << "UPDATE sessions SET expires_at = :expires, renewed_at = :now"
             " WHERE token_hash = :hash",
          soci::use(newExpiry, "expires"), soci::use(nowText, "now"), soci::use(hash, "hash");
    });
  }
  return caller;
}

namespace {

void allow(const Caller& caller, Role role) {
  if (role == Role::admin && caller.role != "administrator") {
    throw ServiceError(403, kNoPermission);
  }
  if (role == Role::manage && caller.role != "administrator" && caller.role != "manager") {
    throw ServiceError(403, kNoPermission);
  }
}

}  // namespace

long long Call::pathId(std::size_t match) const {
  const std::string text = request.matches[match];
  const auto id = detail::parseDecimalInteger(QString::fromStdString(text));
  if (!id || *id < 1) throw ServiceError(404, kNotFound);
  return *id;
}

std::string Call::origin() const {
  std::string host = request.get_header_value("Host");
  if (host.empty()) {
    host = core.options.listenHost + ":" + std::to_string(core.options.listenPort);
  }
  return (core.tls ? "https://" : "http://") + host;
}

void route(httplib::Server& server, Core& core, const char* method, const std::string& pattern,
           Role role, Handler handler, bool authenticated) {
  auto run = [&core, role, handler, authenticated](const httplib::Request& request,
                                                   httplib::Response& response) {
    try {
      Call call{core, request, Json::object(), {}, 200};
      const bool import = request.path.rfind("/api/imports/", 0) == 0;
      if (!import && request.body.size() > kBodyLimit) {
        throw ServiceError(413, "The request is too large.");
      }
      if (request.method == "POST" || request.method == "PUT") {
        if (!request.body.empty()) {
          call.body = Json::parse(request.body, nullptr, false);
          if (!call.body.is_object()) {
            throw ServiceError(400, "The request is not a valid JSON object.");
          }
        }
      }
      if (authenticated) {
        call.caller = authenticateRequest(core, request);
        allow(call.caller, role);
      }
      Json result = handler(call);
      answer(response, call.status, result);
    } catch (const ServiceError& error) {
      answer(response, error.status(), Json{{"error", error.what()}});
    } catch (const rules::RuleError& error) {
      answer(response, error.status(), Json{{"error", error.message().toStdString()}});
    } catch (const Json::exception&) {
      answer(response, 422, Json{{"error", "Enter valid numeric values."}});
    } catch (const std::exception& error) {
      std::cerr << request.method << ' ' << request.path << ": " << error.what() << std::endl;
      answer(response, 500,
             Json{{"error", "The service could not complete this request. Try again."}});
    }
  };
  const std::string path = "/api" + pattern;
  const std::string verb = method;
  if (verb == "GET") server.Get(path, run);
  if (verb == "POST") server.Post(path, run);
  if (verb == "PUT") server.Put(path, run);
}

std::string recordTime(const QDateTime& utc) {
  return utc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
}

std::string zoneTime(const QDateTime& utc) {
  return utc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toStdString();
}

Json userJson(const Caller& caller, const QDateTime& now) {
  Json user;
  user["id"] = caller.accountId;
  user["name"] = caller.name;
  user["email"] = caller.email;
  user["role"] = caller.role;
  user["business_id"] = std::to_string(caller.businessId);
  user["business_name"] = caller.businessName;
  user["business_slug"] = caller.businessSlug;
  user["offline_sales_allowed"] = caller.offlineSalesAllowed;
  user["offline_until"] = zoneTime(now.addSecs(caller.offlineHours * 3600));
  user["sync_protocol"] = 2;
  return user;
}

long long bumpCounter(soci::session& sql, long long businessId) {
  long long counter = 0;
  sql << "UPDATE businesses SET change_counter = change_counter + 1 WHERE id = :id"
         " RETURNING change_counter",
      soci::into(counter), soci::use(businessId, "id");
  if (!sql.got_data()) throw ServiceError(404, kNotFound);
  return counter;
}

QString comparisonKey(const QString& text) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  return text.trimmed().toLower().replace(blanks, QStringLiteral(" "));
}

QString textOf(const Json& value) { return detail::textForm(value); }

}  // namespace qb::service

namespace qb::service {

double numberOf(const Json& value) { return rules::number(value); }

long long minorUnits(double amount) { return rules::minorUnits(amount); }

}  // namespace qb::service
