// The profit figures and the stock history of a small local business, grabbed as pictures for
// looking at them:
//   LOCALAPPDATA=/tmp/somewhere QT_QPA_PLATFORM=offscreen
//   build/tests/ui/profit_screens_shot <folder for the pictures>
// Not run by the test suite.
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>

#include "local_business/local_business_api.h"
#include "local_business/repository.h"
#include "platform/clock.h"
#include "store/stock_store.h"
#include "support/await.h"
#include "ui/common/product_form_dialog.h"
#include "ui/common/theme.h"
#include "ui/inventory/inventory_page.h"
#include "ui/inventory/product_dialogs.h"
#include "ui/reports_settings/reports_page.h"

using namespace qb;
using qb::test::await;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Theme::apply(app);
  // Pictures go into the first argument when one is given, or else into the working directory.
  // mkpath creates the folder and any missing parents, and it does nothing when the folder already
  // exists.
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  QDir().mkpath(folder);

  // The test clock starts two days back. The business and its products are therefore stamped
  // before the three sales, which the loop below dates two days ago, yesterday and today, so the
  // reports have a few days of history to show.
  auto clock = std::make_shared<TestClock>(QDateTime::currentDateTimeUtc().addDays(-2));
  // The repository gets the same clock, so every record it writes carries the clock's current time
  // rather than the wall time.
  auto repository = await(SqliteBusinessRepository::open(clock));
  Json form = {{"name", "Corner Hardware"},
               {"admin_name", "Ama Owner"},
               {"email", "owner@shop.example"},
               {"phone", "020 000 0000"},
               {"password", "correct horse battery"}};
  // The business must exist before the login below, because the login uses the account this form
  // creates.
  await(LocalBusinessApi::create(repository.get(), std::move(form)));
  LocalBusinessApi engine(repository.get(), clock);
  AppUser user = await(
      engine.login(QStringLiteral("owner@shop.example"), QStringLiteral("correct horse battery")));
  struct Item {
    const char* name;
    const char* category;
    double price, cost;
    int stock;
  };
  // The costs are picked to vary the profit lines. Cement earns 95 - 78 = 17 a bag. The putty has
  // no cost, so its whole price counts as profit. Each louvre blade costs 9.5 and sells for 9, a
  // loss of 0.5.
  const Item items[] = {{"Cement 50 kg", "Building", 95, 78, 120},
                        {"Clear glass 4 mm", "Window Materials", 120, 70, 35},
                        {"Door hinge", "Door Materials", 12.5, 5.2, 400},
                        {"Putty 1 kg", "Window Materials", 18, 0, 60},
                        {"Louvre blade", "Window Materials", 9, 9.5, 250}};
  for (const Item& item : items) {
    await(engine.createProduct(Json{{"name", item.name},
                                    {"category", item.category},
                                    {"selling_price", item.price},
                                    {"cost_price", item.cost},
                                    {"stock_quantity", item.stock},
                                    {"stock_capacity", 500}}));
  }
  const std::vector<Product> products = await(engine.products());
  // This finds a product by its exact name among the loaded list. It returns a default Product
  // when no name matches.
  auto product = [&](const char* name) {
    for (const Product& p : products) {
      if (p.name == QLatin1String(name)) return p;
    }
    return Product{};
  };
  // Each row is one day, and its three counts are the cement bags, glass panes and door hinges
  // sold that day. Putty and louvre blades sell the same on every day.
  const int sold[][3] = {{8, 2, 20}, {5, 1, 12}, {11, 3, 30}};
  for (int day = 0; day < 3; ++day) {
    // day - 2 gives -2, -1 and 0, so the sales fall two days ago, yesterday and today.
    clock->set(QDateTime::currentDateTimeUtc().addDays(day - 2));
    std::vector<CartLine> lines = {{product("Cement 50 kg"), sold[day][0]},
                                   {product("Clear glass 4 mm"), sold[day][1]},
                                   {product("Door hinge"), sold[day][2]},
                                   {product("Putty 1 kg"), 2},
                                   {product("Louvre blade"), 10}};
    double total = 0;
    // The cash covers the full price of the lines, so each sale is paid in full. For the first
    // day: 8×95 + 2×120 + 20×12.5 + 2×18 + 10×9 = 1376.
    for (const CartLine& line : lines) total += line.product.sellingPrice * line.quantity;
    const Json sale = await(
        engine.checkout(lines, {}, Json::array({{{"payment_method", "cash"}, {"amount", total}}}),
                        false, std::nullopt, 0));
    // Only the middle day's sale gets a return, of two door hinges, so the history also shows a
    // returned sale.
    if (day == 1) {
      await(engine.returnSale(
          sale["id"].get<int>(),
          Json::array({{{"product_id", product("Door hinge").id.toLongLong()}, {"quantity", 2}}})));
    }
  }
  // The store is built after all the sales, and load() is awaited before any page is made, so the
  // pages open on the full history.
  auto store = StockStore::remote(&engine, user);
  await(store->load());

  QWidget window;
  window.resize(1280, 900);
  {
    auto* reports = new ReportsPage(store.get(), &window);
    // The tall size fits the whole report into one picture. The second grab at 800×700 shows the
    // narrow layout.
    window.resize(1280, 1400);
    reports->resize(1280, 1400);
    window.show();
    // The wait lets the page lay out and paint before grab() copies it.
    QTest::qWait(800);
    window.grab().save(folder + QStringLiteral("/reports_page.png"));
    reports->resize(800, 700);
    window.resize(800, 700);
    QTest::qWait(400);
    window.grab().save(folder + QStringLiteral("/reports_page_800.png"));
    // The reports page is removed before the inventory page takes the same window, so the later
    // pictures show only the inventory.
    delete reports;
  }
  window.resize(1280, 900);
  auto* inventory = new InventoryPage(store.get(), nullptr, &window);
  inventory->resize(1280, 900);
  inventory->show();
  QTest::qWait(500);
  window.grab().save(folder + QStringLiteral("/inventory_page.png"));

  // The product dialog opens over the window so that the grab below includes it. It is then closed
  // through the child found by its object name.
  auto editing = editProductDialog(&window, store.get(), product("Door hinge"));
  QTest::qWait(500);
  window.grab().save(folder + QStringLiteral("/edit_dialog.png"));
  if (auto* edit = window.findChild<ProductFormDialog*>(QStringLiteral("editProductDialog"))) {
    edit->dismiss();
  }
  QTest::qWait(400);

  // The store is disposed before the repository it reads from is closed.
  store->dispose();
  await(repository->close());
  return 0;
}
