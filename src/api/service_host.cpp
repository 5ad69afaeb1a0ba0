#include "api/service_host.h"

namespace qb {

QString serviceHost() { return QStringLiteral(QB_SERVICE_HOST); }

QString defaultBaseUrl() { return serviceHost() + QStringLiteral("/api"); }

}  // namespace qb
