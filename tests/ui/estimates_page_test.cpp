// The estimates list and the conversion dialog over a real store on the local engine.
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "store/store_fixture.h"
#include "ui/common/amount_field.h"
#include "ui/common/empty_state.h"
#include "ui/common/notice.h"
#include "ui/selling/estimate_card.h"
#include "ui/selling/estimate_conversion_dialog.h"
#include "ui/selling/estimates_page.h"
#include "ui/selling/sales_page.h"
#include "ui/shell/app_shell.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;

class EstimatesPageTest : public LocalStoreTest {
 protected:
  // The page and shell were built over store.get(), so they are destroyed before the base fixture
  // tears the store down.
  void TearDown() override {
    shell.reset();
    window.reset();
    LocalStoreTest::TearDown();
  }

  // The page is a child of the window, so `page` is deleted along with the window. Processing
  // events lets the first layout run before the test inspects the page.
  void open(int width = 1000) {
    window = std::make_unique<QWidget>();
    window->resize(width, 800);
    page = new EstimatesPage(store.get(), 620, clock, window.get());
    page->setGeometry(0, 0, width, 760);
    window->show();
    QCoreApplication::processEvents();
  }

  // An estimate for Adwoa of 3 Taps at 50.00 and 4 Valves at 25.00: 250.00 in two lines.
  Estimate makeEstimate() {
    // Each product starts with 10 in stock, so converting the estimate should leave 7 Taps and 6
    // Valves. The first load makes the products findable by listed(); the second brings the new
    // estimate into store->estimates.
    addProduct("Tap", 50.0, 10);
    addProduct("Valve", 25.0, 10);
    await(store->load());
    for (int unit = 0; unit < 3; ++unit) store->addToCart(*listed("Tap"));
    for (int unit = 0; unit < 4; ++unit) store->addToCart(*listed("Valve"));
    auto made = await(store->createEstimateLive(QStringLiteral("Adwoa Boateng")));
    EXPECT_TRUE(made.has_value());
    await(store->load());
    EXPECT_EQ(store->estimates.size(), 1u);
    // An empty Estimate is returned rather than calling front() on an empty list, so a failed
    // creation shows up only as the EXPECT failures above.
    return store->estimates.empty() ? Estimate{} : store->estimates.front();
  }

  QString noticeText() const {
    // Reads the notice bar of the window when one was built, else of the shell; no bar gives an
    // empty string.
    NoticeBar* bar = Notice::current(window ? window.get() : shell.get());
    return bar ? bar->text() : QString();
  }

  // Dialogs that have finished but are still fading are skipped, so only one still waiting for an
  // answer is returned; nullptr when there is none.
  EstimateConversionDialog* conversion(QWidget* root) const {
    for (auto* found : root->findChildren<EstimateConversionDialog*>()) {
      if (!found->isFinished()) return found;
    }
    return nullptr;
  }

  // Card buttons are painted, not widgets, so their rects are recomputed with layoutCard from the
  // row's visual rect and the click goes to the viewport. FAIL returns only from this helper.
  void clickCardButton(EstimateListView* list, int row, const QString& key) {
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    for (const PaintedButton& button : EstimateCard::layoutCard(rect).buttons) {
      if (button.key != key) continue;
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.rect.center());
      return;
    }
    FAIL() << "no " << key.toStdString() << " button";
  }

  std::unique_ptr<QWidget> window;
  std::unique_ptr<AppShell> shell;
  EstimatesPage* page = nullptr;
};

