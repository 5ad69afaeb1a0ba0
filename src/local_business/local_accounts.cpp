// The business itself, staff accounts and sign-in, settings and the saved cart draft.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <QFuture>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <array>
#include <exception>
#include <stdexcept>

#include "local_business/local_business_api.h"
#include "models/app_user.h"
#include "models/coercion.h"
#include "models/display_text.h"
#include "platform/secure_memory.h"
#include "platform/secure_random.h"

namespace qb {

namespace {

// The stored record holds only salt and hash, so a different count here would make `checkPassword`
// refuse every existing password.
constexpr int kHashIterations = 600'000;
// 32 bytes encode to 43 base64url characters without padding.
constexpr int kHashBytes = 32;
// The longest accepted business or administrator detail in `create`, as counted by `_length`.
constexpr qsizetype kMaxDetailLength = 190;

// Built once and shared by every call.
const QRegularExpression& emailPattern() {
  // Anchored at the very end: "$" alone would also accept a trailing line break.
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("[^\\s@]+@[^\\s@]+\\.[^\\s@]+")));
  return pattern;
}

// The only roles `createUser` accepts.
bool isRole(const QString& role) {
  return role == QLatin1String("administrator") || role == QLatin1String("manager") ||
         role == QLatin1String("cashier");
}

// Checked against when an e-mail matches nobody, so that an unknown address takes as long
// to refuse as a wrong password and sign-in does not reveal who has an account.
const Json& decoyRecord() {
  // The salt is random for each run of the program and the hash is empty. A computed hash has 43
  // characters, so the length check in `checkPassword` alone makes the comparison fail.
  static const Json record = {{"salt", randomId(16).toStdString()}, {"hash", ""}};
  return record;
}

}  // namespace

QCoro::Task<void> LocalBusinessApi::create(SqliteBusinessRepository* repository, Json form) {
  // Each detail must be non-blank and within `kMaxDetailLength`; one message covers all four.
  for (const char* key : {"name", "admin_name", "email", "phone"}) {
    const QString value = _text(form, key);
    if (value.trimmed().isEmpty() || _length(value) > kMaxDetailLength) {
      throw ApiException(QStringLiteral("Enter your business and administrator details."), 422);
    }
  }
  const QString email = _text(form, "email");
  if (!emailPattern().match(email).hasMatch()) {
    throw ApiException(QStringLiteral("Enter a valid email address."), 422);
  }
  QString password = _text(form, "password");
  // The form's copy of the password is not needed once the hash is under way.
  if (auto typed = form.find("password"); typed != form.end() && typed->is_string()) {
    // Overwrites the form's own copy; the QString taken above still goes to the hashing.
    wipe(typed->get_ref<std::string&>());
  }
  // `passwordRecord` also refuses a bad password length with 422 before anything is created.
  Json record = co_await passwordRecord(std::move(password));

  // Stored lowercased in the user and the document so that `login`, which lowercases what is
  // typed, finds it. The settings keep the address as typed.
  const std::string emailKey = email.toLower().toStdString();
  Json administrator = Json::object();
  administrator["id"] = 1;
  const std::string businessName = plainName(_text(form, "name")).toStdString();
  const std::string adminName = plainName(_text(form, "admin_name")).toStdString();
  administrator["name"] = adminName;
  administrator["email"] = emailKey;
  administrator["role"] = "administrator";
  administrator["password"] = std::move(record);

  Json settings = Json::object();
  settings["company_name"] = businessName;
  settings["email"] = email.toStdString();
  settings["phone"] = _text(form, "phone").toStdString();
  // New businesses start in Ghanaian cedi with a 10% low-stock threshold.
  settings["currency"] = "GHS";
  settings["low_stock_percent"] = 10;

  Json document = Json::object();
  document["schema"] = 1;
  document["id"] = randomId(16).toStdString();
  document["name"] = businessName;
  document["admin_name"] = adminName;
  document["email"] = emailKey;
  document["phone"] = _text(form, "phone").toStdString();
  document["users"] = Json::array({std::move(administrator)});
  document["products"] = Json::array();
  document["sales"] = Json::array();
  document["estimates"] = Json::array();
  document["imports"] = Json::object();
  document["draft"] = Json::object();
  document["settings"] = std::move(settings);
  document["next_id"] = 1;
  co_await repository->create(std::move(document));
}

// Checks the length as counted by `_length`, draws a 16-character salt with `randomId`, and runs
// the 600,000-iteration hash on a pool thread so the caller's thread is not blocked while it is
// awaited.
QCoro::Task<Json> LocalBusinessApi::passwordRecord(QString password) {
  const qsizetype length = _length(password);
  if (length < 12 || length > 72) {
    throw ApiException(QStringLiteral("Use a password of 12–72 characters."), 422);
  }
  const QString salt = randomId(16);
  auto hashing = [password = std::move(password), salt] { return passwordHash(password, salt); };
  QFuture<QString> hashed = QtConcurrent::run(std::move(hashing));
  const QString hash = co_await hashed;
  Json record = Json::object();
  record["salt"] = salt.toStdString();
  record["hash"] = hash.toStdString();
  co_return record;
}

