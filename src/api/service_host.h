#pragma once

#include <QString>

namespace qb {

// The online service's host, a deployment setting (CMake cache variable QB_SERVICE_HOST).
// The API lives under "/api"; sign-up addresses and the update manifest use the host too.
QString serviceHost();

// serviceHost() + "/api": the base URL of a client built without one.
QString defaultBaseUrl();

}  // namespace qb
