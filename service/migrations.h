#pragma once

#include <soci/soci.h>

#include <string>

namespace qb::service {

// Brings the schema up to date inside the caller's write transaction and returns the
// database's epoch. The tables are the same on both backends; only identity columns differ.
std::string migrate(soci::session& sql, bool postgresql);

}  // namespace qb::service
