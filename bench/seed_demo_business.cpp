// Makes a local business with three weeks of trading in $LOCALAPPDATA, through the real
// engine with its clock moved day by day: cash, Mobile Money and split sales, credit sales
// with later payments, discounts and returns. For looking at the reports, the end-of-day
// report and the credit ledger. Sign in as owner@shop.example / "correct horse battery".
// With --year-old it makes the benchmarks' year-old shop instead (5,000 products, 20,000
// sales), for looking at the program over a large business.
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <cmath>
#include <cstdio>

#include "bench/year_old_shop.h"
#include "local_business/local_business_api.h"
#include "local_business/repository.h"
#include "platform/clock.h"
#include "support/await.h"

using namespace qb;
using qb::test::await;

namespace {

// Builds one payment entry, a method and an amount, in the shape that checkout and
// receiveCreditPayment take inside their payment arrays.
Json pay(const char* method, double amount) {
  return Json{{"payment_method", method}, {"amount", amount}};
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (app.arguments().contains(QStringLiteral("--year-old"))) {
    auto repository = await(SqliteBusinessRepository::open());
    await(LocalBusinessApi::create(repository.get(),
                                   Json{{"name", "Corner Hardware"},
                                        {"admin_name", "Ama Owner"},
                                        {"email", "owner@shop.example"},
                                        {"phone", "020 000 0000"},
                                        {"password", "correct horse battery"}}));
    // The year-old shop skips the engine: the products and sales are written straight into the
    // document in one transaction. next_id is 5,000 + 20,000 + 1, the id after the seeded ones.
    auto fill = [](Json& document) {
      document["products"] = bench::yearOldShopProducts(5000);
      document["sales"] = bench::yearOldShopSales(20000, 5000);
      document["next_id"] = 25001;
    };
    await(repository->transaction(std::move(fill)));
    await(repository->close());
    std::printf("seeded a year-old shop\n");
    return 0;
  }
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // The clock starts 21 days back, so the sales fall over the three weeks up to today.
  auto clock = std::make_shared<TestClock>(now.addDays(-21));
  auto repository = await(SqliteBusinessRepository::open(clock));
  await(LocalBusinessApi::create(repository.get(), Json{{"name", "Corner Hardware"},
                                                        {"admin_name", "Ama Owner"},
                                                        {"email", "owner@shop.example"},
                                                        {"phone", "020 000 0000"},
                                                        {"password", "correct horse battery"}}));
  // The engine signs in as the owner created above, and every product, sale, payment and return
  // below goes through it.
  LocalBusinessApi engine(repository.get(), clock);
  await(
      engine.login(QStringLiteral("owner@shop.example"), QStringLiteral("correct horse battery")));
  // Each row holds a name, a category and a selling price as text. The price is turned into a
  // number when the product is created.
  const char* names[][3] = {{"Sliding window frame", "Window Materials", "420"},
                            {"Tempered glass pane", "Showcase Materials", "180"},
                            {"Door hinge set", "Door Materials", "35"},
                            {"Bamboo panel", "Eco Materials", "95"},
                            {"Rubber seal 10 m", "Accessories", "22.5"},
                            {"Aluminium handle", "Door Materials", "48"},
                            {"Display shelf bracket", "Showcase Materials", "16"},
                            {"Silicone sealant", "Accessories", "27"}};
  for (const auto& row : names) {
    await(engine.createProduct(Json{{"name", row[0]},
                                    {"category", row[1]},
                                    {"selling_price", QString::fromLatin1(row[2]).toDouble()},
                                    {"stock_quantity", 400},
                                    {"stock_capacity", 500}}));
  }
  const std::vector<Product> products = await(engine.products());
  const char* customers[] = {"Corner Store Ltd", "corner store ltd ", "Kofi Mensah", "Ama Serwaa",
                             "Esi Builders"};
  std::vector<int> creditSales;
  // Day 0 to day 21 makes 22 trading days. Each day starts six hours before the present time of
  // day, and each sale moves the clock on 25 minutes. The day has 3 + (day * 7) % 5 sales, e.g. 3
  // on day 0 and 5 on day 1.
  for (int day = 0; day <= 21; ++day) {
    clock->set(now.addDays(day - 21).addSecs(-3600 * 6));
    const int count = 3 + (day * 7) % 5;
    for (int n = 0; n < count; ++n) {
      clock->advance(1500);
      const Product& a = products[static_cast<std::size_t>((day + n) % products.size())];
      const Product& b = products[static_cast<std::size_t>((day * 3 + n + 1) % products.size())];
      std::vector<CartLine> lines{CartLine{a, 1 + (n % 3)}, CartLine{b, 1}};
      // The total is the cart at list price, rounded to cents after the discount. For example, 600
      // with the 5 taken off every fourth sale gives llround(57000) / 100 = 570.
      double total = a.sellingPrice * (1 + (n % 3)) + b.sellingPrice;
      const double discount = (n % 4 == 0) ? 5 : 0;
      total = std::llround(total * (100 - discount)) / 100.0;
      // The kind cycles with day + n: 4 is a credit sale, 3 a split payment, 1 Mobile Money, and 0
      // and 2 cash.
      const int kind = (day + n) % 5;
      if (kind == 4) {
        const char* who = customers[(day + n) % 5];
        // A credit sale pays floor(total / 4) in cash now (570 pays 142) and is due seven days
        // after its day. Its id is kept in order of creation.
        const Json sale = await(engine.checkout(
            lines, QString::fromUtf8(who), Json::array({pay("cash", std::floor(total / 4))}), true,
            now.addDays(day - 21 + 7).date().toString(Qt::ISODate), discount));
        creditSales.push_back(sale["id"].get<int>());
      } else if (kind == 3) {
        // A split sale pays the floored half by Mobile Money and the rest in cash. For example,
        // 571.5 becomes 285 + 286.5.
        const double momo = std::floor(total / 2);
        await(engine.checkout(lines, {},
                              Json::array({pay("momo", momo), pay("cash", total - momo)}), false,
                              std::nullopt, discount));
      } else {
        await(engine.checkout(lines, {}, Json::array({pay(kind == 1 ? "momo" : "cash", total)}),
                              false, std::nullopt, discount));
      }
    }
    // A later payment on an older credit sale now and then.
    if (day % 3 == 2 && creditSales.size() > 2) {
      const int id = creditSales[creditSales.size() - 3];
      const Json sale = await(engine.sale(id));
      const double balance = sale["balance_due"].get<double>();
      if (balance > 1) {
        await(engine.receiveCreditPayment(id, Json::array({pay("momo", std::floor(balance / 2))})));
      }
    }
  }
  // A return today.
  const SalesResponse sales = await(engine.sales());
  // The first sale in the list that sales() returns has one unit of its first line returned.
  const Json& last = sales.sales.front();
  await(engine.returnSale(
      last["id"].get<int>(),
      Json::array({Json{{"product_id", last["items"][0]["product_id"]}, {"quantity", 1}}})));
  // The repository is closed before the program reports and exits.
  await(repository->close());
  std::printf("seeded %zu sales\n", sales.sales.size());
  return 0;
}
