#include "service/service_internal.h"

namespace qb::service {

void registerSalesRoutes(httplib::Server&, Core&) {}

}  // namespace qb::service