// Each case types the two amounts into a fresh dialog, and only an exact total enables confirm.
// 200 + 49.99 is 0.01 short, 200 + 60 is 10.00 over, and 249.995 is close enough to count as paid,
// recording 250 rather than 249.995.
TEST_F(EstimatesPageTest, ConfirmingNeedsExactlyTheTotalInMomoAndCash) {
  window = std::make_unique<QWidget>();
  window->resize(900, 700);
  window->show();
  Estimate estimate;
  estimate.number = QStringLiteral("EST-000001");
  estimate.customerName = QStringLiteral("Adwoa Boateng");
  estimate.total = 250;
  struct Case {
    const char* momo;
    const char* cash;
    const char* status;
    bool enabled;
  };
  const Case cases[] = {
      {"200", "50", "Paid in full", true},      {"200", "49.99", "Remaining GH₵0.01", false},
      {"200", "60", "Over by GH₵10.00", false}, {"", "", "Remaining GH₵250.00", false},
      {"249.995", "", "Paid in full", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.momo << " + " << c.cash);
    auto asked = showEstimateConversionConfirmation(window.get(), estimate);
    // The dialog is looked up right after the call without spinning, so it must already exist when
    // showEstimateConversionConfirmation returns.
    EstimateConversionDialog* dialog = conversion(window.get());
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->momo(), QString::fromLatin1(c.momo));
    QTest::keyClicks(dialog->cash(), QString::fromLatin1(c.cash));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("conversionStatus"))->text(),
              QString::fromUtf8(c.status));
    auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("conversionConfirm"));
    EXPECT_EQ(confirm->isEnabled(), c.enabled);
    // A disabled confirm means cancel is clicked instead, so every case ends its wait and leaves
    // no pending dialog for the next lookup.
    QTest::mouseClick(
        c.enabled ? confirm : dialog->findChild<QPushButton*>(QStringLiteral("conversionCancel")),
        Qt::LeftButton);
    const std::optional<Json> payments = await(std::move(asked));
    EXPECT_EQ(payments.has_value(), c.enabled);
    if (payments && QLatin1String(c.momo) == QLatin1String("200")) {
      EXPECT_EQ(*payments, Json::array({pay("momo", 200), pay("cash", 50)}));
    } else if (payments) {
      // Within the tolerance the sale is paid exactly its total.
      EXPECT_EQ(*payments, Json::array({pay("momo", 250)}));
    }
  }

  // With a zero total, empty fields also sum to the total, yet the dialog must not count as paid;
  // Escape then ends the wait with nullopt.
  estimate.total = 0;
  auto zero = showEstimateConversionConfirmation(window.get(), estimate);
  EstimateConversionDialog* dialog = conversion(window.get());
  EXPECT_FALSE(dialog->paidInFull());
  EXPECT_FALSE(dialog->findChild<QPushButton*>(QStringLiteral("conversionConfirm"))->isEnabled());
  QTest::keyClick(dialog, Qt::Key_Escape);
  EXPECT_EQ(await(std::move(zero)), std::nullopt);
}

TEST_F(EstimatesPageTest, ConvertingFromTheCardDeductsStockAndEmptiesTheList) {
  const Estimate estimate = makeEstimate();
  open();
  ASSERT_EQ(page->model()->rowCount(), 1);
  EXPECT_EQ(page->model()->estimate(0).lines.size(), 2u);
  EXPECT_FALSE(page->findChild<EmptyState*>()->isVisibleTo(page));

  clickCardButton(page->list(), 0, QStringLiteral("convert"));
  ASSERT_TRUE(spinUntil([&] { return conversion(window.get()) != nullptr; }));
  EstimateConversionDialog* dialog = conversion(window.get());
  EXPECT_EQ(dialog->title(), "Convert estimate to sale?");
  const auto values = dialog->findChildren<QLabel*>(QStringLiteral("receiptValue"));
  ASSERT_EQ(values.size(), 3);
  EXPECT_EQ(values[0]->text(), "Adwoa Boateng");
  EXPECT_EQ(values[1]->text(), "7");  // units, where the card counts 2 products
  EXPECT_EQ(values[2]->text(), "GH₵250.00");
  QTest::keyClicks(dialog->momo(), QStringLiteral("200"));
  QTest::keyClicks(dialog->cash(), QStringLiteral("50"));
  // Return in the cash field submits the dialog.
  QTest::keyClick(dialog->cash(), Qt::Key_Return);

  // Conversion finishes later, so the test waits for the notice; on timeout the message prints
  // whatever notice was shown.
  ASSERT_TRUE(spinUntil([&] {
    return noticeText() == "Estimate converted. Stock has been deducted.";
  })) << noticeText().toStdString();
  EXPECT_EQ(listed("Tap")->stockQuantity, 7);
  EXPECT_EQ(listed("Valve")->stockQuantity, 6);
  ASSERT_FALSE(store->sales.empty());
  EXPECT_DOUBLE_EQ(store->sales.front().total, 250);
  EXPECT_EQ(store->sales.front().status.toLower(), "paid");
  EXPECT_EQ(page->model()->rowCount(), 0);
  EXPECT_TRUE(page->findChild<EmptyState*>()->isVisibleTo(page));
  EXPECT_FALSE(page->list()->isVisibleTo(page));
  (void)estimate;
}

