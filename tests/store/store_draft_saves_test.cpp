// A local business's cart draft is written only when it changed, bursts of changes cost
// one write, and nothing asked for is lost: coalesced saves end with the latest state, and
// closing with a save still pending writes it. Refreshes skip the reload only when nothing
// was committed since the lists were loaded.
#include "store_fixture.h"

namespace qb::test {
namespace {

class StoreDraftSavesTest : public LocalStoreTest {
 protected:
  void SetUp() override {
    LocalStoreTest::SetUp();
    for (const char* name : {"Glass pane", "Door frame", "Hinge", "Handle", "Lock"}) {
      addProduct(QString::fromUtf8(name), 10, 50);
    }
    await(store->restoreLocalBusinessDraft());
    await(store->load());
  }

  // The product names of the saved draft's cart, in order.
  std::vector<std::string> savedCart() {
    std::vector<std::string> names;
    const Json saved = document();
    // A sale empties the draft to {}, which restores as an empty cart.
    if (!saved["draft"].contains("cart")) return names;
    for (const Json& line : saved["draft"]["cart"]) {
      names.push_back(line["product"]["name"].get<std::string>());
    }
    return names;
  }

  // Runs the event loop for longer than the delay of a draft save and its write.
  static void settle() {
    QDeadlineTimer quiet(800ms);
    while (!quiet.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
};

TEST_F(StoreDraftSavesTest, ABurstOfCartTapsCostsOneWriteOfTheLastState) {
  const std::uint64_t before = repository->revision();
  for (const Product& product : std::vector<Product>(store->products)) store->addToCart(product);
  settle();
  EXPECT_EQ(repository->revision() - before, 1u);
  EXPECT_EQ(savedCart(),
            (std::vector<std::string>{"Glass pane", "Door frame", "Hinge", "Handle", "Lock"}));
}

TEST_F(StoreDraftSavesTest, NotificationsThatLeaveTheDraftAsItWasWriteNothing) {
  const std::uint64_t before = repository->revision();
  for (const char* text : {"G", "Gl", "Gla", "Glas", "Glass", ""}) {
    store->setQuery(QString::fromUtf8(text));
  }
  store->selectPage(2);
  await(store->persistDraft());
  settle();
  EXPECT_EQ(repository->revision(), before);
}

TEST_F(StoreDraftSavesTest, SavesAskedForWhileOneRunsCoalesceIntoTheLatestState) {
  const std::vector<Product> catalogue = store->products;
  const std::uint64_t before = repository->revision();
  store->addToCart(catalogue[0]);
  std::vector<QCoro::Task<void>> saves;
  saves.push_back(store->persistDraft());
  store->addToCart(catalogue[1]);
  saves.push_back(store->persistDraft());
  store->addToCart(catalogue[2]);
  store->setOrderDiscount(5);
  saves.push_back(store->persistDraft());
  for (auto& save : saves) await(std::move(save));
  settle();

  EXPECT_EQ(repository->revision() - before, 2u) << "the first save and one for the rest";
  EXPECT_EQ(savedCart(), (std::vector<std::string>{"Glass pane", "Door frame", "Hinge"}));
  EXPECT_EQ(document()["draft"]["discount"], 5.0);
  EXPECT_EQ(store->saveError, std::nullopt);
}

TEST_F(StoreDraftSavesTest, ClosingWithASaveStillPendingWritesIt) {
  store->addToCart(store->products[3]);
  store->customerName = QStringLiteral("Kofi");
  store->notifyListeners();
  // Closed at once, as the window does: no event loop runs between these steps.
  store->dispose();
  store.reset();
  engine.reset();
  repository.reset();

  repository = await(SqliteBusinessRepository::open(clock));
  EXPECT_EQ(savedCart(), (std::vector<std::string>{"Handle"}));
  EXPECT_EQ(document()["draft"]["customer"], "Kofi");
}

TEST_F(StoreDraftSavesTest, ACheckoutRightAfterTapsIsOneWriteThatAlsoEmptiesTheDraft) {
  const std::uint64_t before = repository->revision();
  store->addToCart(store->products[0]);
  store->addToCart(store->products[1]);
  const Json payments = Json::array({pay("cash", store->cartTotal())});
  const auto sale = await(store->checkoutLive(QString(), false, std::nullopt, payments));
  settle();
  ASSERT_TRUE(sale.has_value());
  // Neither the delayed save of the tapped cart nor a save of the emptied cart is written:
  // the sale's own write empties the draft.
  EXPECT_EQ(repository->revision() - before, 1u);
  EXPECT_EQ(savedCart(), std::vector<std::string>{});

  // What a later start reads back is the emptied cart.
  auto restarted = makeStore();
  await(restarted->restoreLocalBusinessDraft());
  EXPECT_TRUE(restarted->cart.empty());
  EXPECT_EQ(restarted->orderDiscount, 0);
  EXPECT_EQ(restarted->customerName, QString());
  restarted->dispose();

  // A tap after the sale is saved as usual.
  store->addToCart(store->products[2]);
  settle();
  EXPECT_EQ(savedCart(), (std::vector<std::string>{"Hinge"}));
}

TEST_F(StoreDraftSavesTest, ARefusedCheckoutLeavesTheSavedDraftAndTheCart) {
  store->addToCart(store->products[0]);
  store->addToCart(store->products[1]);
  store->setOrderDiscount(10);
  settle();
  const Json draftBefore = document()["draft"];
  const std::uint64_t before = repository->revision();

  const Json tooLittle = Json::array({pay("cash", 1)});
  EXPECT_THROW(await(store->checkoutLive(QString(), false, std::nullopt, tooLittle)), ApiException);
  settle();
  EXPECT_EQ(repository->revision(), before);
  EXPECT_EQ(document()["draft"], draftBefore);
  EXPECT_EQ(store->cart.size(), 2u);
  EXPECT_EQ(store->orderDiscount, 10);

  // The cart is still saved as shown: the next change is written, the same state is not.
  store->notifyListeners();
  settle();
  EXPECT_EQ(repository->revision(), before);
}

// After its own sale the store reads only what the sale changed; the lists must still be
// those a full load gives, and a change committed by another operation at the same time
// must not be missed.
TEST_F(StoreDraftSavesTest, TheRefreshAfterAnOwnSaleShowsWhatAFullLoadShows) {
  auto expectSameAsFullLoad = [this](const char* step) {
    auto fresh = makeStore();
    await(fresh->load());
    ASSERT_EQ(fresh->products.size(), store->products.size()) << step;
    for (std::size_t i = 0; i < fresh->products.size(); ++i) {
      EXPECT_EQ(fresh->products[i].id, store->products[i].id) << step;
      EXPECT_EQ(fresh->products[i].stockQuantity, store->products[i].stockQuantity) << step;
    }
    EXPECT_EQ(fresh->sales, store->sales) << step;
    EXPECT_EQ(fresh->salesTotal, store->salesTotal) << step;
    EXPECT_EQ(fresh->unreadTotal, store->unreadTotal) << step;
    EXPECT_EQ(fresh->estimates.size(), store->estimates.size()) << step;
    fresh->dispose();
  };

  // Two lines of the same product and one of another.
  store->addToCart(store->products[0]);
  store->addToCart(store->products[0]);
  store->addToCart(store->products[2]);
  const Product* const listBefore = store->products.data();
  Json payments = Json::array({pay("cash", store->cartTotal())});
  ASSERT_TRUE(await(store->checkoutLive(QString(), false, std::nullopt, payments)));
  EXPECT_EQ(store->products.data(), listBefore) << "the catalogue was rebuilt after the sale";
  EXPECT_EQ(listed(QStringLiteral("Glass pane"))->stockQuantity, 48);
  EXPECT_EQ(listed(QStringLiteral("Hinge"))->stockQuantity, 49);
  expectSameAsFullLoad("own sale");

  // A product created by another operation while the sale is being written.
  store->addToCart(*listed(QStringLiteral("Door frame")));
  payments = Json::array({pay("cash", store->cartTotal())});
  auto sale = store->checkoutLive(QString(), false, std::nullopt, payments);
  auto other = engine->createProduct(Json{{"name", "Window latch"},
                                          {"category", "Glass"},
                                          {"selling_price", 7.5},
                                          {"stock_quantity", 9},
                                          {"stock_capacity", 100}});
  await(std::move(other));
  ASSERT_TRUE(await(std::move(sale)));
  ASSERT_NE(listed(QStringLiteral("Window latch")), nullptr);
  EXPECT_EQ(listed(QStringLiteral("Door frame"))->stockQuantity, 49);
  expectSameAsFullLoad("own sale beside another change");

  // A sale made by another operation before the store's own.
  await(engine->checkout({CartLine{*listed(QStringLiteral("Lock")), 3, 0}}, "Walk-in customer",
                         Json::array({pay("cash", 30)}), false, std::nullopt, 0));
  store->addToCart(*listed(QStringLiteral("Handle")));
  payments = Json::array({pay("cash", store->cartTotal())});
  ASSERT_TRUE(await(store->checkoutLive(QString(), false, std::nullopt, payments)));
  EXPECT_EQ(listed(QStringLiteral("Lock"))->stockQuantity, 47);
  EXPECT_EQ(store->salesTotal, 4);
  expectSameAsFullLoad("own sale after another sale");
}

TEST_F(StoreDraftSavesTest, ARefreshSkipsTheReloadOnlyWhileNothingWasCommitted) {
  const Product* const listedBefore = store->products.data();
  await(store->refresh());
  EXPECT_EQ(store->products.data(), listedBefore) << "nothing new, yet the list was rebuilt";

  // A change made by another operation, not through this store.
  addProduct(QStringLiteral("Window latch"), 7.5, 9);
  await(engine->checkout({CartLine{*listed(QStringLiteral("Hinge")), 2, 0}}, "Walk-in customer",
                         Json::array({pay("cash", 20)}), false, std::nullopt, 0));
  await(store->refresh());
  ASSERT_NE(listed(QStringLiteral("Window latch")), nullptr);
  EXPECT_EQ(listed(QStringLiteral("Hinge"))->stockQuantity, 48);
  EXPECT_EQ(store->sales.size(), 1u);
  EXPECT_EQ(store->salesTotal, 1);
}

}  // namespace
}  // namespace qb::test
