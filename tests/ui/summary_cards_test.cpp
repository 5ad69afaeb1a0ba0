// The four figures at the top of the sales page over a real store on the local engine.
#include <QTest>

#include "models/formatting.h"
#include "store/store_fixture.h"
#include "ui/reports_settings/metric_card.h"
#include "ui/reports_settings/sales_summary_cards.h"

namespace qb::test {
namespace {

class SummaryCardsTest : public LocalStoreTest {
 protected:
  // Adds one unit to the cart per call. A credit sale names a customer and a due date. On a failed
  // checkout the failure is recorded and an empty SaleRecord is returned.
  SaleRecord sell(const char* name, int quantity, Json payments, bool credit = false) {
    for (int unit = 0; unit < quantity; ++unit)
      store->addToCart(*listed(QString::fromLatin1(name)));
    auto sale = await(store->checkoutLive(
        credit ? QStringLiteral("Ama Owusu") : QString(), credit,
        credit ? std::optional<QString>("2024-03-09") : std::nullopt, std::move(payments)));
    EXPECT_TRUE(sale.has_value());
    return sale.value_or(SaleRecord{});
  }
};

TEST_F(SummaryCardsTest, ColumnsAndCardWidthsFollowTheAvailableWidth) {
  struct Case {
    int width;
    int columns;
    int cardWidth;
  };
  // Card width is the width left after 14-pixel gaps, shared among the columns and rounded down.
  // 1051 − 3 × 14 = 1009, divided by 4 gives 252. 1050 − 14 = 1036, divided by 2 gives 518. 521 −
  // 14 = 507, divided by 2 gives 253. At 520 there is one column as wide as the widget.
  const Case cases[] = {{1051, 4, 252}, {1050, 2, 518}, {521, 2, 253}, {520, 1, 520}};
  SalesSummaryCards cards(store.get(), clock);
  cards.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    cards.resize(c.width, cards.heightForWidth(c.width));
    EXPECT_EQ(SalesSummaryCards::columnsFor(c.width), c.columns);
    for (int i = 0; i < 4; ++i) {
      const QRect box = cards.card(i)->geometry();
      EXPECT_EQ(box.width(), c.cardWidth) << i;
      EXPECT_EQ(box.x(), (i % c.columns) * (c.cardWidth + 14)) << i;
      EXPECT_EQ(box.y(), (i / c.columns) * (MetricCard::kHeight + 14)) << i;
    }
    const int rows = 4 / c.columns;
    // Rows are separated by the same 14-pixel gap: four columns give one row of
    // MetricCard::kHeight.
    EXPECT_EQ(cards.heightForWidth(c.width), rows * MetricCard::kHeight + (rows - 1) * 14);
  }
}

TEST_F(SummaryCardsTest, TodayCountsOnlyCompletedSalesOfTheLocalDay) {
  addProduct("Nails", 5.0, 100);
  addProduct("Hinge", 3.0, 4);  // 4 of 100: low
  await(store->load());
  // Moves the clock back a day so that this sale falls on the previous local day, then returns to
  // today.
  clock->advance(-24 * 3600);
  sell("Nails", 1, Json::array({pay("cash", 5)}));  // yesterday
  clock->advance(24 * 3600);
  sell("Nails", 3, Json::array({pay("momo", 15)}));
  sell("Nails", 8, Json::array({pay("cash", 10)}), true);  // credit, 30 owed
  const SaleRecord refunded = sell("Nails", 2, Json::array({pay("cash", 10)}));
  const int nailsId = listed("Nails")->id.toInt();
  // Returning one of the two units puts it back in stock: 100 − 1 − 3 − 8 − 2 + 1 = 87 nails
  // remain.
  await(store->returnSaleItems(refunded,
                               Json::array({Json{{"product_id", nailsId}, {"quantity", 1}}})));

  SalesSummaryCards cards(store.get(), clock);
  MetricCard* today = cards.card(0);
  struct Expected {
    const char* title;
    const char* value;
    const char* subtitle;
    bool warning;
  };
  // 55 is the 3-unit and 8-unit sales (15 + 40). The sale from yesterday and the sale with a
  // returned item are not in it, which leaves 2 completed sales.
  const Expected expected[] = {
      {"Today’s sales", "GH₵55.00", "2 completed sales", false},
      {"Stock value", "GH₵447.00", "Current selling value", false},  // 87 × 5 + 4 × 3
      {"Items in stock", "91", "Across 2 products", false},
      {"Low stock", "1 item", "Needs attention", true},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cards.card(i)->title(), QString::fromUtf8(expected[i].title));
    EXPECT_EQ(cards.card(i)->value(), QString::fromUtf8(expected[i].value));
    EXPECT_EQ(cards.card(i)->subtitle(), QString::fromUtf8(expected[i].subtitle));
    EXPECT_EQ(cards.card(i)->warning(), expected[i].warning);
    EXPECT_FALSE(cards.card(i)->accessibleName().isEmpty());
  }

  // A notification updates the same cards in place.
  sell("Nails", 1, Json::array({pay("cash", 5)}));
  await(store->load());
  // The store reload updates the existing card objects instead of rebuilding them.
  EXPECT_EQ(cards.card(0), today);
  EXPECT_EQ(today->value(), "GH₵60.00");
  EXPECT_EQ(today->subtitle(), "3 completed sales");

  // The next day starts from nothing.
  clock->advance(24 * 3600);
  // Advancing the clock alone changes nothing on screen; refresh recomputes the figures for the
  // new day.
  cards.refresh();
  EXPECT_EQ(today->value(), "GH₵0.00");
  EXPECT_EQ(today->subtitle(), "0 completed sales");
}

}  // namespace
}  // namespace qb::test

namespace qb::test {
namespace {

class OfflineSummaryCardsTest : public OnlineStoreTest {};

TEST_F(OfflineSummaryCardsTest, ProvisionalSalesCountTodayAndTheirUnitsLeaveTheStock) {
  openOffline(Json::array({productRow(1, "Pane", 10, 20)}));
  const Product pane = *listed(1);
  store->addToCart(pane);
  // Sets the quantity directly to sell 3 units in one line of the cart.
  store->cart.back().quantity = 3;
  ASSERT_TRUE(await(store->checkoutLive("Yaw", false, std::nullopt, Json::array({pay("cash", 30)})))
                  .has_value());
  ASSERT_EQ(store->provisionalSales.size(), 1u);
  ASSERT_EQ(store->availableStock(pane), 17);

  SalesSummaryCards cards(store.get(), clock);
  // The provisional sale counts toward today's 30 but appears separately from the completed sales
  // in the subtitle.
  EXPECT_EQ(cards.card(0)->value(), money(30));
  EXPECT_EQ(cards.card(0)->subtitle(), "0 completed sales + 1 provisional");
  // 17 remaining units at a price of 10.
  EXPECT_EQ(cards.card(1)->value(), money(170)) << "what the purchase screen can still sell";
  EXPECT_EQ(cards.card(2)->value(), "17");
}

}  // namespace
}  // namespace qb::test
