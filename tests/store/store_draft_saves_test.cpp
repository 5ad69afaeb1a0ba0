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

TEST_F(StoreDraftSavesTest, ACheckoutRightAfterTapsWritesTheSaleAndTheEmptiedDraftOnly) {
  const std::uint64_t before = repository->revision();
  store->addToCart(store->products[0]);
  store->addToCart(store->products[1]);
  const Json payments = Json::array({pay("cash", store->cartTotal())});
  const auto sale = await(store->checkoutLive(QString(), false, std::nullopt, payments));
  settle();
  ASSERT_TRUE(sale.has_value());
  // The delayed save of the tapped cart is not written: the sale replaces it.
  EXPECT_EQ(repository->revision() - before, 2u);
  EXPECT_EQ(savedCart(), std::vector<std::string>{});

  // A tap after the sale is saved as usual.
  store->addToCart(store->products[2]);
  settle();
  EXPECT_EQ(savedCart(), (std::vector<std::string>{"Hinge"}));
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
