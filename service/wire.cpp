#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <iostream>

#include "models/app_user.h"
#include "models/coercion.h"
#include "rules/money.h"
#include "rules/rule_error.h"
#include "service/credentials.h"
#include "service/guarded_server.h"
#include "service/request_body.h"
#include "service/service_internal.h"

namespace qb::service {

namespace {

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
  std::string expires, renewed, created;
  bool found = false;
  core.db.read([&](soci::session& sql) {
    int allowed = 1;
    sql << "SELECT s.account_id, s.business_id, s.expires_at, s.renewed_at, s.created_at, m.role,"
           " m.offline_sales_allowed, a.name, a.email, b.name, b.slug, b.offline_hours"
           " FROM sessions s JOIN members m ON m.business_id = s.business_id AND"
           " m.account_id = s.account_id JOIN accounts a ON a.id = s.account_id"
           " JOIN businesses b ON b.id = s.business_id WHERE s.token_hash = :hash",
        soci::into(caller.accountId), soci::into(caller.businessId), soci::into(expires),
        soci::into(renewed), soci::into(created), soci::into(caller.role), soci::into(allowed),
        soci::into(caller.name), soci::into(caller.email), soci::into(caller.businessName),
        soci::into(caller.businessSlug), soci::into(caller.offlineHours), soci::use(hash, "hash");
    found = sql.got_data();
    caller.offlineSalesAllowed = allowed != 0;
  });
  // Use keeps a session from its idle end, but not past its absolute lifetime: a stolen
  // token in steady use would otherwise never end.
  const std::string lastDay = zoneTime(now.addDays(-core.options.sessionLifetimeDays));
  if (!found || expires <= nowText || created <= lastDay) throw ServiceError(401, kSignedOut);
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
  // Never the request's Host header: whoever sends the request chooses it, and links made
  // from it (invitations) would send the invited person to the sender's site.
  if (!core.options.publicAddress.empty()) return core.options.publicAddress;
  std::string host = core.options.listenHost;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return (core.tls ? "https://" : "http://") + host + ":" + std::to_string(core.options.listenPort);
}

namespace {

const char* const kTooLarge = "The request is too large.";
// What a refused request's body may be read and dropped up to instead of closing.
constexpr unsigned long long kDroppableBody = 64 * 1024;

std::optional<unsigned long long> declaredLength(const httplib::Request& request) {
  if (!request.has_header("Content-Length")) return std::nullopt;
  const std::string text = request.get_header_value("Content-Length");
  unsigned long long length = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (error != std::errc() || end != text.data() + text.size()) {
    throw ServiceError(400, "The request is not valid.");
  }
  return length;
}

}  // namespace

void dropUnreadBody(const httplib::Request& request, const httplib::ContentReader& reader) {
  if (!request.has_header("Transfer-Encoding")) {
    std::optional<unsigned long long> length;
    try {
      length = declaredLength(request);
    } catch (const ServiceError&) {
    }
    if (length && *length <= kDroppableBody &&
        reader([](const char*, std::size_t) { return true; })) {
      return;
    }
  }
  closeAfterAnswer();
}

std::string readBodyText(const httplib::Request& request, const httplib::ContentReader& reader,
                         std::size_t maxBytes) {
  if (const auto length = declaredLength(request); length && *length > maxBytes) {
    throw ServiceError(413, kTooLarge);
  }
  if (request.get_header_value("Content-Type").rfind("multipart/", 0) == 0) {
    throw ServiceError(400, "The request is not a valid JSON object.");
  }
  std::string text;
  bool tooLarge = false;
  // Counted as it arrives, so a chunked body (which declares no length) is held to the same
  // limit, and so is a compressed one after it is expanded.
  const bool whole = reader([&](const char* data, std::size_t size) {
    if (size > maxBytes - text.size()) {
      tooLarge = true;
      return false;
    }
    text.append(data, size);
    return true;
  });
  if (tooLarge) throw ServiceError(413, kTooLarge);
  if (!whole) throw ServiceError(400, "The request did not arrive whole.");
  return text;
}

std::string loggable(const std::exception& error) {
  // SOCI's text names the statement and the values bound to it: e-mails, password hashes,
  // session token hashes. Its own message without that context is what a log may hold.
  if (const auto* database = dynamic_cast<const soci::soci_error*>(&error)) {
    return database->get_error_message();
  }
  return error.what();
}

void answerRefusal(httplib::Response& response, const ServiceError& error) {
  if (const auto* later = dynamic_cast<const RetryLaterError*>(&error)) {
    response.set_header("Retry-After", std::to_string(later->retryAfter()));
  }
  answer(response, error.status(), Json{{"error", error.what()}});
}

void route(httplib::Server& server, Core& core, const char* method, const std::string& pattern,
           Role role, Handler handler, bool authenticated) {
  const BodyLimits limits = bodyLimitsFor(pattern);
  auto run = [&core, role, handler, authenticated, limits](const httplib::Request& request,
                                                           httplib::Response& response,
                                                           const httplib::ContentReader* reader) {
    bool bodyRead = reader == nullptr;
    bool readingStarted = false;
    // A body left unread would be taken for the next request on this connection. A small
    // one of declared length (an ordinary request refused for its token or role) is read
    // and dropped, so the connection goes on as clients expect; a large one, one of unknown
    // length or one read in part ends the connection after the answer.
    auto closeUnread = [&] {
      if (bodyRead) return;
      bodyRead = true;
      if (readingStarted) {
        closeAfterAnswer();
      } else {
        dropUnreadBody(request, *reader);
      }
    };
    try {
      Call call{core, request, Json::object(), {}, 200};
      // The token and the role come first: a body costs memory and time to read and parse,
      // and nobody without an account may make the service spend either.
      if (authenticated) {
        call.caller = authenticateRequest(core, request);
        allow(call.caller, role);
      }
      if (reader) {
        readingStarted = true;
        const std::string text = readBodyText(request, *reader, limits.bytes);
        bodyRead = true;
        if (!text.empty()) call.body = readRequestBody(text, limits.values);
      }
      Json result = handler(call);
      answer(response, call.status, result);
    } catch (const ServiceError& error) {
      closeUnread();
      answerRefusal(response, error);
    } catch (const rules::RuleError& error) {
      answer(response, error.status(), Json{{"error", error.message().toStdString()}});
    } catch (const Json::exception&) {
      answer(response, 422, Json{{"error", "Enter valid numeric values."}});
    } catch (const std::exception& error) {
      closeUnread();
      std::cerr << request.method << ' ' << request.path << ": " << loggable(error) << std::endl;
      answer(response, 500,
             Json{{"error", "The service could not complete this request. Try again."}});
    }
  };
  const std::string path = "/api" + pattern;
  const std::string verb = method;
  if (verb == "GET") {
    server.Get(path, [run](const httplib::Request& request, httplib::Response& response) {
      run(request, response, nullptr);
    });
    return;
  }
  core.bodyPaths.emplace_back(path);
  auto withBody = [run](const httplib::Request& request, httplib::Response& response,
                        const httplib::ContentReader& reader) { run(request, response, &reader); };
  if (verb == "POST") server.Post(path, withBody);
  if (verb == "PUT") server.Put(path, withBody);
}

std::string clientAddress(const Core& core, const httplib::Request& request) {
  const std::string& balancer = core.options.connections.balancer;
  if (balancer.empty() || request.remote_addr != balancer) return request.remote_addr;
  const std::string forwarded = request.get_header_value("X-Forwarded-For");
  std::string last = forwarded.substr(forwarded.rfind(',') + 1);
  last.erase(0, last.find_first_not_of(' '));
  last.erase(last.find_last_not_of(' ') + 1);
  return last.empty() ? request.remote_addr : last;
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
