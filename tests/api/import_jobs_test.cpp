// Reading jobs at the service: creation with recovery, polling, progress texts and the
// messages that end a reading.
#include <gtest/gtest.h>

#include "api/errors.h"
#include "api_test_support.h"
#include "support/await.h"

namespace qb::test {
namespace {

// The id that photo() sends as request_id; kJobPath ends in the same 32 characters, so every
// lookup and poll in these tests goes to the job this id names.
const QString kRequestId = QStringLiteral("0123456789abcdef0123456789abcdef");
const QByteArray kJobPath = "/api/imports/jobs/0123456789abcdef0123456789abcdef";
// Expected progress texts, compared in order against what the request's progress callback
// collected.
const QString kChecking = QStringLiteral("Connection interrupted. Checking your saved upload…");
const QString kReconnecting =
    QStringLiteral("Connection interrupted. Reconnecting to your upload…");
const QString kQueued = QStringLiteral("Your file is uploaded. Preparing to read it…");
const QString kProcessing =
    QStringLiteral("Reading your image or document… Larger lists can take a few minutes.");

// A 200 answer that holds only a status: job("queued") gives {"status":"queued"}. It has no result
// member, so it never ends a reading on its own.
LoopbackReply job(const char* status) {
  return LoopbackReply::json(200, QByteArray(R"({"status":")") + status + "\"}");
}

// A finished job: previewImport returns the object under "result", so tests read result["message"]
// as "1 row" and result["rows"][0]["name"] as "Hinge".
LoopbackReply complete() {
  return LoopbackReply::json(
      200, R"({"status":"complete","result":{"rows":[{"name":"Hinge"}],"message":"1 row"}})");
}

// Each test gets a fresh server and a client with loopbackClient's limits; progress gathers every
// text the client reports, and wanted is what stillWanted answers, so a test can flip it
// mid-reading.
class ImportJobsTest : public ::testing::Test {
 protected:
  LoopbackServer server;
  std::unique_ptr<TestApiClient> client =
      loopbackClient(server, std::make_shared<InMemorySecureStorage>());
  QStringList progress;
  bool wanted = true;

  // A PNG-named request with consent. The four bytes are sent base64-encoded as "iVBORw==", as the
  // expected bodies show. The file name decides the route: the spreadsheet test below changes it
  // to .xlsx and gets the one-request preview.
  ImportPreviewRequest photo(QString requestId = kRequestId) {
    ImportPreviewRequest request;
    request.fileName = QStringLiteral("photo-cropped.png");
    request.bytes = QByteArray("\x89PNG", 4);
    request.consent = true;
    request.documentKind = QStringLiteral("stock");
    request.progress = [this](QString text) { progress.append(text); };
    request.requestId = std::move(requestId);
    request.stillWanted = [this] { return wanted; };
    return request;
  }

  // Returns the ApiException the reading ends with. On success it records a test failure and
  // returns status -1, so the caller's checks on message and status also fail instead of reading
  // garbage.
  ApiException failure(ImportPreviewRequest request) {
    try {
      await(client->previewImport(std::move(request)));
    } catch (const ApiException& error) {
      return error;
    }
    ADD_FAILURE() << "no ApiException";
    return ApiException({}, -1);
  }

