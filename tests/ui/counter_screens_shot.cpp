// The settings page with its receipt printer card, and the label dialog of the inventory, in
// a real local business, grabbed as pictures for looking at them:
//   LOCALAPPDATA=/tmp/somewhere QT_QPA_PLATFORM=offscreen
//   build/tests/ui/counter_screens_shot <folder for the pictures>
// Not run by the test suite.
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "local_business/local_business_api.h"
#include "local_business/repository.h"
#include "store/stock_store.h"
#include "support/await.h"
#include "ui/common/product_form_dialog.h"
#include "ui/common/theme.h"
#include "ui/inventory/inventory_page.h"
#include "ui/reports_settings/settings_page.h"

using namespace qb;
using qb::test::await;

// Opens the local business repository, creating a business on the first run, signs in as its
// administrator, adds one product and loads a StockStore built with StockStore::remote over that
// engine. It then saves pictures of the settings page and its receipt printer card, opens the
// inventory page, clicks its labels button and saves the window as it looks after that. The
// pictures go to the folder in the first argument, or to the current directory when none is given.
// The store is disposed before the repository closes.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Theme::apply(app);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
  QDir().mkpath(folder);

  auto repository = await(SqliteBusinessRepository::open());
  // A falsy read means no business is stored yet, so creation happens only on the first run
  // against a given data folder; later runs reuse the stored business and sign in with the same
  // credentials.
  if (!await(repository->read())) {
    Json form = {{"name", "Corner Hardware"},
                 {"admin_name", "Ama Owner"},
                 {"email", "owner@shop.example"},
                 {"phone", "020 000 0000"},
                 {"password", "correct horse battery"}};
    await(LocalBusinessApi::create(repository.get(), std::move(form)));
  }
  LocalBusinessApi engine(repository.get());
  AppUser user = await(
      engine.login(QStringLiteral("owner@shop.example"), QStringLiteral("correct horse battery")));
  await(engine.createProduct(Json{{"name", "Cement 50 kg"},
                                  {"category", "Building"},
                                  {"selling_price", 95},
                                  {"stock_quantity", 12},
                                  {"stock_capacity", 100}}));
  auto store = StockStore::remote(&engine, user);
  await(store->load());

  {
    SettingsPage settings(store.get());
    settings.resize(1280, 2000);
    settings.show();
    // The wait lets the event loop lay out and paint the page before it is grabbed.
    QTest::qWait(300);
    auto* card = settings.findChild<QWidget*>(QStringLiteral("receiptPrinterCard"));
    settings.grab().save(folder + QStringLiteral("/settings_page.png"));
    // The card is looked up by object name; if the page has no such child, only the full page is
    // saved.
    if (card) card->grab().save(folder + QStringLiteral("/receipt_printer_card.png"));
  }

  QWidget window;
  window.resize(1280, 900);
  // The page is parented to window, and the dialog it opens is then looked up as a descendant of
  // window below.
  auto* inventory = new InventoryPage(store.get(), nullptr, &window);
  inventory->resize(1280, 900);
  window.show();
  QTest::qWait(300);
  QTest::mouseClick(inventory->findChild<QPushButton*>(QStringLiteral("labelsButton")),
                    Qt::LeftButton);
  QTest::qWait(600);
  window.grab().save(folder + QStringLiteral("/label_dialog.png"));
  if (auto* dialog = window.findChild<ProductFormDialog*>(QStringLiteral("labelDialog"))) {
    // Ends the dialog with an empty result before teardown, so it is not left open while the store
    // is disposed.
    dialog->finishWith({});
  }
  QTest::qWait(300);
  // The store is disposed first because it works through the engine, which uses this repository.
  store->dispose();
  await(repository->close());
  return 0;
}
