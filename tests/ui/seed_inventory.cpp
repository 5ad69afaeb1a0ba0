// Makes a local business with a few hundred products through the real engine, for looking
// at the inventory screens under Xvfb. Uses LOCALAPPDATA like the application; sign in as
// owner@shop.example with the password "correct horse battery".
#include <QCoreApplication>
#include <QTextStream>

#include "local_business/local_business_api.h"
#include "local_business/repository.h"
#include "support/await.h"

// Seeds a local SQLite business with generated products for inspecting inventory screens. The
// product count comes from the first argument (default 300; text that is not a number gives 0).
// The repository must be open, the business created and the owner logged in before any product is
// added; the repository is closed before the total is printed. Each product's values are derived
// from its index i, so every run gives the same data. For example, i = 9 gives capacity 50 + 333 %
// 250 = 133, and stock 133 / 12 = 11 because 9 is a multiple of 9. Its category is "Eco Materials"
// (9 % 6 = 3) and its name is "Tempered glass sheet 9".
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  using qb::test::await;
  const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 300;
  auto repository = await(qb::SqliteBusinessRepository::open());
  qb::Json form = {{"name", "Corner Hardware"},
                   {"admin_name", "Ama Owner"},
                   {"email", "owner@shop.example"},
                   {"phone", "020 000 0000"},
                   {"password", "correct horse battery"}};
  await(qb::LocalBusinessApi::create(repository.get(), std::move(form)));
  qb::LocalBusinessApi engine(repository.get());
  await(
      engine.login(QStringLiteral("owner@shop.example"), QStringLiteral("correct horse battery")));
  const char* categories[] = {"Window Materials", "Door Materials", "Showcase Materials",
                              "Eco Materials",    "Accessories",    "Glass and Mirrors"};
  const char* kinds[] = {"Sliding window frame", "Door hinge",       "Display shelf",
                         "Bamboo panel",         "Silicone sealant", "Clear float glass",
                         "Aluminium handle",     "Weather strip",    "Louvre blade",
                         "Tempered glass sheet"};
  for (int i = 1; i <= count; ++i) {
    const int capacity = 50 + (i * 37) % 250;
    const int stock = (i % 9 == 0) ? capacity / 12 : (i * 53) % (capacity + 1);
    qb::Json product = {
        {"name", QStringLiteral("%1 %2").arg(QLatin1String(kinds[i % 10])).arg(i).toStdString()},
        {"category", categories[i % 6]},
        {"selling_price", 2.5 + (i * 7919) % 150000 / 100.0},
        {"cost_price", 1.0},
        {"stock_quantity", stock},
        {"stock_capacity", capacity},
        {"count_pending", i % 23 == 0}};
    await(engine.createProduct(std::move(product)));
  }
  await(repository->close());
  QTextStream(stdout) << "Created " << count << " products.\n";
  return 0;
}