// Both password and salt are hashed as UTF-8 bytes. The password bytes are wiped before the result
// is checked, so a failure wipes them too.
QString LocalBusinessApi::passwordHash(const QString& password, const QString& salt) {
  QByteArray secret = password.toUtf8();
  const QByteArray saltBytes = salt.toUtf8();
  std::array<unsigned char, kHashBytes> output{};
  const int ok = PKCS5_PBKDF2_HMAC(secret.constData(), static_cast<int>(secret.size()),
                                   reinterpret_cast<const unsigned char*>(saltBytes.constData()),
                                   static_cast<int>(saltBytes.size()), kHashIterations,
                                   EVP_sha256(), kHashBytes, output.data());
  OPENSSL_cleanse(secret.data(), static_cast<size_t>(secret.size()));
  // PKCS5_PBKDF2_HMAC returns 1 on success.
  if (ok != 1) throw std::runtime_error("PBKDF2 failed.");
  const QByteArray hash =
      QByteArray(reinterpret_cast<const char*>(output.data()), kHashBytes)
          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  OPENSSL_cleanse(output.data(), output.size());
  return QString::fromLatin1(hash);
}

bool LocalBusinessApi::checkPassword(const QString& password, const Json& record) {
  const QString computed = passwordHash(password, detail::textForm(detail::member(record, "salt")));
  const QString stored = detail::textForm(detail::member(record, "hash"));
  // Every character is visited whatever differs, so the time taken says nothing about
  // how much of the hash matched.
  auto difference = static_cast<char32_t>(computed.size() ^ stored.size());
  const qsizetype shorter = std::min(computed.size(), stored.size());
  for (qsizetype i = 0; i < shorter; ++i) {
    difference |= static_cast<char32_t>(computed[i].unicode() ^ stored[i].unicode());
  }
  return difference == 0;
}

QCoro::Task<AppUser> LocalBusinessApi::login(QString email, QString password) {
  // An earlier sign-in must not outlive a failed attempt: whoever tries to sign in is
  // somebody else, or the same person who will be signed in again.
  _userId.reset();
  // Every sign-in, sign-out or replacement bumps this counter; `replaceDocument` compares it to
  // see whether the session changed while it waited.
  ++_signIns;
  // Lowercased to match the addresses that `create` and `createUser` store.
  const QString wanted = email.trimmed().toLower();
  // Only the matching user's id and password record leave the worker, never the document.
  auto findUser = [wanted](const Json& document) -> std::optional<Json> {
    // The first user with the address is the one checked.
    for (const Json& user : _rows(document, "users")) {
      if (_text(user, "email") == wanted) {
        return Json{{"id", detail::member(user, "id")},
                    {"password", detail::member(user, "password")}};
      }
    }
    return std::nullopt;
  };
  const std::optional<Json> user = co_await _repository->view(std::move(findUser));

  // An unknown address still pays for a full hash, and it is refused below by `!user`, whatever
  // the decoy check gives.
  const Json record = user ? (*user)["password"] : decoyRecord();
  auto checking = [password = std::move(password), record] {
    return checkPassword(password, record);
  };
  QFuture<bool> checked = QtConcurrent::run(std::move(checking));
  const bool matches = co_await checked;
  if (!user || !matches) {
    throw ApiException(QStringLiteral("Email or password is incorrect."), 401);
  }
  // A second bump marks the change to a signed-in user.
  _userId = detail::toInt((*user)["id"]);
  ++_signIns;
  co_return co_await me();
}

QCoro::Task<void> LocalBusinessApi::logout() {
  _userId.reset();
  ++_signIns;
  co_return;
}

QCoro::Task<AppUser> LocalBusinessApi::me() {
  // Drops the password record and adds the business id and name with fixed sync flags.
  auto describe = [](const Json& document, const Json& user) {
    Json copy = user;
    copy.erase("password");
    copy["business_id"] = detail::member(document, "id");
    copy["business_name"] = detail::member(document, "name");
    copy["sync_protocol"] = 0;
    copy["offline_sales_allowed"] = false;
    return copy;
  };
  const Json user = co_await workRead(std::move(describe));
  co_return AppUser::fromJson(user);
}

QCoro::Task<Json> LocalBusinessApi::state() {
  // A full copy of the document, for administrators only.
  auto copy = [](const Json& document, const Json&) { return clone(document); };
  const Access access{.admin = true};
  co_return co_await workRead(std::move(copy), access);
}

