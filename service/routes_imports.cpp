// Product lists: the preview of an uploaded spreadsheet and the commit of reviewed rows.
#include "models/coercion.h"
#include "service/service_internal.h"

namespace qb::service {

void registerImportRoutes(httplib::Server& server, Core& core) {
  for (const char* path : {"/imports/preview", "/imports/commit"}) {
    route(server, core, "POST", path, Role::manage, [](Call&) -> Json {
      throw ServiceError(501, "Importing product lists is not available on this service yet.");
    });
  }
}

}  // namespace qb::service
