#pragma once

#include <string>
#include <vector>

namespace qb::service {

struct Core;

// Failed password attempts per account and per client address, kept in the database so that
// every service process over it counts the same attempts. A few failures are free; after
// that each one shuts the key for twice as long as the one before (30 seconds up to 15
// minutes), during which even the right password is refused with 429 and Retry-After.
// Fifteen minutes without a failure forget the count.
class AttemptThrottle {
 public:
  static std::string accountKey(const std::string& email) { return "account:" + email; }
  static std::string addressKey(const std::string& address) { return "address:" + address; }

  // Throws RetryLaterError(429) while any of `keys` is shut.
  static void check(Core& core, const std::vector<std::string>& keys);
  // Counts a failure for each of `keys`.
  static void failed(Core& core, const std::vector<std::string>& keys);
  // A right password clears the account's count (not the address's: one address may try
  // many accounts).
  static void succeeded(Core& core, const std::string& key);
};

}  // namespace qb::service