// The click at (5, 5) hits the overlay outside the dialog. No notice may appear, the estimate must
// remain, and the Tap stock must still be 10.
TEST_F(EstimatesPageTest, ClickingOutsideTheConversionConvertsNothing) {
  makeEstimate();
  open();
  clickCardButton(page->list(), 0, QStringLiteral("convert"));
  ASSERT_TRUE(spinUntil([&] { return conversion(window.get()) != nullptr; }));
  auto* overlay = window->findChild<QWidget*>(QStringLiteral("dialogOverlay"));
  QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(spinUntil([&] { return conversion(window.get()) == nullptr; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(noticeText(), QString());
  EXPECT_EQ(store->estimates.size(), 1u);
  EXPECT_EQ(listed("Tap")->stockQuantity, 10);
}

TEST_F(EstimatesPageTest, OpenInPurchaseSwitchesTheShellWithTheEstimateInTheCart) {
  const Estimate estimate = makeEstimate();
  // The cart is cleared so that two cart lines after the click can only come from the estimate.
  store->clearCart();
  shell = std::make_unique<AppShell>(store.get(), [] {});
  shell->resize(1280, 800);
  shell->show();
  // Selecting page 2 and notifying listeners moves the shell to the sales page; the edit button
  // must then switch it to page 1 with the estimate loaded for editing.
  store->selectPage(2);
  store->notifyListeners();
  QCoreApplication::processEvents();
  auto* salesPage = shell->findChild<SalesPage*>();
  ASSERT_NE(salesPage, nullptr);
  EstimateListView* list = salesPage->estimatesPage()->list();
  // Scrolling the list into view makes its visual rect match where the click lands.
  salesPage->ensureWidgetVisible(list);
  clickCardButton(list, 0, QStringLiteral("edit"));
  EXPECT_EQ(store->pageIndex, 1);
  ASSERT_TRUE(store->editingEstimate.has_value());
  EXPECT_EQ(store->editingEstimate->number, estimate.number);
  EXPECT_EQ(store->cart.size(), 2u);
  EXPECT_EQ(shell->findChild<QStackedWidget*>(QStringLiteral("pageStack"))->currentIndex(), 1);
}

// Only the pure layout function is checked here: each part must lie inside the card and no two
// parts may overlap. 620 and 619 straddle the width below which the last button is expected to be
// 132 px wide.
TEST_F(EstimatesPageTest, CardsKeepTheirControlsInsideAtEveryWidth) {
  for (int width : {1000, 700, 620, 619, 360}) {
    SCOPED_TRACE(width);
    const QRect row(0, 0, width, EstimateCard::rowHeight(width));
    const auto layout = EstimateCard::layoutCard(row);
    std::vector<QRect> parts = {layout.icon, layout.details, layout.total};
    for (const PaintedButton& button : layout.buttons) parts.push_back(button.rect);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_TRUE(layout.card.contains(parts[i])) << i;
      for (std::size_t j = i + 1; j < parts.size(); ++j) {
        EXPECT_FALSE(parts[i].intersects(parts[j])) << i << " and " << j;
      }
    }
    if (width < 620) {
      EXPECT_EQ(layout.buttons.back().rect.width(), 132);
    }
  }
}

}  // namespace
}  // namespace qb::test
