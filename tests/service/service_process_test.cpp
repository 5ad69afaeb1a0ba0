// The service program itself, killed without warning right after it answered: what it
// answered must still be there when it starts again on the same data folder.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <QProcess>
#include <QRegularExpression>
#include <memory>

#include "api/api_client.h"
#include "platform/secure_storage.h"
#include "support/await.h"
#include "support/temp_app_data.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// quillbase-service as a child process on an SQLite data folder.
class ServiceProcess {
 public:
  explicit ServiceProcess(QString dataDir) : _dataDir(std::move(dataDir)) {}
  ~ServiceProcess() { kill(); }

  // Starts the program on `port` (0: a free one) and waits for the address it prints.
  void start(int port) {
    _process = std::make_unique<QProcess>();
    _process->setProcessChannelMode(QProcess::MergedChannels);
    _process->start(QStringLiteral(QB_SERVICE_PROGRAM),
                    {QStringLiteral("--data"), _dataDir, QStringLiteral("--listen"),
                     QStringLiteral("127.0.0.1:%1").arg(port)});
    ASSERT_TRUE(_process->waitForStarted(10'000)) << _process->errorString().toStdString();
    static const QRegularExpression listening(
        QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    QByteArray output;
    while (_port == 0 || (port != 0 && _port != port)) {
      ASSERT_TRUE(_process->waitForReadyRead(20'000))
          << "the service did not say where it listens: " << output.toStdString();
      output += _process->readAll();
      const QRegularExpressionMatch match = listening.match(QString::fromUtf8(output));
      if (match.hasMatch()) _port = match.captured(1).toInt();
    }
  }

  // SIGKILL: no shutdown of any kind runs.
  void kill() {
    if (!_process) return;
    _process->kill();
    _process->waitForFinished(10'000);
    _process.reset();
  }

  int port() const { return _port; }

 private:
  QString _dataDir;
  std::unique_ptr<QProcess> _process;
  int _port = 0;
};

Json provisionalSale(const QString& productId, int quantity, double paid) {
  CartLine line;
  line.product.id = productId;
  line.product.name = QStringLiteral("Glass Pane");
  line.product.sellingPrice = 12.5;
  line.quantity = quantity;
  return Json{{"operation_id", "00112233445566778899aabbccddeeff"},
              {"customer_name", "Walk-in customer"},
              {"order_discount_percent", 0},
              {"lines", Json::array({line.toApiJson()})},
              {"payments", Json::array({Json{{"payment_method", "cash"}, {"amount", paid}}})},
              {"credit_sale", false}};
}

TEST(ServiceProcessTest, AnAnsweredUploadSurvivesAKillAndItsReplayAnswersTheSameSale) {
  TempAppData appData;
  ServiceProcess program(appData.path() + QStringLiteral("/service"));
  ASSERT_NO_FATAL_FAILURE(program.start(0));
  const int port = program.port();

  ApiClient client(QStringLiteral("http://127.0.0.1:%1/api").arg(port), nullptr,
                   std::make_shared<InMemorySecureStorage>());
  client.readTimeout = 20s;
  client.writeTimeout = 20s;
  await(client.signup(Json{{"business_name", "Harbor Goods"},
                           {"name", "Kofi Mensah"},
                           {"email", "kofi@harbor.example"},
                           {"phone", "020 000 0000"},
                           {"password", "correct horse battery"}}));
  await(client.createProduct(Json{{"sku", "GP-1"},
                                  {"name", "Glass Pane"},
                                  {"category", "Glass"},
                                  {"selling_price", 12.5},
                                  {"stock_quantity", 5},
                                  {"stock_capacity", 100}}));
  const QString productId = await(client.products()).at(0).id;

  const Json sale = await(client.uploadProvisionalSale(provisionalSale(productId, 2, 25)));
  ASSERT_TRUE(sale.contains("id"));
  program.kill();

  ASSERT_NO_FATAL_FAILURE(program.start(port));
  const SalesResponse sales = await(client.sales());
  ASSERT_EQ(sales.total, 1);
  EXPECT_EQ(sales.sales.at(0)["id"], sale["id"]);
  EXPECT_EQ(await(client.productAvailability(productId)).stockQuantity, 3);

  // The till never saw the answer, as far as it knows: it sends the same upload again.
  const Json replay = await(client.uploadProvisionalSale(provisionalSale(productId, 2, 25)));
  EXPECT_EQ(replay["id"], sale["id"]);
  EXPECT_EQ(replay["invoice_number"], sale["invoice_number"]);
  EXPECT_EQ(await(client.sales()).total, 1);
  EXPECT_EQ(await(client.productAvailability(productId)).stockQuantity, 3);

  // A pull from scratch agrees.
  const Json pull = await(client.syncPull(Json::object()));
  EXPECT_EQ(pull["collections"]["sales"]["upsert"].size(), 1u);
  EXPECT_EQ(pull["collections"]["products"]["upsert"].at(0)["stock_quantity"], 3);
}

}  // namespace
}  // namespace qb::test

#endif
