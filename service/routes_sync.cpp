#include "service/service_internal.h"

namespace qb::service {

void registerSyncRoutes(httplib::Server&, Core&) {}

}  // namespace qb::service
