#pragma once

#include <QString>
#include <optional>

namespace qb {

// The online service's host: the environment variable QUILLBASE_SERVICE_HOST when it holds an
// acceptable address (so a shop can run its own service), else the deployment setting (CMake
// cache variable QB_SERVICE_HOST). The API lives under "/api"; sign-up addresses and the
// update manifest use the host too.
QString serviceHost();

// serviceHost() + "/api": the base URL of a client built without one.
QString defaultBaseUrl();

// The host `text` names, as scheme://host[:port] without a trailing slash, when it is an
// HTTPS address or a plain HTTP address of this computer (127.0.0.0/8, ::1, localhost):
// session tokens never travel unencrypted over a network. None for anything else, including
// an address with a path, query, or user information.
std::optional<QString> acceptedServiceHost(const QString& text);

}  // namespace qb
