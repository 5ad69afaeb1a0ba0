/*
 * Keeps the attempt throttle in the attempts table. check reads each key's blocked_until and
 * throws with the longest remaining wait. failed upserts the failure count and sets a block once
 * the free failures are used up. succeeded deletes a key's row. Times are stored and compared as
 * zoneTime strings.
 */
#include "service/attempt_throttle.h"

#include <algorithm>

#include "service/service_internal.h"

namespace qb::service {

namespace {

constexpr int kFreeAccountFailures = 5;
// Many tills of one shop may share an address behind its router.
constexpr int kFreeAddressFailures = 20;
constexpr long long kFirstBlockSeconds = 30;
constexpr long long kLongestBlockSeconds = 15 * 60;
constexpr long long kForgetSeconds = 15 * 60;

int freeFailures(const std::string& key) {
  // Keys with the "address:" prefix get 20 free failures; all others get 5.
  return key.rfind("address:", 0) == 0 ? kFreeAddressFailures : kFreeAccountFailures;
}

std::string waitText(long long seconds) {
  if (seconds <= 60) return "a minute";
  // Rounds up to whole minutes: 61 seconds reads "2 minutes", and 60 or fewer read "a minute".
  const long long minutes = (seconds + 59) / 60;
  return std::to_string(minutes) + " minutes";
}

}  // namespace

void AttemptThrottle::check(Core& core, const std::vector<std::string>& keys) {
  const QDateTime now = core.now();
  const std::string nowText = zoneTime(now);
  std::string latest;
  core.db.read([&](soci::session& sql) {
    for (const std::string& key : keys) {
      std::string until;
      std::string keyText = key;
      sql << "SELECT blocked_until FROM attempts WHERE attempt_key = :key", soci::into(until),
          soci::use(keyText, "key");
      // Only blocks still in the future count; the empty blocked_until written on insert never
      // compares greater. The latest block across all keys is kept, so the caller waits until
      // every key has opened.
      if (sql.got_data() && until > nowText) latest = std::max(latest, until);
    }
  });
  if (latest.empty()) return;
  const QDateTime until = QDateTime::fromString(QString::fromStdString(latest), Qt::ISODateWithMs);
  // At least 1, so Retry-After is never 0.
  const long long seconds = std::max<long long>(1, now.secsTo(until));
  throw RetryLaterError(429, "Too many attempts. Try again in " + waitText(seconds) + ".",
                        static_cast<int>(seconds));
}

void AttemptThrottle::failed(Core& core, const std::vector<std::string>& keys) {
  const QDateTime now = core.now();
  std::string nowText = zoneTime(now);
  std::string forgetBefore = zoneTime(now.addSecs(-kForgetSeconds));
  core.db.write([&](soci::session& sql) {
    for (const std::string& key : keys) {
      std::string keyText = key;
      long long failures = 0;
      // One statement, so that two processes counting at once both count.
      sql << "INSERT INTO attempts (attempt_key, failures, last_at, blocked_until)"
             " VALUES (:key, 1, :now, '') ON CONFLICT (attempt_key) DO UPDATE SET"
             " failures = CASE WHEN attempts.last_at < :forget THEN 1"
             " ELSE attempts.failures + 1 END, last_at = excluded.last_at RETURNING failures",
          soci::into(failures), soci::use(keyText, "key"), soci::use(nowText, "now"),
          soci::use(forgetBefore, "forget");
      const long long over = failures - freeFailures(key);
      if (over <= 0) continue;
      long long seconds = kFirstBlockSeconds;
      // The block doubles for each failure past the first over the limit. For an account key: 6
      // failures give 30 s, 7 give 60 s, and 11 would give 960 s, capped to 900.
      for (long long i = 1; i < over && seconds < kLongestBlockSeconds; ++i) seconds *= 2;
      std::string until = zoneTime(now.addSecs(std::min(seconds, kLongestBlockSeconds)));
      sql << "UPDATE attempts SET blocked_until = :until WHERE attempt_key = :key",
          soci::use(until, "until"), soci::use(keyText, "key");
    }
  });
}

void AttemptThrottle::succeeded(Core& core, const std::string& key) {
  core.db.write([&](soci::session& sql) {
    std::string keyText = key;
    // Deleting the row clears both the count and any block.
    sql << "DELETE FROM attempts WHERE attempt_key = :key", soci::use(keyText, "key");
  });
}

}  // namespace qb::service
