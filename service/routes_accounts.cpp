/*
 * Serves the account routes (sign-in, sign-up of a business, members, invitations, settings and
 * device tokens) and the HTML pages behind an invitation link. JSON handlers take a Call, read
 * body members through textOfMember and make their changes inside one core.db.write callback, so
 * the statements of a step share that callback's session. Password checks and hashes run through
 * core.passwords, and each check of an existing account's password is counted by AttemptThrottle
 * under both the e-mail and the client address. Sessions and invitations are stored only as
 * tokenHash of a random token.
 */
#include <QString>
#include <optional>
#include <vector>

#include "service/attempt_throttle.h"
#include "service/credentials.h"
#include "service/guarded_server.h"
#include "service/request_body.h"
#include "service/service_internal.h"

namespace qb::service {

namespace {

const char* const kWrongCredentials = "Email or password is incorrect.";
const char* const kDetails = "Enter your business and administrator details.";
const char* const kPasswordLength = "Use a password of 12–72 characters.";
const char* const kUserFields = "Enter a unique email, name and valid role.";
const char* const kAddressTaken = "This business address is taken. Choose another.";
const char* const kHtml = "text/html; charset=utf-8";

struct Account {
  long long id = 0;
  std::string name;
  std::string email;
  std::string passwordHash;
};

// Looks the account up by exact e-mail text, so callers pass it already trimmed and lowercased; no
// row gives nullopt rather than an error.
std::optional<Account> findAccount(Core& core, const std::string& email) {
  Account account;
  bool found = false;
  std::string key = email;
  core.db.read([&](soci::session& sql) {
    sql << "SELECT id, name, email, password_hash FROM accounts WHERE email = :email",
        soci::into(account.id), soci::into(account.name), soci::into(account.email),
        soci::into(account.passwordHash), soci::use(key, "email");
    found = sql.got_data();
  });
  if (!found) return std::nullopt;
  return account;
}

// Only these three roles exist; any other text, including an empty one, is answered 422 by the
// callers.
bool validRole(const std::string& role) {
  return role == "administrator" || role == "manager" || role == "cashier";
}

// Opens a session for the account in the business and returns its token.
std::string openSession(Core& core, soci::session& sql, long long accountId, long long businessId) {
  // Only the token's hash is stored and the raw token goes back to the client once. The session
  // ends core.options.sessionDays after now, renewed_at and created_at are both now, and the
  // insert uses the caller's session, so it is part of sign-in's write.
  std::string token = newToken();
  std::string hash = tokenHash(token);
  std::string expires = zoneTime(core.now().addDays(core.options.sessionDays));
  std::string now = zoneTime(core.now());
  sql << "INSERT INTO sessions (token_hash, account_id, business_id, expires_at, renewed_at,"
         " created_at) VALUES (:hash, :account, :business, :expires, :now, :now)",
      soci::use(hash, "hash"), soci::use(accountId, "account"), soci::use(businessId, "business"),
      soci::use(expires, "expires"), soci::use(now, "now");
  return token;
}

// Reads the caller from the membership row joined to its account and business; when the account is
// not a member of that business no row comes back and the answer is 401. offline_sales_allowed is
// read as an integer, where any non-zero value means allowed.
Caller callerOf(soci::session& sql, long long accountId, long long businessId) {
  Caller caller;
  int allowed = 1;
  sql << "SELECT a.id, a.name, a.email, m.role, m.offline_sales_allowed, b.id, b.name, b.slug,"
         " b.offline_hours FROM members m JOIN accounts a ON a.id = m.account_id"
         " JOIN businesses b ON b.id = m.business_id"
         " WHERE m.account_id = :account AND m.business_id = :business",
      soci::into(caller.accountId), soci::into(caller.name), soci::into(caller.email),
      soci::into(caller.role), soci::into(allowed), soci::into(caller.businessId),
      soci::into(caller.businessName), soci::into(caller.businessSlug),
      soci::into(caller.offlineHours), soci::use(accountId, "account"),
      soci::use(businessId, "business");
  if (!sql.got_data()) throw ServiceError(401, "Your session has ended. Sign in again.");
  caller.offlineSalesAllowed = allowed != 0;
  return caller;
}

// Offers a business to an account that exists already, as an invitation without a link: the
// e-mail's holder takes it by signing in to the business's address with their own password.
void offerMembership(Core& core, soci::session& sql, long long businessId, const std::string& email,
                     const std::string& role) {
  // The new token is hashed and then dropped, so this row is found only by e-mail and slug; it
  // stays open seven days, as invite's links do.
  std::string hash = tokenHash(newToken());
  std::string expires = zoneTime(core.now().addDays(7));
  std::string emailCopy = email;
  std::string roleText = role;
  sql << "INSERT INTO invitations (token_hash, business_id, email, role, expires_at)"
         " VALUES (:hash, :b, :email, :role, :expires)",
      soci::use(hash, "hash"), soci::use(businessId, "b"), soci::use(emailCopy, "email"),
      soci::use(roleText, "role"), soci::use(expires, "expires");
}

// Takes an open invitation of the business at `slug` for the signed-in account's e-mail, making
// the account a member; returns the business, or 0 when none was open.
long long takeInvitation(Core& core, soci::session& sql, const Account& account,
                         const std::string& slug) {
  std::string email = account.email;
  std::string slugText = slug;
  std::string now = zoneTime(core.now());
  std::string hash, role;
  long long businessId = 0;
  // Picks the open invitation with the latest expiry when several exist for this e-mail at this
  // slug; when none is open, used or not expired, the result is 0 and sign-in lists the account's
  // businesses instead.
  sql << "SELECT i.token_hash, i.business_id, i.role FROM invitations i"
         " JOIN businesses b ON b.id = i.business_id"
         " WHERE i.email = :email AND b.slug = :slug AND i.used_at IS NULL"
         " AND i.expires_at > :now ORDER BY i.expires_at DESC LIMIT 1",
      soci::into(hash), soci::into(businessId), soci::into(role), soci::use(email, "email"),
      soci::use(slugText, "slug"), soci::use(now, "now");
  if (!sql.got_data()) return 0;
  // Marks the invitation used so a later sign-in cannot take it again.
  sql << "UPDATE invitations SET used_at = :now WHERE token_hash = :hash AND used_at IS NULL",
      soci::use(now, "now"), soci::use(hash, "hash");
  long long accountId = account.id;
  // An account that is already a member takes the invited role instead of failing on the duplicate
  // key, e.g. a cashier invited as manager becomes manager.
  sql << "INSERT INTO members (business_id, account_id, role) VALUES (:b, :a, :role)"
         " ON CONFLICT (business_id, account_id) DO UPDATE SET role = excluded.role",
      soci::use(businessId, "b"), soci::use(accountId, "a"), soci::use(role, "role");
  // Bumps the business counter, as the other membership inserts in this file do.
  bumpCounter(sql, businessId);
  return businessId;
}

// Signs in in two stages: throttle and password check outside the database, then, inside one
// write, the choice of business, any invitation taken and the new session.
Json signIn(Call& call) {
  const QString email = textOfMember(call.body, "email");
  // A password that is missing or not a string becomes empty and simply fails the check.
  const std::string password = call.body.value("password", Json("")).is_string()
                                   ? call.body["password"].get<std::string>()
                                   : std::string();
  // Trimmed and lowercased as sign-up and user creation store e-mails, so the stored e-mail
  // matches whatever case and surrounding blanks the client typed; the same text keys the
  // throttle.
  const std::string emailKey = email.trimmed().toLower().toStdString();
  const std::vector<std::string> attemptKeys = {
      AttemptThrottle::accountKey(emailKey),
      AttemptThrottle::addressKey(clientAddress(call.core, call.request))};
  // Runs before the account lookup and any password work.
  AttemptThrottle::check(call.core, attemptKeys);
  const std::optional<Account> account = findAccount(call.core, emailKey);
  if (!account) {
    // An unknown e-mail still costs one password check against nothing and gets the same 401 text
    // as a wrong password, so the answer does not tell which of the two failed.
    call.core.passwords->run([&] {
      return checkAgainstNothing(password, call.core.options.passwordOpsLimit,
                                 call.core.options.passwordMemLimit);
    });
    AttemptThrottle::failed(call.core, attemptKeys);
    throw ServiceError(401, kWrongCredentials);
  }
  if (!call.core.passwords->run([&] { return checkPassword(password, account->passwordHash); })) {
    AttemptThrottle::failed(call.core, attemptKeys);
    throw ServiceError(401, kWrongCredentials);
  }
  // Success is reported for the account key only, the first of the two; the address key is not
  // told.
  AttemptThrottle::succeeded(call.core, attemptKeys.front());
  QString wanted;
  // A missing or null business_slug means no choice; a given one is normalised, and the two slugs
  // listed also count as no choice.
  if (call.body.contains("business_slug") && !call.body["business_slug"].is_null()) {
    wanted = normaliseSlug(textOf(call.body["business_slug"]));
    if (wanted == u"primary" || wanted == u"tally-harbor") wanted.clear();
  }
  Json answer = Json::object();
  call.core.db.write([&](soci::session& sql) {
    long long businessId = 0;
    std::string slug, name;
    long long accountId = account->id;
    std::vector<std::pair<long long, std::pair<std::string, std::string>>> memberships;
    // Every membership of the account, in business id order, used both for choosing and for the
    // list answer.
    soci::statement st = (sql.prepare << "SELECT b.id, b.slug, b.name FROM members m"
                                         " JOIN businesses b ON b.id = m.business_id"
                                         " WHERE m.account_id = :account ORDER BY b.id",
                          soci::into(businessId), soci::into(slug), soci::into(name),
                          soci::use(accountId, "account"));
    st.execute();
    while (st.fetch()) memberships.push_back({businessId, {slug, name}});
    long long chosen = 0;
    // Choosing: no slug and exactly one membership picks it; a slug that matches a membership
    // picks that one; a slug with no membership tries an open invitation. Example: two memberships
    // and no slug leave chosen at 0, so the answer lists both and opens no session.
    if (wanted.isEmpty() && memberships.size() == 1) chosen = memberships.front().first;
    for (const auto& membership : memberships) {
      if (!wanted.isEmpty() && membership.second.first == wanted.toStdString()) {
        chosen = membership.first;
      }
    }
    if (chosen == 0 && !wanted.isEmpty()) {
      chosen = takeInvitation(call.core, sql, *account, wanted.toStdString());
    }
    // Without a chosen business the answer carries only the list, which is empty for an account
    // with no memberships; no session is opened.
    if (chosen == 0) {
      Json businesses = Json::array();
      for (const auto& membership : memberships) {
        businesses.push_back(
            Json{{"slug", membership.second.first}, {"name", membership.second.second}});
      }
      answer["businesses"] = businesses;
      return;
    }
    // Opened in the same write as any invitation taken above, so callerOf already finds the new
    // membership.
    const std::string token = openSession(call.core, sql, account->id, chosen);
    answer["user"] = userJson(callerOf(sql, account->id, chosen), call.core.now());
    answer["session_token"] = token;
  });
  return answer;
}

// Rejects with 422 a value that is blank after trimming or longer than 190 characters before
// trimming; returns the trimmed text.
QString checkedDetail(const Json& body, const char* key) {
  const QString value = textOfMember(body, key);
  if (value.trimmed().isEmpty() || value.size() > 190) throw ServiceError(422, kDetails);
  return value.trimmed();
}

Json signUp(Call& call) {
  const QString address = checkedDetail(call.body, "business_name");
  const QString adminName = checkedDetail(call.body, "name");
  const QString emailText = textOfMember(call.body, "email");
  // Only for the blank and length check; the value used afterwards is emailText.
  checkedDetail(call.body, "email");
  // The sign-up form leaves the phone optional; only its length is checked.
  const QString phone = textOfMember(call.body, "phone").trimmed();
  if (phone.size() > 190) throw ServiceError(422, kDetails);
  if (!validEmail(emailText.trimmed())) throw ServiceError(422, "Enter a valid email address.");
  const QString password = textOfMember(call.body, "password");
  if (!validPasswordLength(password)) throw ServiceError(422, kPasswordLength);
  // The slug comes from the business name; a reserved slug gets the same 409 and text as one
  // already in use.
  const QString slug = slugFromAddress(address);
  if (slug.isEmpty()) throw ServiceError(422, "Use letters or digits in the business address.");
  if (reservedSlug(slug)) throw ServiceError(409, kAddressTaken);

  const std::string email = emailText.trimmed().toLower().toStdString();
  const std::optional<Account> existing = findAccount(call.core, email);
  std::string hash;
  bool holder = false;
  // For an existing account the typed password is checked and throttled like sign-in; a mismatch
  // is counted but does not stop the sign-up, it only leaves holder false. For a new e-mail the
  // hash is made here, before the database write.
  if (existing) {
    // Adding a business to an existing account needs that account's password, which makes
    // this form one more place to guess it.
    const std::vector<std::string> attemptKeys = {
        AttemptThrottle::accountKey(email),
        AttemptThrottle::addressKey(clientAddress(call.core, call.request))};
    AttemptThrottle::check(call.core, attemptKeys);
    holder = call.core.passwords->run(
        [&] { return checkPassword(password.toStdString(), existing->passwordHash); });
    if (!holder) AttemptThrottle::failed(call.core, attemptKeys);
  } else {
    hash = call.core.passwords->run([&] {
      return hashPassword(password.toStdString(), call.core.options.passwordOpsLimit,
                          call.core.options.passwordMemLimit);
    });
  }
  Json answer;
  call.core.db.write([&](soci::session& sql) {
    std::string slugText = slug.toStdString();
    long long taken = 0;
    sql << "SELECT COUNT(*) FROM businesses WHERE slug = :slug", soci::into(taken),
        soci::use(slugText, "slug");
    // Checked inside the same write as the insert below; a taken slug ends the write with 409
    // before anything is inserted.
    if (taken > 0) throw ServiceError(409, kAddressTaken);
    std::string name = address.toStdString();
    std::string phoneText = phone.toStdString();
    std::string now = recordTime(call.core.now());
    long long businessId = 0;
    sql << "INSERT INTO businesses (slug, name, phone, created_at)"
           " VALUES (:slug, :name, :phone, :now) RETURNING id",
        soci::into(businessId), soci::use(slugText, "slug"), soci::use(name, "name"),
        soci::use(phoneText, "phone"), soci::use(now, "now");
    // accountId stays 0 only when the account exists and its password was not shown, and then no
    // member row is written.
    long long accountId = existing ? existing->id : 0;
    if (existing && !holder) {
      // Whoever typed this e-mail did not show its password: the account's holder is offered
      // the business, which they take by signing in to its address with their own password.
      offerMembership(call.core, sql, businessId, email, "administrator");
    } else if (!existing) {
      std::string adminText = adminName.toStdString();
      std::string emailCopy = email;
      sql << "INSERT INTO accounts (email, name, password_hash, created_at)"
             " VALUES (:email, :name, :hash, :now) RETURNING id",
          soci::into(accountId), soci::use(emailCopy, "email"), soci::use(adminText, "name"),
          soci::use(hash, "hash"), soci::use(now, "now");
    }
    if (!existing || holder) {
      sql << "INSERT INTO members (business_id, account_id, role)"
             " VALUES (:b, :a, 'administrator')",
          soci::use(businessId, "b"), soci::use(accountId, "a");
    }
    long long version = bumpCounter(sql, businessId);
    // Each setting is stored as its JSON text with the bumped counter as version: 10 is stored as
    // 10, the company name as a quoted string. The e-mail keeps the case it was typed in.
    const Json settings = {{"company_name", name},
                           {"email", emailText.trimmed().toStdString()},
                           {"phone", phoneText},
                           {"currency", "GHS"},
                           {"low_stock_percent", 10}};
    for (const auto& [key, value] : settings.items()) {
      std::string keyText = key;
      std::string valueText = value.dump();
      sql << "INSERT INTO settings (business_id, name, value, version)"
             " VALUES (:b, :name, :value, :version)",
          soci::use(businessId, "b"), soci::use(keyText, "name"), soci::use(valueText, "value"),
          soci::use(version, "version");
    }
    // The same answer whether the e-mail was new, already had an account, or had one whose
    // password was not given: no session, so that the answer tells nothing about the e-mail.
    // The client signs in to the new address next.
    answer["slug"] = slugText;
    answer["message"] =
        "Your business " + name + " is ready. Sign in with your email and password.";
    // The business's address is the request's origin followed by its slug.
    answer["url"] = call.origin() + "/" + slugText;
  });
  // 201 in all three cases, with the same body.
  call.status = 201;
  return answer;
}

// Each value is the JSON text that sign-up or PUT /settings stored, parsed back; rows come in
// version, then name order.
Json readSettings(soci::session& sql, long long businessId) {
  Json settings = Json::object();
  std::string name, value;
  soci::statement st = (sql.prepare << "SELECT name, value FROM settings WHERE business_id = :b"
                                       " ORDER BY version, name",
                        soci::into(name), soci::into(value), soci::use(businessId, "b"));
  st.execute();
  while (st.fetch()) settings[name] = Json::parse(value);
  return settings;
}

// Lists every member of the caller's business with their role, in account id order.
Json users(Call& call) {
  Json list = Json::array();
  call.core.db.read([&](soci::session& sql) {
    long long id = 0;
    std::string name, email, role;
    soci::statement st = (sql.prepare << "SELECT a.id, a.name, a.email, m.role FROM members m"
                                         " JOIN accounts a ON a.id = m.account_id"
                                         " WHERE m.business_id = :b ORDER BY a.id",
                          soci::into(id), soci::into(name), soci::into(email), soci::into(role),
                          soci::use(call.caller.businessId, "b"));
    st.execute();
    while (st.fetch()) {
      list.push_back(Json{{"id", id}, {"name", name}, {"email", email}, {"role", role}});
    }
  });
  return Json{{"users", list}};
}

// Checks the password length first, then the e-mail only for an @ sign, a non-blank name and one
// of the three roles; the e-mail is trimmed and lowercased like sign-in's.
Json createUser(Call& call) {
  const QString password = textOfMember(call.body, "password");
  if (!validPasswordLength(password)) throw ServiceError(422, kPasswordLength);
  const std::string email = textOfMember(call.body, "email").trimmed().toLower().toStdString();
  const QString name = textOfMember(call.body, "name");
  const std::string role = textOfMember(call.body, "role").toStdString();
  if (email.find('@') == std::string::npos || name.trimmed().isEmpty() || !validRole(role)) {
    throw ServiceError(422, kUserFields);
  }
  // An e-mail that has an account already keeps its own password. A member of this business
  // is refused like any e-mail already on the list; anyone else is offered the business, which
  // they take by signing in to its address. That answer is the one a new login gets, so
  // creating users tells nothing about the accounts of other businesses.
  auto answerExisting = [&call, &email, &role] {
    // The membership check and the offer happen in one write of their own.
    bool member = false;
    call.core.db.write([&](soci::session& sql) {
      long long count = 0;
      std::string emailCopy = email;
      sql << "SELECT COUNT(*) FROM members m JOIN accounts a ON a.id = m.account_id"
             " WHERE a.email = :email AND m.business_id = :b",
          soci::into(count), soci::use(emailCopy, "email"), soci::use(call.caller.businessId, "b");
      member = count > 0;
      if (!member) offerMembership(call.core, sql, call.caller.businessId, email, role);
    });
    if (member) throw ServiceError(422, kUserFields);
    call.status = 201;
    return Json::object();
  };
  const bool existing = findAccount(call.core, email).has_value();
  // Hashed either way, so that an existing e-mail is not answered sooner.
  std::string hash = call.core.passwords->run([&] {
    return hashPassword(password.toStdString(), call.core.options.passwordOpsLimit,
                        call.core.options.passwordMemLimit);
  });
  if (existing) return answerExisting();
  try {
    // Bumps the counter, then inserts the account and its membership in one write; any database
    // failure reaches the catch below.
    call.core.db.write([&](soci::session& sql) {
      bumpCounter(sql, call.caller.businessId);
      std::string emailCopy = email;
      std::string nameText = name.toStdString();
      std::string roleText = role;
      std::string now = recordTime(call.core.now());
      long long accountId = 0;
      sql << "INSERT INTO accounts (email, name, password_hash, created_at)"
             " VALUES (:email, :name, :hash, :now) RETURNING id",
          soci::into(accountId), soci::use(emailCopy, "email"), soci::use(nameText, "name"),
          soci::use(hash, "hash"), soci::use(now, "now");
      sql << "INSERT INTO members (business_id, account_id, role) VALUES (:b, :a, :role)",
          soci::use(call.caller.businessId, "b"), soci::use(accountId, "a"),
          soci::use(roleText, "role");
    });
  } catch (const soci::soci_error&) {
    // Another request made the account in the meantime (ten at once from one form): the
    // same answer as when it already existed, not a failure of the service.
    if (findAccount(call.core, email)) return answerExisting();
    // When the account still does not exist, the failure had another cause and goes to the caller.
    throw;
  }
  call.status = 201;
  return Json::object();
}

// Creates a link invitation for the caller's business, open seven days; it does not look at
// whether the e-mail has an account, since the invitation page decides that when the link is used.
Json invite(Call& call) {
  const std::string email = textOfMember(call.body, "email").trimmed().toLower().toStdString();
  const std::string role = textOfMember(call.body, "role").toStdString();
  if (!validEmail(QString::fromStdString(email)) || !validRole(role)) {
    throw ServiceError(422, "Enter a valid email address and role.");
  }
  const std::string token = newToken();
  std::string hash = tokenHash(token);
  std::string expires = zoneTime(call.core.now().addDays(7));
  call.core.db.write([&](soci::session& sql) {
    std::string emailCopy = email;
    std::string roleText = role;
    sql << "INSERT INTO invitations (token_hash, business_id, email, role, expires_at)"
           " VALUES (:hash, :b, :email, :role, :expires)",
        soci::use(hash, "hash"), soci::use(call.caller.businessId, "b"),
        soci::use(emailCopy, "email"), soci::use(roleText, "role"), soci::use(expires, "expires");
  });
  call.status = 201;
  // The raw token appears only in this URL; the database keeps its hash, so the link cannot be
  // produced again from the database.
  return Json{{"invitation_url", call.origin() + "/invitations/" + token},
              {"email", email},
              {"role", role},
              {"expires_at", expires}};
}

// used is true whenever used_at is set; the time itself is not kept.
struct Invitation {
  long long businessId = 0;
  std::string businessName, email, role, expires;
  bool used = false;
};

std::optional<Invitation> findInvitation(Core& core, const std::string& token) {
  Invitation invitation;
  std::string hash = tokenHash(token);
  bool found = false;
  core.db.read([&](soci::session& sql) {
    // The indicator, not the text, tells whether used_at is set.
    soci::indicator usedAt = soci::i_null;
    std::string used;
    sql << "SELECT i.business_id, b.name, i.email, i.role, i.expires_at, i.used_at"
           " FROM invitations i JOIN businesses b ON b.id = i.business_id"
           " WHERE i.token_hash = :hash",
        soci::into(invitation.businessId), soci::into(invitation.businessName),
        soci::into(invitation.email), soci::into(invitation.role), soci::into(invitation.expires),
        soci::into(used, usedAt), soci::use(hash, "hash");
    found = sql.got_data();
    invitation.used = usedAt != soci::i_null;
  });
  // Unknown, used and expired invitations all give nullopt; expiry compares the stored text with
  // zoneTime of now as strings, and equal counts as expired.
  if (!found || invitation.used || invitation.expires <= zoneTime(core.now())) return std::nullopt;
  return invitation;
}

// Escapes text with Qt's HTML escaping; page() escapes only its title, so every value callers put
// into content must pass through here first.
std::string escaped(const std::string& text) {
  return QString::fromStdString(text).toHtmlEscaped().toStdString();
}

std::string page(const std::string& title, const std::string& content) {
  return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
         escaped(title) + "</title></head><body><h1>" + escaped(title) + "</h1>" + content +
         "</body></html>\n";
}

// A problem message goes in an alert paragraph above the form; the form has no action, so it posts
// back to the invitation's own URL.
std::string invitationForm(const Invitation& invitation, const std::string& problem) {
  std::string content;
  if (!problem.empty()) content += "<p role=\"alert\">" + escaped(problem) + "</p>";
  content += "<p>You are invited to " + escaped(invitation.businessName) + " as " +
             escaped(invitation.role) + " with the email " + escaped(invitation.email) +
             ".</p><form method=\"post\"><p><label>Full name <input name=\"name\"></label></p>"
             "<p><label>Password (12 to 72 characters) <input type=\"password\" "
             "name=\"password\"></label></p><p>If you already have a Quillbase account with "
             "this email, enter its password; the name is then not needed.</p>"
             "<p><button type=\"submit\">Join</button></p></form>";
  return page("Join " + invitation.businessName, content);
}

void invitationPages(httplib::Server& server, Core& core) {
  // Tokens of 20 to 100 characters from letters, digits, underscore and hyphen; any other path
  // under /invitations/ is not handled here.
  const char* pattern = R"(/invitations/([A-Za-z0-9_-]{20,100}))";
  server.Get(pattern, [&core](const httplib::Request& request, httplib::Response& response) {
    const auto invitation = findInvitation(core, request.matches[1]);
    if (!invitation) {
      response.status = 410;
      response.set_content(page("Invitation not valid",
                                "<p>This invitation is no longer valid. Ask for a new one.</p>"),
                           kHtml);
      return;
    }
    response.set_content(invitationForm(*invitation, {}), kHtml);
  });
  core.bodyPaths.emplace_back(pattern);
  server.Post(pattern, [&core](const httplib::Request& request, httplib::Response& response,
                               const httplib::ContentReader& reader) {
    const std::string token = request.matches[1];
    // The token is checked again on POST, before any of the body is read.
    const auto invitation = findInvitation(core, token);
    if (!invitation) {
      dropUnreadBody(request, reader);
      response.status = 410;
      response.set_content(page("Invitation not valid",
                                "<p>This invitation is no longer valid. Ask for a new one.</p>"),
                           kHtml);
      return;
    }
    httplib::Params form;
    // bodyLimitsFor gives the /invitations/ prefix 8 KiB, so the form text is capped at 8,192
    // bytes; a read error is answered as an HTML page with the error's status.
    try {
      // The form holds a name and a password: a few kilobytes at most.
      httplib::detail::parse_query_text(
          readBodyText(request, reader, bodyLimitsFor("/invitations/").bytes), form);
    } catch (const ServiceError& error) {
      closeAfterAnswer();
      response.status = error.status();
      response.set_content(page("Invitation not accepted", "<p>" + escaped(error.what()) + "</p>"),
                           kHtml);
      return;
    }
    auto field = [&form](const char* key) {
      const auto found = form.find(key);
      return found == form.end() ? std::string() : found->second;
    };
    const QString name = QString::fromStdString(field("name")).trimmed();
    const std::string password = field("password");
    // The account is found by the invitation's stored e-mail, never by anything typed in the form.
    const auto existing = findAccount(core, invitation->email);
    std::string hash;
    std::string problem;
    // The same keys as sign-in's, so guesses on this page and at sign-in are counted together.
    const std::vector<std::string> attemptKeys = {
        AttemptThrottle::accountKey(invitation->email),
        AttemptThrottle::addressKey(clientAddress(core, request))};
    try {
      // An existing account must give its own password and the name is ignored; a new one needs a
      // name of 1 to 190 characters and a valid password length, and its hash is made before the
      // write.
      if (existing) {
        AttemptThrottle::check(core, attemptKeys);
        const bool matches =
            core.passwords->run([&] { return checkPassword(password, existing->passwordHash); });
        if (!matches) {
          AttemptThrottle::failed(core, attemptKeys);
          problem = "The password does not match your existing account.";
        }
      } else if (name.isEmpty() || name.size() > 190) {
        problem = "Enter your full name.";
      } else if (!validPasswordLength(QString::fromStdString(password))) {
        problem = kPasswordLength;
      } else {
        hash = core.passwords->run([&] {
          return hashPassword(password, core.options.passwordOpsLimit,
                              core.options.passwordMemLimit);
        });
      }
    } catch (const RetryLaterError& busy) {
      // A RetryLaterError from the block above answers with its status and a Retry-After header,
      // showing the form again with its message.
      response.status = busy.status();
      response.set_header("Retry-After", std::to_string(busy.retryAfter()));
      response.set_content(invitationForm(*invitation, busy.what()), kHtml);
      return;
    }
    if (!problem.empty()) {
      response.status = 422;
      response.set_content(invitationForm(*invitation, problem), kHtml);
      return;
    }
    bool claimed = false;
    core.db.write([&](soci::session& sql) {
      std::string tokenHashText = tokenHash(token);
      std::string now = zoneTime(core.now());
      long long businessId = 0;
      // Claiming the row is what makes the invitation single-use.
      sql << "UPDATE invitations SET used_at = :now WHERE token_hash = :hash AND used_at IS NULL"
             " RETURNING business_id",
          soci::into(businessId), soci::use(now, "now"), soci::use(tokenHashText, "hash");
      // No row means the invitation was used in the meantime: claimed stays false and the answer
      // is 410.
      if (!sql.got_data()) return;
      claimed = true;
      bumpCounter(sql, businessId);
      // An existing account keeps its name and password; only a new one is inserted.
      long long accountId = existing ? existing->id : 0;
      if (!existing) {
        std::string email = invitation->email;
        std::string nameText = name.toStdString();
        std::string created = recordTime(core.now());
        sql << "INSERT INTO accounts (email, name, password_hash, created_at)"
               " VALUES (:email, :name, :hash, :now) RETURNING id",
            soci::into(accountId), soci::use(email, "email"), soci::use(nameText, "name"),
            soci::use(hash, "hash"), soci::use(created, "now");
      }
      std::string role = invitation->role;
      // A current member takes the invited role instead of failing on the duplicate key.
      sql << "INSERT INTO members (business_id, account_id, role) VALUES (:b, :a, :role)"
             " ON CONFLICT (business_id, account_id) DO UPDATE SET role = excluded.role",
          soci::use(businessId, "b"), soci::use(accountId, "a"), soci::use(role, "role");
    });
    // Two submits of one link: only the first claims the row, the second gets this 410.
    if (!claimed) {
      response.status = 410;
      response.set_content(page("Invitation not valid",
                                "<p>This invitation is no longer valid. Ask for a new one.</p>"),
                           kHtml);
      return;
    }
    response.set_content(
        page("Welcome to " + invitation->businessName,
             "<p>You have joined " + escaped(invitation->businessName) + ". Sign in with " +
                 escaped(invitation->email) +
                 " in the Quillbase desktop application (Open online workspace).</p>"),
        kHtml);
  });
}

}  // namespace

// A body that is not an object, a missing key and a null value all give an empty string; anything
// else goes through textOf.
QString textOfMember(const Json& body, const char* key) {
  if (!body.is_object() || !body.contains(key) || body[key].is_null()) return {};
  return textOf(body[key]);
}

// Exposes readSettings outside this file's anonymous namespace.
Json settingsOf(soci::session& sql, long long businessId) { return readSettings(sql, businessId); }

void registerAccountRoutes(httplib::Server& server, Core& core) {
  route(server, core, "POST", "/auth/sign-in", Role::any, signIn, false);
  route(server, core, "POST", "/businesses", Role::any, signUp, false);
  route(server, core, "GET", "/auth/me", Role::any, [](Call& call) {
    return Json{{"user", userJson(call.caller, call.core.now())}};
  });
  route(server, core, "POST", "/auth/logout", Role::any, [](Call& call) {
    // Deletes only the session whose hash matches the token after the header's first seven
    // characters; the account's other sessions stay open.
    std::string hash = tokenHash(call.request.get_header_value("Authorization").substr(7));
    call.core.db.write([&](soci::session& sql) {
      sql << "DELETE FROM sessions WHERE token_hash = :hash", soci::use(hash, "hash");
    });
    return Json::object();
  });
  route(server, core, "GET", "/users", Role::admin, users);
  route(server, core, "POST", "/users", Role::admin, createUser);
  route(server, core, "POST", "/invitations", Role::admin, invite);
  route(server, core, "GET", "/settings", Role::any, [](Call& call) {
    Json settings;
    call.core.db.read(
        [&](soci::session& sql) { settings = readSettings(sql, call.caller.businessId); });
    return Json{{"settings", settings}};
  });
  // All keys of one PUT share one new counter value as version; given keys are inserted or
  // overwritten, the rest are kept, and the whole set is read back in the same write. Keys are not
  // checked against any list.
  route(server, core, "PUT", "/settings", Role::admin, [](Call& call) {
    Json settings;
    call.core.db.write([&](soci::session& sql) {
      long long version = bumpCounter(sql, call.caller.businessId);
      for (const auto& [key, value] : call.body.items()) {
        std::string keyText = key;
        std::string valueText = value.dump();
        sql << "INSERT INTO settings (business_id, name, value, version)"
               " VALUES (:b, :name, :value, :version) ON CONFLICT (business_id, name)"
               " DO UPDATE SET value = excluded.value, version = excluded.version",
            soci::use(call.caller.businessId, "b"), soci::use(keyText, "name"),
            soci::use(valueText, "value"), soci::use(version, "version");
      }
      settings = readSettings(sql, call.caller.businessId);
    });
    return Json{{"settings", settings}};
  });
  // Push notifications are not sent from this service; the tokens are kept for later.
  route(server, core, "POST", "/devices/register", Role::any, [](Call& call) {
    std::string token = textOfMember(call.body, "token").toStdString();
    if (token.empty()) throw ServiceError(422, "A device token is required.");
    call.core.db.write([&](soci::session& sql) {
      // An empty token was refused above. A known token moves to the caller's business only when
      // the caller's account registered it; otherwise the statement changes nothing and the answer
      // is still an empty object.
      sql << "INSERT INTO devices (token, business_id, account_id) VALUES (:t, :b, :a)"
             " ON CONFLICT (token) DO UPDATE SET business_id = excluded.business_id"
             // Only the account that registered a device may move it to another of its
             // businesses; anyone else would take its notifications.
             " WHERE devices.account_id = excluded.account_id",
          soci::use(token, "t"), soci::use(call.caller.businessId, "b"),
          soci::use(call.caller.accountId, "a");
    });
    return Json::object();
  });
  route(server, core, "POST", "/devices/unregister", Role::any, [](Call& call) {
    std::string token = textOfMember(call.body, "token").toStdString();
    // Deletes the token only when the caller's account registered it; an unknown or foreign token
    // still gets an empty answer.
    call.core.db.write([&](soci::session& sql) {
      sql << "DELETE FROM devices WHERE token = :t AND account_id = :a", soci::use(token, "t"),
          soci::use(call.caller.accountId, "a");
    });
    return Json::object();
  });
  // These pages answer HTML and read a form body, so they are set straight on the server rather
  // than through route.
  invitationPages(server, core);
}

}  // namespace qb::service
