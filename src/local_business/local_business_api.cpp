/*
 * Implements the shared internals of the local engine: the base client is built with the
 * unresolvable placeholder URL, a NoNetwork transport and a storage that never holds a session.
 * The helpers check the signed-in user's role, hand out ids from the document's "next_id", convert
 * money and numbers through the rules, and reach lists and entries in three forms: plain mutable
 * Json, DocumentAccess and const Json. The DocumentAccess overloads read through read() and mark
 * for writing only what they hand out, falling back to the whole-document form when a list is
 * damaged. Const lookups treat a missing list as empty; mutable ones create it or throw
 * StateError.
 */
#include "local_business/local_business_api.h"

#include <cstdint>
#include <optional>

#include "api/no_network.h"
#include "local_business/document_index.h"
#include "local_business/rule_calls.h"
#include "models/coercion.h"
#include "platform/secure_storage.h"
#include "rules/money.h"

namespace qb {

namespace {

// A local business has no session with the service: nothing is ever read from or written
// to the user's keychain on its behalf.
class NoSessionStorage final : public SecureStorage {
 public:
  // read answers nullopt for every key.
  QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
  // The co_return makes this a coroutine, so the exception is stored in the task and surfaces when
  // it is awaited, not at the call.
  QCoro::Task<void> write(QString, QString) override {
    throw SecureStorageError("A local business keeps no session token.");
    co_return;
  }
  QCoro::Task<void> remove(QString) override { co_return; }
};

// A function-local static, so the const _rows can return a reference that outlives the call.
const Json& emptyList() {
  static const Json list = Json::array();
  return list;
}

}  // namespace

LocalBusinessApi::LocalBusinessApi(SqliteBusinessRepository* repository,
                                   std::shared_ptr<const Clock> clock)
    : ApiClient(QString::fromLatin1(kPlaceholderBaseUrl), std::make_shared<NoNetwork>(),
                std::make_shared<NoSessionStorage>()),
      _repository(repository),
      _clock(std::move(clock)) {}

// Completions holding a copy of _alive see false once the engine is destroyed.
LocalBusinessApi::~LocalBusinessApi() { *_alive = false; }

// Scans "users" linearly for userId. No userId, or no match, gives 401. "administrator" meets both
// requirements and "manager" only manage; any other role fails either with 403, e.g. a manager
// asking with admin access.
Json LocalBusinessApi::_signedInUser(const Json& document, std::optional<qint64> userId,
                                     Access access) {
  const Json* user = nullptr;
  if (userId) {
    for (const Json& entry : _rows(document, "users")) {
      const Json& id = detail::member(entry, "id");
      // An id stored as text, such as "7", never matches userId 7.
      if (id.is_number_integer() && detail::toInt(id) == *userId) {
        user = &entry;
        break;
      }
    }
  }
  if (!user) throw ApiException(QStringLiteral("Sign in to your local business."), 401);

  const QString role = detail::textForm(detail::member(*user, "role"));
  const bool isAdmin = role == QLatin1String("administrator");
  const bool canManage = isAdmin || role == QLatin1String("manager");
  if ((access.admin && !isAdmin) || (access.manage && !canManage)) {
    throw ApiException(QStringLiteral("You do not have permission for this action."), 403);
  }
  return *user;
}

// With next_id 12 this returns 12 and leaves 13.
qint64 LocalBusinessApi::_id(Json& document) {
  const qint64 id = detail::toInt(detail::member(document, "next_id"));
  document["next_id"] = id + 1;
  return id;
}

std::int64_t LocalBusinessApi::_money(const Json& value) {
  return applyRule([&] { return rules::minorUnits(value); });
}

double LocalBusinessApi::_number(const Json& value) {
  return applyRule([&] { return rules::number(value); });
}

// The comparison key for duplicates: whitespace runs are collapsed, the ends trimmed and the
// result lowercased, so " Red  Pen" equals "red pen".
QString LocalBusinessApi::_name(const Json& value) {
  return detail::textForm(value).simplified().toLower();
}

// Reads through read() and marks only "next_id" for writing.
qint64 LocalBusinessApi::_id(DocumentAccess& document) {
  const qint64 id = detail::toInt(detail::member(document.read(), "next_id"));
  document.member("next_id") = id + 1;
  return id;
}

Json& LocalBusinessApi::_rows(DocumentAccess& document, const char* key) {
  // Absent, null or damaged: the whole document's form creates the list or fails.
  if (!detail::member(document.read(), key).is_array()) return _rows(document.whole(), key);
  return document.member(key);
}

// Searches with the access's own find, then marks only the matching element for writing; no match
// gives 404.
Json& LocalBusinessApi::_find(DocumentAccess& document, const char* key, const QString& id) {
  if (const std::optional<std::size_t> index = document.find(key, IdQuery(id))) {
    return document.element(key, *index);
  }
  throw ApiException(QStringLiteral("Record not found."), 404);
}

// A missing or damaged list goes through the whole-document _rows, which creates a null list or
// throws; otherwise only the new entry is marked.
void LocalBusinessApi::_append(DocumentAccess& document, const char* key, Json entry) {
  if (!detail::member(document.read(), key).is_array()) {
    _rows(document.whole(), key).push_back(std::move(entry));
    return;
  }
  document.append(key, std::move(entry));
}

// operator[] inserts an absent member as null, so absent and null both become an empty list; any
// other non-list throws instead of being overwritten.
Json& LocalBusinessApi::_rows(Json& document, const char* key) {
  Json& rows = document[key];
  if (rows.is_null()) rows = Json::array();
  if (!rows.is_array()) {
    throw StateError(QStringLiteral("The local business file is damaged: \"") + QLatin1String(key) +
                     QStringLiteral("\" is not a list."));
  }
  return rows;
}

// Never creates anything or throws: a non-list reads as the shared empty list.
const Json& LocalBusinessApi::_rows(const Json& document, const char* key) {
  const Json& rows = detail::member(document, key);
  return rows.is_array() ? rows : emptyList();
}

// The first matching entry wins; later duplicates are never reached.
Json& LocalBusinessApi::_find(Json& document, const char* key, const QString& id) {
  const IdQuery query(id);
  for (Json& entry : _rows(document, key)) {
    if (query.matches(entry)) return entry;
  }
  throw ApiException(QStringLiteral("Record not found."), 404);
}

const Json& LocalBusinessApi::_find(const Json& document, const char* key, const QString& id) {
  const IdQuery query(id);
  for (const Json& entry : _rows(document, key)) {
    if (query.matches(entry)) return entry;
  }
  throw ApiException(QStringLiteral("Record not found."), 404);
}

QString LocalBusinessApi::_text(const Json& object, const char* key) {
  const Json& value = detail::member(object, key);
  return detail::present(value) ? detail::textForm(value) : QString();
}

// A surrogate pair counts as one, so an emoji adds 1, not 2.
qsizetype LocalBusinessApi::_length(const QString& text) { return text.toUcs4().size(); }

}  // namespace qb
