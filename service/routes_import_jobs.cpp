// Reading jobs: photos and PDF documents uploaded for reading, kept under the client's
// request id so that a repeated upload finds the same job.
#include "models/coercion.h"
#include "service/service_internal.h"

namespace qb::service {

using detail::member;
using detail::textForm;

void registerImportJobRoutes(httplib::Server& server, Core& core) {
  // Reading photos and PDF documents needs readers this service does not have yet; a job is
  // answered at once as failed, so the import screen shows why.
  const char* const kNoReader =
      "Reading photos and PDF documents is not available on this service yet.";
  route(server, core, "POST", "/imports/jobs", Role::manage, [kNoReader](Call& call) {
    const QString requestId = textForm(member(call.body, "request_id"));
    if (!detail::present(member(call.body, "request_id")) || requestId.size() > 64) {
      throw ServiceError(422, "The reading request has no id.");
    }
    Json job = {
        {"request_id", requestId.toStdString()}, {"status", "failed"}, {"error", kNoReader}};
    call.core.db.write([&](soci::session& sql) {
      Json payload = {{"request_id", requestId.toStdString()}};
      exactlyOnce(sql, call.caller.businessId, "reading-job", requestId.toStdString(), payload,
                  call.core.now(), [&] { return job; });
    });
    return job;
  });
  route(server, core, "GET", R"(/imports/jobs/([^/]+))", Role::manage, [](Call& call) {
    std::string key = call.request.matches[1];
    std::string answer;
    call.core.db.read([&](soci::session& sql) {
      sql << "SELECT answer FROM operations WHERE business_id = :b AND kind = 'reading-job'"
             " AND op_key = :key",
          soci::into(answer), soci::use(call.caller.businessId, "b"), soci::use(key, "key");
    });
    if (answer.empty()) throw ServiceError(404, "No such reading job.");
    return Json::parse(answer);
  });
}

}  // namespace qb::service
