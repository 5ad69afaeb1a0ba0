// Reading jobs: photos and PDF documents uploaded for reading, kept under the client's
// request id so that a repeated upload finds the same job instead of reading it twice.
#include <QRegularExpression>

#include "models/coercion.h"
#include "service/reading/reading_jobs.h"
#include "service/service_internal.h"

namespace qb::service {

using detail::member;
using detail::textForm;

namespace {

// Request ids are operation ids (hexadecimal); anything URL-safe of a sensible length is kept.
bool validRequestId(const QString& id) {
  // Letters, digits, underscore and hyphen, 1 to 64 characters across the whole id; static, so the
  // pattern is compiled only once.
  static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
  return shape.match(id).hasMatch();
}

// The extension is the text after the last dot, compared without case; a name with no dot fails
// even if it reads "pdf", because section would return the whole name.
bool readableExtension(const QString& fileName) {
  const QString extension = fileName.section(QLatin1Char('.'), -1).toLower();
  return fileName.contains(QLatin1Char('.')) &&
         (extension == QLatin1String("pdf") || extension == QLatin1String("png") ||
          extension == QLatin1String("jpg") || extension == QLatin1String("jpeg") ||
          extension == QLatin1String("webp"));
}

}  // namespace

void registerImportJobRoutes(httplib::Server& server, Core& core, reading::ReadingJobs& jobs) {
  route(server, core, "POST", "/imports/jobs", Role::manage, [&jobs](Call& call) {
    reading::JobUpload upload;
    upload.requestId = textForm(member(call.body, "request_id")).trimmed();
    if (!validRequestId(upload.requestId)) {
      throw ServiceError(422, "The reading request has no id.");
    }
    if (member(call.body, "consent") != Json(true)) {
      throw ServiceError(422, "Approve reading this file before it is sent.");
    }
    upload.fileName = textForm(member(call.body, "filename")).trimmed();
    if (!readableExtension(upload.fileName)) {
      throw ServiceError(422, "Choose a JPG, PNG or WebP image or a PDF document.");
    }
    // Any kind other than "prices" or "auto", including a missing one, becomes "stock".
    upload.documentKind = textForm(member(call.body, "document_kind"));
    if (upload.documentKind != QLatin1String("prices") &&
        upload.documentKind != QLatin1String("auto")) {
      upload.documentKind = QStringLiteral("stock");
    }
    // Decoding stops at any invalid base64 character, so malformed content and an empty file both
    // give the unreadable-file error; the size limit is checked on the decoded bytes, not the
    // text.
    const auto decoded = QByteArray::fromBase64Encoding(
        textForm(member(call.body, "content")).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
      throw ServiceError(422, reading::kUnreadableFile);
    }
    if (decoded.decoded.size() > reading::ReadLimits{}.maxBytes) {
      throw ServiceError(422, "Choose a file smaller than 5 MB.");
    }
    upload.content = decoded.decoded;
    return jobs.submit(call.caller.businessId, upload);
  });
  route(server, core, "GET", R"(/imports/jobs/([^/]+))", Role::manage, [&jobs](Call& call) {
    // The path key must pass the same shape check as an upload id, a malformed one answering 404,
    // and the lookup is scoped to the caller's business.
    const QString key = QString::fromStdString(call.request.matches[1]);
    if (!validRequestId(key)) throw ServiceError(404, "No such reading job.");
    return jobs.status(call.caller.businessId, key);
  });
}

}  // namespace qb::service