  // A 503 with an empty body, which the client retries as a read; the poll test below counts three
  // of them per failed poll.
  static LoopbackReply unavailable() { return LoopbackReply::json(503, "{}"); }
};

// A spreadsheet without consent goes to /api/imports/preview as a single POST, and its body
// carries no request_id.
TEST_F(ImportJobsTest, SpreadsheetsAreReadInOneRequest) {
  server.script("POST", "/api/imports/preview",
                {LoopbackReply::json(200, R"({"rows":[],"message":"Nothing"})")});
  auto request = photo();
  request.consent = false;
  request.fileName = QStringLiteral("list.xlsx");
  EXPECT_EQ(await(client->previewImport(request))["message"], "Nothing");
  EXPECT_EQ(server.requests().at(0).body,
            QByteArray(R"({"filename":"list.xlsx","content":"iVBORw==","consent":false,)"
                       R"("document_kind":"stock"})"));
}

// The status "processing" arrives three times (creation answer and two polls), yet kProcessing is
// reported once; the third poll's complete answer ends the loop after 3 GETs.
TEST_F(ImportJobsTest, AJobIsPolledUntilCompleteAndProgressIsReportedOnce) {
  server.script("POST", "/api/imports/jobs", {job("processing")});
  server.script("GET", kJobPath, {job("processing"), job("processing"), complete()});
  const auto result = await(client->previewImport(photo()));
  EXPECT_EQ(result["message"], "1 row");
  EXPECT_EQ(progress, QStringList{kProcessing});
  EXPECT_EQ(server.requests("GET", kJobPath).size(), 3);
  EXPECT_EQ(server.requests().at(0).body,
            QByteArray(R"({"filename":"photo-cropped.png","content":"iVBORw==","consent":true,)"
                       R"("document_kind":"stock","request_id":")") +
                kRequestId.toUtf8() + "\"}");
}

// The creation answer is held 10s against a 150ms limit, so the client looks the job up by its
// request id instead of uploading again: one POST, and kChecking comes before kProcessing.
TEST_F(ImportJobsTest, ATimedOutUploadIsRecoveredWithoutASecondUpload) {
  client->longTimeout = 150ms;
  LoopbackReply stored = job("queued");
  stored.delay = 10s;  // the service keeps the job but the answer never arrives in time
  server.script("POST", "/api/imports/jobs", {stored});
  server.script("GET", kJobPath, {job("processing"), complete()});
  const auto result = await(client->previewImport(photo()));
  EXPECT_EQ(result["rows"][0]["name"], "Hinge");
  EXPECT_EQ(server.requests("POST", "/api/imports/jobs").size(), 1);
  EXPECT_EQ(progress, (QStringList{kChecking, kProcessing}));
}

// The single scripted 503 and 404 serve every attempt: three creations each followed by a lookup
// that finds no job, then the reading ends with status 0.
TEST_F(ImportJobsTest, ThreeFailedCreationsEndTheReading) {
  server.script("POST", "/api/imports/jobs", {unavailable()});
  server.script("GET", kJobPath, {LoopbackReply::json(404, R"({"error":"No such job."})")});
  const auto error = failure(photo());
  EXPECT_EQ(error.message(), QStringLiteral("Could not reconnect. Retry reading to recover this "
                                            "file. Nothing was imported."));
  EXPECT_EQ(error.status(), 0);
  EXPECT_EQ(server.requests("POST", "/api/imports/jobs").size(), 3);
  EXPECT_EQ(server.requests("GET", kJobPath).size(), 3);
}

// A 413 on creation passes through with the server's message and status and no lookup. The second
// part adds one POST to the first part's one (requests are not cleared), and the lookup's 403 is
// what the caller sees.
TEST_F(ImportJobsTest, RefusedCreationsAndLookupsPassToTheCaller) {
  server.script("POST", "/api/imports/jobs",
                {LoopbackReply::json(413, R"({"error":"File too large."})")});
  auto error = failure(photo());
  EXPECT_EQ(error.message(), QStringLiteral("File too large."));
  EXPECT_EQ(error.status(), 413);
  EXPECT_TRUE(server.requests("GET", kJobPath).isEmpty());

  server.script("POST", "/api/imports/jobs", {unavailable()});
  server.script("GET", kJobPath, {LoopbackReply::json(403, R"({"error":"Not allowed."})")});
  error = failure(photo());
  EXPECT_EQ(error.status(), 403);
  EXPECT_EQ(server.requests("POST", "/api/imports/jobs").size(), 2);
}

// Worked count: 6 answers make two failed polls, then one good poll, then 9 make three more failed
// polls, 6+1+9 = 16 GETs. A single counter running on past the good poll would end after 10; the
// 16 show the good poll resets it.
TEST_F(ImportJobsTest, TwoFailedPollsAreToleratedAndThreeEndTheReading) {
  server.script("POST", "/api/imports/jobs", {job("queued")});
  // Each failed poll is a read that gives up after three 503 answers.
  std::deque<LoopbackReply> polls;
  for (int i = 0; i < 6; ++i) polls.push_back(unavailable());
  polls.push_back(job("processing"));
  for (int i = 0; i < 9; ++i) polls.push_back(unavailable());
  server.script("GET", kJobPath, polls);

  const auto error = failure(photo());
  EXPECT_EQ(error.message(), QStringLiteral("Could not reconnect. Retry reading to check your "
                                            "saved progress. Nothing was imported."));
  EXPECT_EQ(error.status(), 0);
  EXPECT_EQ(progress, (QStringList{kQueued, kReconnecting, kProcessing, kReconnecting}));
  EXPECT_EQ(server.requests("GET", kJobPath).size(), 16);
}

// A failed job gives status 422 with the server's error or a generic text; a status the client
// does not know ends with status 0.
TEST_F(ImportJobsTest, EndingsOfAJob) {
  struct Case {
    QByteArray answer;
    QString message;
    int status;
  };
  const std::vector<Case> cases{
      {R"({"status":"failed"})", QStringLiteral("Could not finish reading this file."), 422},
      {R"({"status":"failed","error":"The photo is blurred."})",
       QStringLiteral("The photo is blurred."), 422},
      {R"({"status":"paused"})",
       QStringLiteral("The server returned an unknown upload status. Retry this file."), 0},
  };
  for (const auto& entry : cases) {
    server.script("POST", "/api/imports/jobs", {job("queued")});
    server.script("GET", kJobPath, {LoopbackReply::json(200, entry.answer)});
    const auto error = failure(photo());
    EXPECT_EQ(error.message(), entry.message);
    EXPECT_EQ(error.status(), entry.status);
  }
}

// With a 100ms deadline and 5ms polls, endless "processing" answers end the reading with status 0
// after the one kProcessing.
TEST_F(ImportJobsTest, AReadingPastItsDeadlineEnds) {
  client->readingDeadline = 100ms;
  server.script("POST", "/api/imports/jobs", {job("processing")});
  server.script("GET", kJobPath, {job("processing")});
  const auto error = failure(photo());
  EXPECT_EQ(error.message(), QStringLiteral("Reading is taking longer than expected. Retry this "
                                            "file to check its saved progress."));
  EXPECT_EQ(error.status(), 0);
  EXPECT_EQ(progress, QStringList{kProcessing});
}

// The progress callback clears wanted right after the creation answer, so stillWanted is checked
// before any poll and no GET is sent.
TEST_F(ImportJobsTest, LeavingTheScreenOrClosingTheClientStopsPolling) {
  server.script("POST", "/api/imports/jobs", {job("processing")});
  server.script("GET", kJobPath, {job("processing")});
  auto request = photo();
  request.progress = [this](QString text) {
    progress.append(text);
    wanted = false;
  };
  auto error = failure(request);
  EXPECT_EQ(error.message(), QStringLiteral("Reading continues on the server."));
  EXPECT_EQ(error.status(), 0);
  EXPECT_TRUE(server.requests("GET", kJobPath).isEmpty());

  wanted = true;
  // A closed client refuses before sending anything: the server records not even the creation
  // POST.
  client->close();
  server.clearRequests();
  error = failure(photo());
  EXPECT_EQ(error.message(), QStringLiteral("Reading continues on the server."));
  EXPECT_TRUE(server.requests().isEmpty());
}

// Creation fails, so the client looks the job up; "a b/c?" must become the single segment
// a%20b%2Fc%3F for the scripted lookup to match.
TEST_F(ImportJobsTest, TheRequestIdIsPercentEncodedInTheJobPath) {
  server.script("POST", "/api/imports/jobs", {unavailable()});
  server.script("GET", "/api/imports/jobs/a%20b%2Fc%3F", {complete()});
  EXPECT_EQ(await(client->previewImport(photo(QStringLiteral("a b/c?"))))["message"], "1 row");
}

// The commit body always ends with duplicate_review_supported set to true after the caller's
// import id and rows.
TEST_F(ImportJobsTest, CommitSendsTheImportIdAndRows) {
  server.script("POST", "/api/imports/commit", {LoopbackReply::json(200, R"({"imported":2})")});
  const Json rows = Json::parse(R"([{"name":"Hinge","include":true}])");
  EXPECT_EQ(await(client->commitImport(QStringLiteral("imp-1"), rows))["imported"], 2);
  EXPECT_EQ(server.requests().at(0).body,
            QByteArray(R"({"import_id":"imp-1","rows":[{"name":"Hinge","include":true}],)"
                       R"("duplicate_review_supported":true})"));
}

}  // namespace
}  // namespace qb::test