// Signs out before the transaction. On success the session stays signed out. On failure the user
// is put back only when `alive` still reads true and no sign-in or sign-out happened meanwhile,
// that is, when the counter still equals its value after this bump.
QCoro::Task<void> LocalBusinessApi::replaceDocument(std::function<void(Json&)> replace) {
  const std::optional<qint64> userId = _userId;
  _userId.reset();
  const std::uint64_t signIns = ++_signIns;
  // A copy of the shared flag, still readable once the await returns.
  const std::shared_ptr<bool> alive = _alive;
  auto checked = [replace = std::move(replace), userId](Json& document) {
    // Checked against the user id captured before `_userId` was reset, so the check runs on the
    // document before it is replaced.
    _signedInUser(document, userId, Access{.admin = true});
    replace(document);
  };
  std::exception_ptr failure;
  try {
    co_await _repository->transaction(std::move(checked));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Nothing was replaced: the session goes on as it was.
    if (*alive && _signIns == signIns) {
      _userId = userId;
      ++_signIns;
    }
    std::rethrow_exception(failure);
  }
}

// Lists each user's id, name, email and role, never the password record.
QCoro::Task<Json> LocalBusinessApi::users() {
  auto list = [](const Json& document, const Json&) {
    Json users = Json::array();
    for (const Json& user : _rows(document, "users")) {
      users.push_back({{"id", detail::member(user, "id")},
                       {"name", detail::member(user, "name")},
                       {"email", detail::member(user, "email")},
                       {"role", detail::member(user, "role")}});
    }
    return users;
  };
  const Access access{.admin = true};
  co_return co_await workRead(std::move(list), access);
}

QCoro::Task<void> LocalBusinessApi::createUser(Json body) {
  // Hashed before the transaction so the worker is not held for the 0.15 s it takes.
  QString password = _text(body, "password");
  Json record = co_await passwordRecord(std::move(password));

  auto add = [body = std::move(body), record = std::move(record)](DocumentAccess& document,
                                                                  const Json&) {
    const QString email = _text(body, "email").trimmed().toLower();
    const QString name = plainName(_text(body, "name"));
    const Json& role = detail::member(body, "role");
    bool taken = false;
    for (const Json& user : _rows(document.read(), "users")) {
      // Both sides are trimmed and lowercased, so addresses differing only in case or surrounding
      // spaces count as taken.
      taken = taken || _text(user, "email").trimmed().toLower() == email;
    }
    // Validated inside the transaction, so uniqueness is checked against the document the user is
    // added to.
    if (!email.contains('@') || name.trimmed().isEmpty() || !role.is_string() ||
        !isRole(detail::textForm(role)) || taken) {
      throw ApiException(QStringLiteral("Enter a unique email, name and valid role."), 422);
    }
    Json user = Json::object();
    user["id"] = _id(document) + 1;
    user["name"] = name.toStdString();
    user["email"] = email.toStdString();
    user["role"] = role;
    user["password"] = record;
    _append(document, "users", std::move(user));
  };
  const Access access{.admin = true};
  co_await work(std::move(add), access);
}

QCoro::Task<Json> LocalBusinessApi::settings() {
  auto read = [](const Json& document, const Json&) {
    const Json& settings = detail::member(document, "settings");
    return settings.is_object() ? clone(settings) : Json::object();
  };
  co_return co_await workRead(std::move(read));
}

QCoro::Task<Json> LocalBusinessApi::updateSettings(Json settings) {
  // A shallow merge: top-level keys in the body replace those stored, and other keys stay. A body
  // that is not an object leaves the stored settings as they were, but they are still written
  // back.
  auto merge = [settings = std::move(settings)](DocumentAccess& document, const Json&) {
    Json merged = detail::member(document.read(), "settings");
    if (!merged.is_object()) merged = Json::object();
    if (settings.is_object()) {
      for (const auto& [key, value] : settings.items()) merged[key] = value;
      // The business name heads every receipt.
      if (auto name = merged.find("company_name"); name != merged.end() && name->is_string()) {
        *name = plainName(QString::fromStdString(name->get<std::string>())).toStdString();
      }
    }
    // The merged settings are both stored and returned to the caller.
    document.member("settings") = merged;
    return merged;
  };
  const Access access{.admin = true};
  co_return co_await work(std::move(merge), access);
}

QCoro::Task<Json> LocalBusinessApi::localReadDraft() {
  // A missing or non-object draft reads as an empty object.
  auto read = [](const Json& document, const Json&) {
    const Json& draft = detail::member(document, "draft");
    return draft.is_object() ? clone(draft) : Json::object();
  };
  co_return co_await workRead(std::move(read));
}

QCoro::Task<void> LocalBusinessApi::localWriteDraft(Json draft) {
  // A draft equal to the saved one ends the job after comparing the draft alone: no write
  // and no comparison of the rest of the document. One job either way, so a save started
  // just before the business closes is queued before the close.
  const std::optional<qint64> userId = _userId;
  // Captures a copy of the draft because the write below moves it. Both jobs check the user id
  // captured now, not `_userId` at the time the job runs.
  auto unchanged = [draft, userId](const Json& document) {
    _signedInUser(document, userId, {});
    return detail::member(document, "draft") == draft;
  };
  auto write = [draft = std::move(draft), userId](DocumentAccess& document) {
    _signedInUser(document.read(), userId, {});
    document.member("draft") = draft;
  };
  co_await _repository->transactionUnless(std::move(unchanged), std::move(write));
}

}  // namespace qb
