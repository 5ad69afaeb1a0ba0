// Photos and PDF documents read by the service: the printed fixtures through the real
// service and the client's job protocol, the job's life (repeat, expiry, restart) and
// hostile uploads.
#include <httplib.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTcpServer>
#include <cstdio>
#include <vector>

#include "fixtures/stock_list_fixtures.h"
#include "offline/offline_workspace.h"
#include "service/database.h"
#include "service_fixture.h"

namespace qb::test {
namespace {

// Field accuracy the printed fixtures must reach.
constexpr double kAccuracyFloor = 0.90;

// Builds a stock-list upload with consent already given, so tests reach the reading itself.
// stillWanted always answers true, so the client keeps polling until the job ends. When progress
// is given, each message the client reports is appended to it in order.
ImportPreviewRequest upload(const char* fileName, QByteArray bytes, QString requestId,
                            std::vector<QString>* progress = nullptr) {
  ImportPreviewRequest request;
  request.fileName = QString::fromUtf8(fileName);
  request.bytes = std::move(bytes);
  request.consent = true;
  request.documentKind = QStringLiteral("stock");
  request.requestId = std::move(requestId);
  if (progress) request.progress = [progress](QString text) { progress->push_back(text); };
  request.stillWanted = [] { return true; };
  return request;
}

// Reads the stored attempt count of one job by request id, through the database's read callback.
// The value stays at its starting -1 only if nothing is fetched, and no expectation of 1 or 2 can
// mistake that for a real count.
long long attemptsOf(service::Database& database, const QString& requestId) {
  long long attempts = -1;
  const std::string key = requestId.toStdString();
  database.read([&](soci::session& sql) {
    sql << "SELECT attempts FROM reading_jobs WHERE request_id = :r", soci::into(attempts),
        soci::use(key, "r");
  });
  return attempts;
}

// Encodes the image as PNG into memory, for uploads built from images drawn by the test.
QByteArray png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class ReadingJobsTest : public ServiceTest {
 protected:
  // Each call signs up a new business with its own admin. Polling every 100 ms keeps the wait for
  // a job's result short.
  std::unique_ptr<ApiClient> readerClient() {
    auto client = adminOfNewBusiness();
    client->pollInterval = std::chrono::milliseconds(100);
    return client;
  }
};

// A separate suite so that the slow accuracy check can be instantiated on SQLite alone, below,
// while ReadingJobsTest runs on every backend.
class ReadingAccuracyTest : public ReadingJobsTest {};

TEST_P(ReadingAccuracyTest, PrintedListsComeBackAsRowsWithTheirFields) {
  auto client = readerClient();
  struct Fixture {
    const char* fileName;
    QByteArray bytes;
  };
  const Fixture fixtures[] = {
      {"stock-list.pdf", stockListPdf()},
      {"scanned-stock-list.pdf", scannedStockListPdf()},
      {"photo.png", stockListPhotoPng()},
      {"photo-cropped.png", croppedStockListPhotoPng()},
  };
  // Each fixture gets its own request id, so every file is a new job and is really read. The share
  // of correct fields must reach kAccuracyFloor: 45 right of 50 is 0.90 and passes, while 44 of 50
  // is 0.88 and fails.
  for (const Fixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.fileName);
    std::vector<QString> progress;
    const Json result = await(
        client->previewImport(upload(fixture.fileName, fixture.bytes, operationId(), &progress)));
    const FieldScore score = scoreRows(result["rows"]);
    // The score is printed whether or not the check below passes.
    std::printf("[ reading  ] %s: %d of %d printed fields right (%.1f %%)\n", fixture.fileName,
                score.right, score.total, 100.0 * score.share());
    EXPECT_GE(score.share(), kAccuracyFloor) << score.wrong.toStdString();
    EXPECT_EQ(result["message"],
              "Select products to add. Existing products are unselected to prevent duplicates.");
    for (const Json& row : result["rows"]) {
      // With an empty catalogue no row matches an existing product, so each row is offered for
      // creation.
      EXPECT_EQ(row["action"], "create");
      EXPECT_EQ(row["stock_capacity"], "100");
    }
    // The first progress message must be the upload notice, before any reading message.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), "Your file is uploaded. Preparing to read it…");
  }
}

TEST_P(ReadingJobsTest, ARepeatedUploadFindsTheSameJobAndAnotherFileUnderItsIdIsRefused) {
  auto client = readerClient();
  const QString requestId = operationId();
  const QByteArray pdf = stockListPdf();
  const Json first = await(client->previewImport(upload("stock-list.pdf", pdf, requestId)));
  ASSERT_EQ(first["rows"].size(), printedStockList().size());
  // "Retry reading" after a lost answer posts the same upload again: the stored result comes
  // back and the file is not read a second time.
  const Json again = await(client->previewImport(upload("stock-list.pdf", pdf, requestId)));
  EXPECT_EQ(again, first);
  // One attempt: the repeated call got the stored result without a new read.
  EXPECT_EQ(attemptsOf(service->database(), requestId), 1);

  // The same id with different bytes is refused with 422; the service neither reads the new file
  // nor returns the old result.
  EXPECT_EQ(outcomeOf(client->previewImport(upload("other.pdf", scannedStockListPdf(), requestId))),
            (Outcome{"This operation was already recorded with different contents.", 422}));
  // Another business's job under the same id is its own.
  auto other = newClient();
  signUp(*other, "Other Shop", "ama@other.example");
  other->pollInterval = std::chrono::milliseconds(100);
  // A new business reusing the id gets its own job. Its rows equal the first result because the
  // file is the same.
  EXPECT_EQ(await(other->previewImport(upload("stock-list.pdf", pdf, requestId))), first);
}

TEST_P(ReadingJobsTest, RowsReadAreCheckedAgainstTheCatalogue) {
  auto client = readerClient();
  // With this product already in the catalogue, the first printed row is expected to match it by
  // name.
  addProduct(*client, "Sugar 1kg", 12.5, 10);
  const Json rows =
      await(client->previewImport(upload("stock-list.pdf", stockListPdf(), operationId())))["rows"];
  ASSERT_EQ(rows.size(), printedStockList().size());
  EXPECT_EQ(rows[0]["name"], "Sugar 1kg");
  // A matching row is set to skip, lists its one match and carries a note that it is already in
  // inventory. The next row has no match and no duplicate_matches key at all.
  EXPECT_EQ(rows[0]["action"], "skip");
  EXPECT_EQ(rows[0]["duplicate_matches"].size(), 1u);
  EXPECT_NE(rows[0].value("review_note", "").find("Already in inventory"), std::string::npos);
  EXPECT_EQ(rows[1]["action"], "create");
  EXPECT_FALSE(rows[1].contains("duplicate_matches"));
}

TEST_P(ReadingJobsTest, AResultIsKeptForADayThenTheJobAnswers410) {
  auto client = readerClient();
  const QString requestId = operationId();
  const QByteArray pdf = stockListPdf();
  await(client->previewImport(upload("stock-list.pdf", pdf, requestId)));
  // 23 hours after the reading, the result is still served. Two more hours make 25, past the day
  // the result is kept, so the same id then answers 410.
  clock->advance(23 * 3600);
  EXPECT_EQ(outcomeOf(client->previewImport(upload("stock-list.pdf", pdf, requestId))),
            noFailure());
  clock->advance(2 * 3600);
  const Outcome expired{"This reading has expired. Choose the file again.", 410};
  EXPECT_EQ(outcomeOf(client->previewImport(upload("stock-list.pdf", pdf, requestId))), expired);
  // A fresh id reads the file again.
  EXPECT_EQ(outcomeOf(client->previewImport(upload("stock-list.pdf", pdf, operationId()))),
            noFailure());
}

TEST_P(ReadingJobsTest, BrokenAndOversizedFilesFailWithAMessageAndTheServiceGoesOn) {
  auto client = readerClient();
  const Outcome unreadable{"Could not read this file.", 422};
  QByteArray truncatedPdf = stockListPdf();
  // A third of a valid PDF and the first 200 bytes of a PNG keep their file header but lose the
  // rest.
  truncatedPdf.truncate(truncatedPdf.size() / 3);
  QByteArray truncatedPng = stockListPhotoPng();
  truncatedPng.truncate(200);
  // A one-bit image of 48 megapixels: tiny as a file, refused from its header alone.
  QImage huge(8000, 6000, QImage::Format_Mono);
  // 8000 × 6000 is 48 000 000 pixels, above the 40-megapixel limit; the uniform fill compresses to
  // a small PNG.
  huge.fill(1);
  struct Case {
    const char* fileName;
    QByteArray bytes;
    Outcome outcome;
  };
  // Each case uses a fresh request id, so no answer can be the stored result of an earlier case.
  // Every refusal is a 422 with its own message.
  const Case cases[] = {
      {"photo.png", QByteArray("this is not an image"), unreadable},
      {"photo.png", truncatedPng, unreadable},
      {"list.pdf", truncatedPdf, unreadable},
      {"list.pdf", QByteArray("%PDF-1.4\n%%EOF\n"), unreadable},
      {"blank.png",
       png(QImage(300, 200, QImage::Format_RGB32)),
       {"No product lines were found in this file. Try a clearer photo or another file.", 422}},
      {"huge.png",
       png(huge),
       {"This image is larger than 40 megapixels. Use a smaller photo.", 422}},
      {"list.docx", QByteArray("PK"), {"Choose a JPG, PNG or WebP image or a PDF document.", 422}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    EXPECT_EQ(outcomeOf(client->previewImport(upload(c.fileName, c.bytes, operationId()))),
              c.outcome);
  }
  // A PDF of more than 50 pages is refused before any page is read.
  QByteArray manyPages;
  {
    // The painter and writer are destroyed at the end of this block, before manyPages is uploaded,
    // so the PDF is finished.
    QBuffer buffer(&manyPages);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    // 51 pages is one more than the limit. Each page holds a line of text that would otherwise
    // read as a product row.
    for (int page = 0; page < 51; ++page) {
      if (page > 0) writer.newPage();
      painter.drawText(QPointF(100, 100), QStringLiteral("Sugar 12 15.00"));
    }
  }
  EXPECT_EQ(
      outcomeOf(client->previewImport(upload("long.pdf", manyPages, operationId()))),
      (Outcome{"This PDF has more than 50 pages. Send only the pages with your products.", 422}));
  // The service still reads the next file.
  EXPECT_EQ(
      outcomeOf(client->previewImport(upload("stock-list.pdf", stockListPdf(), operationId()))),
      noFailure());
}

TEST_P(ReadingJobsTest, UploadsAreCheckedBeforeAJobIsMade) {
  auto admin = readerClient();
  const std::string token = await(admin->sessionStore().read()).value_or("").toStdString();
  // A raw HTTP client posts bodies the ApiClient would never build, using the admin's stored
  // session token as the bearer.
  httplib::Client raw(service->origin());
  const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
  const std::string pdf = stockListPdf().toBase64().toStdString();
  // A valid job body. Each case changes one field of it, so each refusal is due to that field.
  const Json good = {{"request_id", "22222222222222222222222222222222"},
                     {"filename", "list.pdf"},
                     {"content", pdf},
                     {"consent", true},
                     {"document_kind", "stock"}};
  struct Case {
    const char* what;
    Json body;
    const char* error;
  };
  auto with = [&good](const char* key, Json value) {
    Json body = good;
    body[key] = std::move(value);
    return body;
  };
  // An empty id and an id holding a path both count as no id.
  const Case cases[] = {
      {"no consent", with("consent", false), "Approve reading this file before it is sent."},
      {"no request id", with("request_id", ""), "The reading request has no id."},
      {"request id with a path", with("request_id", "../x"), "The reading request has no id."},
      {"not Base64", with("content", "%%%"), "Could not read this file."},
      {"a spreadsheet", with("filename", "list.xlsx"),
       "Choose a JPG, PNG or WebP image or a PDF document."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto answer = raw.Post("/api/imports/jobs", auth, c.body.dump(), "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 422);
    EXPECT_EQ(Json::parse(answer->body)["error"], c.error);
  }
  // The request id used in every case never got a job, which shows each refusal came before a job
  // was made. An unknown id answers the same 404.
  EXPECT_EQ(raw.Get("/api/imports/jobs/22222222222222222222222222222222", auth)->status, 404);
  EXPECT_EQ(raw.Get("/api/imports/jobs/unknown", auth)->status, 404);
  // Only those who may change the catalogue may have files read.
  auto cashier = staffClient(*admin, "cashier", "esi@harbor.example");
  // A cashier gets 403 before any reading starts.
  EXPECT_EQ(outcomeOf(cashier->previewImport(upload("list.pdf", stockListPdf(), operationId()))),
            (Outcome{"You do not have permission for this action.", 403}));
}

TEST_P(ReadingJobsTest, AReadingPastItsTimeLimitFails) {
  // The limit is read when the service starts, so the service is stopped and started again with a
  // 1 ms limit, which the photo fixture cannot be read within.
  stopService();
  serviceOptions.readingTimeLimit = std::chrono::milliseconds(1);
  startService();
  auto client = readerClient();
  EXPECT_EQ(
      outcomeOf(
          client->previewImport(upload("photo-cropped.png", stockListPhotoPng(), operationId()))),
      (Outcome{"Reading this file took too long. Try a smaller file or a clearer photo.", 422}));
}

// Runs ReadingJobsTest once per database backend.
QB_SERVICE_BACKENDS(ReadingJobsTest);
// Character recognition is slow on small machines: the accuracy of the readers does not
// depend on the database, so it is measured on one.
INSTANTIATE_TEST_SUITE_P(SQLite, ReadingAccuracyTest, ::testing::Values(Backend::sqlite),
                         backendName);

#if defined(Q_OS_UNIX)
// The service program itself, killed with SIGKILL while it reads a photo, reads it again
// after it is started again; the client's polling carries on across the restart.
TEST(ReadingServiceProgram, AJobKilledWhileProcessingIsReadAgainAfterARestart) {
  // The service runs as its own program, on a data folder inside a temporary app-data location and
  // with one reader.
  TempAppData appData;
  // A free port is found by binding port 0 and then released for the program to listen on.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 port = probe.serverPort();
  probe.close();
  const QString data = appData.path() + QStringLiteral("/service");
  QProcess program;
  program.setProcessChannelMode(QProcess::MergedChannels);
  // start() may be called again from the progress callback. It reads output until the program
  // prints "listening", waiting up to 20 s for each chunk, and otherwise fails the test with what
  // was printed.
  auto start = [&] {
    program.start(QStringLiteral(QB_SERVICE_PROGRAM),
                  {QStringLiteral("--data"), data, QStringLiteral("--listen"),
                   QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--readers"),
                   QStringLiteral("1")});
    QByteArray said;
    while (!said.contains("listening") && program.waitForReadyRead(20000)) {
      said += program.readAll();
    }
    ASSERT_TRUE(said.contains("listening")) << said.toStdString();
  };
  start();
  auto client = std::make_unique<ApiClient>(QStringLiteral("http://127.0.0.1:%1/api").arg(port),
                                            nullptr, std::make_shared<InMemorySecureStorage>());
  client->pollInterval = std::chrono::milliseconds(100);
  await(client->signup(Json{{"business_name", "Harbor Goods"},
                            {"name", "Kofi Mensah"},
                            {"email", "kofi@harbor.example"},
                            {"phone", "020 000 0000"},
                            {"password", "correct horse battery"}}));
  const QString requestId = operationId();
  // The kill happens once, at the first progress message saying the image is being read, so the
  // job is in progress when the program dies. The client keeps polling and gets its answer from
  // the restarted program.
  bool killed = false;
  ImportPreviewRequest request = upload("photo-cropped.png", stockListPhotoPng(), requestId);
  request.progress = [&](QString text) {
    if (killed || !text.startsWith(QStringLiteral("Reading your image"))) return;
    killed = true;
    program.kill();  // SIGKILL: no chance to put the job back in the queue
    program.waitForFinished();
    start();
  };
  const Json result = await(client->previewImport(std::move(request)));
  EXPECT_TRUE(killed);
  // The restarted program must still produce rows as accurate as the accuracy test requires.
  EXPECT_GE(scoreRows(result["rows"]).share(), kAccuracyFloor);
  // The program is stopped before its SQLite file is opened directly below.
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(20000));
  // Read twice: once by the killed service, once after the restart.
  service::Database database(service::Database::Backend::sqlite,
                             (data + QStringLiteral("/quillbase-service.sqlite")).toStdString(), 1);
  EXPECT_EQ(attemptsOf(database, requestId), 2);
}
#endif

}  // namespace
}  // namespace qb::test
