/*
 * Tests the app form dialog and the form field pair on real widgets. showAppFormDialog puts the
 * dialog made by a build callback on an overlay over the window and returns a task. The task
 * yields the value given to finishWith, or nullopt when the dialog is dismissed or its window is
 * destroyed. The fixture's open() builds a dialog whose Save button finishes with 42 and keeps a
 * guarded pointer to it, so each test can drive the dialog and then await the task. The cases
 * cover placement at the 600 px breakpoint, the close button, outside clicks and Escape, the fade
 * before the value arrives, the action row and title wrapping, and when a pair of fields stacks.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "support/await.h"
#include "ui/common/form_field_pair.h"
#include "ui/common/product_form_dialog.h"

namespace qb {
namespace {

using namespace std::chrono_literals;
using test::await;
using DialogTask = QCoro::Task<std::optional<int>>;

// Looks the overlay up by object name, so it returns null once the overlay has been destroyed; the
// fade test relies on that.
QWidget* overlayOf(QWidget& window) {
  return window.findChild<QWidget*>(QStringLiteral("dialogOverlay"));
}

// A window with one dialog open at a time: a body, a "Save" button that closes it with 42.
class FormDialogTest : public ::testing::Test {
 protected:
  // The window is shown before any dialog opens, so placement is computed against a real, laid-out
  // window.
  void SetUp() override {
    window.resize(800, 700);
    window.show();
  }

  // Each call replaces `dialog` with the newly built one. barrierDismissible and onClose are
  // passed through to the dialog, and transition defaults to no fade; only the fade test passes a
  // non-zero length.
  DialogTask open(bool barrierDismissible = true, std::function<void()> onClose = {},
                  std::chrono::milliseconds transition = 0ms) {
    auto build = [this, onClose = std::move(onClose)]() {
      auto* made = new ProductFormDialog(QStringLiteral("Edit product"));
      made->setBody(new QLabel(QStringLiteral("Body")));
      QPushButton* save = made->addButton(QStringLiteral("Save"));
      save->setObjectName(QStringLiteral("save"));
      // The dialog is the connection's context object, so the connection goes away with the
      // dialog.
      QObject::connect(save, &QPushButton::clicked, made, [made] { made->finishWith(42); });
      if (onClose) made->setOnClose(onClose);
      dialog = made;
      return made;
    };
    return showAppFormDialog<int>(&window, std::move(build), barrierDismissible, transition);
  }

  void clickSave() {
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
  }

  // Clicks go to the overlay, not the dialog, in overlay coordinates; the events processed
  // afterwards let a dismissal take effect before the test checks it.
  void clickAt(QPoint point) {
    QTest::mouseClick(overlayOf(window), Qt::LeftButton, Qt::NoModifier, point);
    QCoreApplication::processEvents();
  }

  QWidget window;
  // A QPointer becomes null when the dialog is deleted, which is what ASSERT_TRUE(dialog) tests.
  QPointer<ProductFormDialog> dialog;
};

// The window size to test, the geometry the dialog is expected to get in it, and whether it should
// be in compact mode.
struct PlacementCase {
  QSize window;
  QRect dialog;
  bool compact;
};

// Traced cases: at 599 px wide the dialog fills the window and is compact. At 600 px it floats
// with a 24 px margin, so 600 − 48 = 552 by 700 − 48 = 652. At 1280×900 it is capped at 720×760
// and centred, (1280 − 720) / 2 = 280 and (900 − 760) / 2 = 70. At 599×900 it is full width, but
// its height is still capped and centred at y = 70.
TEST_F(FormDialogTest, FillsNarrowWindowsAndFloatsWithAMarginInWiderOnes) {
  const PlacementCase cases[] = {
      {{599, 700}, {0, 0, 599, 700}, true},
      {{600, 700}, {24, 24, 552, 652}, false},
      // Never wider than 720 px nor taller than 760 px, centred in what is left.
      {{1280, 900}, {280, 70, 720, 760}, false},
      {{599, 900}, {0, 70, 599, 760}, true},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height());
    window.resize(c.window);
    auto task = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->geometry(), c.dialog);
    EXPECT_EQ(overlayOf(window)->geometry(), window.rect());
    EXPECT_EQ(dialog->compact(), c.compact);
    EXPECT_EQ(dialog->cornerRadius(), c.compact ? 0 : 20);
    auto* title = dialog->findChild<QWidget*>(QStringLiteral("dialogTitle"));
    EXPECT_EQ(title->font().pixelSize(), c.compact ? 20 : Theme::kTitleLargeSize);
    // A short body leaves its empty space above the action row, which ends the dialog.
    auto* actions = dialog->findChild<QWidget*>(QStringLiteral("dialogActions"));
    // QRect::bottom() is height − 1, so this means the action row reaches the dialog's last pixel
    // row.
    EXPECT_EQ(actions->geometry().bottom(), dialog->height() - 1);
    clickSave();
    EXPECT_EQ(await(std::move(task)), 42);
  }
}

// Resizing the window while the dialog is open re-places it at once: at 500 px, below the
// breakpoint, it fills the window and turns compact without being reopened.
TEST_F(FormDialogTest, FollowsTheWindowAcrossTheBreakpointWhileOpen) {
  window.resize(900, 700);
  auto task = open();
  EXPECT_FALSE(dialog->compact());
  window.resize(500, 700);
  EXPECT_EQ(dialog->geometry(), QRect(0, 0, 500, 700));
  EXPECT_TRUE(dialog->compact());
  clickSave();
  EXPECT_EQ(await(std::move(task)), 42);
}

// The close button exists in both dialogs but is hidden without an onClose callback. In the second
// dialog the callback dismisses the dialog itself, so clicking it counts one call and the task
// yields nullopt.
TEST_F(FormDialogTest, ShowsACloseButtonOnlyWithACloseCallback) {
  auto plain = open();
  auto* close = dialog->findChild<QToolButton*>(QStringLiteral("dialogCloseButton"));
  ASSERT_NE(close, nullptr);
  EXPECT_FALSE(close->isVisibleTo(dialog));
  clickSave();
  EXPECT_EQ(await(std::move(plain)), 42);

  int closed = 0;
  auto withClose = open(true, [&] {
    ++closed;
    dialog->dismiss();
  });
  close = dialog->findChild<QToolButton*>(QStringLiteral("dialogCloseButton"));
  EXPECT_TRUE(close->isVisibleTo(dialog));
  EXPECT_EQ(close->toolTip(), "Cancel");
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(await(std::move(withClose)), std::nullopt);
}

// A non-dismissible dialog ignores both the outside click and Escape and its task stays pending
// until Save. A dismissible one ignores a click on its own centre and ends with nullopt on a click
// at (5, 5) or on Escape.
TEST_F(FormDialogTest, OutsideClicksAndEscapeCloseOnlyADismissibleDialog) {
  auto fixed = open(false);
  clickAt(QPoint(5, 5));
  QTest::keyClick(dialog, Qt::Key_Escape);
  QCoreApplication::processEvents();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(fixed.isReady());
  clickSave();
  EXPECT_EQ(await(std::move(fixed)), 42);

  auto dismissible = open(true);
  // A click on the dialog's own empty space is inside it.
  clickAt(dialog->geometry().center());
  EXPECT_FALSE(dismissible.isReady());
  EXPECT_FALSE(dialog->isFinished());
  clickAt(QPoint(5, 5));
  EXPECT_EQ(await(std::move(dismissible)), std::nullopt);

  auto escaped = open(true);
  QTest::keyClick(dialog, Qt::Key_Escape);
  EXPECT_EQ(await(std::move(escaped)), std::nullopt);
}

// Awaits inside a coroutine so the moment the value arrives can be observed. With a 60 ms fade,
// one round of events after Save leaves the task pending and the overlay visible; by the time
// co_await returns, the overlay is gone.
TEST_F(FormDialogTest, TheValueArrivesOnlyAfterTheDialogHasFadedAway) {
  std::optional<int> received;
  bool overlayGoneOnArrival = false;
  auto caller = [&]() -> QCoro::Task<void> {
    auto shown = open(true, {}, 60ms);
    received = co_await std::move(shown);
    overlayGoneOnArrival = overlayOf(window) == nullptr;
  };
  auto running = caller();
  clickSave();
  QCoreApplication::processEvents();
  // Closed, still fading: the caller has not been given the value.
  EXPECT_FALSE(running.isReady());
  EXPECT_EQ(received, std::nullopt);
  ASSERT_NE(overlayOf(window), nullptr);
  EXPECT_TRUE(overlayOf(window)->isVisible());

  await(std::move(running));
  EXPECT_EQ(received, 42);
  EXPECT_TRUE(overlayGoneOnArrival);
}

// The dialog has no buttons and cannot be dismissed by the user, so only the window's destruction
// can end the wait; the test expects nullopt rather than a task that never finishes.
TEST_F(FormDialogTest, AWindowThatGoesAwayEndsTheWaitWithoutAValue) {
  auto doomed = std::make_unique<QWidget>();
  doomed->resize(700, 600);
  doomed->show();
  auto build = [] { return new ProductFormDialog(QStringLiteral("Orphan")); };
  auto task = showAppFormDialog<int>(doomed.get(), std::move(build), false, 0ms);
  doomed.reset();
  EXPECT_EQ(await(std::move(task)), std::nullopt);
}

// Three buttons of very different label lengths are expected to get equal widths (within 1 px for
// rounding) with an 8 px gap: each x is the previous button's right() + 1 + 8.
TEST_F(FormDialogTest, ActionButtonsShareTheRowEqually) {
  auto task = open();
  dialog->addButton(QStringLiteral("A much longer label than the others"), ButtonVariant::Outlined);
  dialog->addButton(QStringLiteral("X"), ButtonVariant::Text);
  QCoreApplication::processEvents();
  auto* row = dialog->findChild<QWidget*>(QStringLiteral("dialogActions"));
  const auto buttons = row->findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 3);
  for (qsizetype i = 1; i < buttons.size(); ++i) {
    EXPECT_NEAR(buttons[i]->width(), buttons[0]->width(), 1);
    EXPECT_EQ(buttons[i]->x(), buttons[i - 1]->geometry().right() + 1 + 8);
  }
  clickSave();
  EXPECT_EQ(await(std::move(task)), 42);
}

// heightForWidth(300) is expected to be capped at two line spacings for an eight-times repeated
// title, and to be one line for a short title on the same widget.
TEST_F(FormDialogTest, ALongTitleTakesAtMostTwoLines) {
  auto task = open();
  dialog->setTitle(QString(QStringLiteral("Window frame aluminium profile ")).repeated(8));
  auto* title = dialog->findChild<QWidget*>(QStringLiteral("dialogTitle"));
  const int line = title->fontMetrics().lineSpacing();
  EXPECT_EQ(title->heightForWidth(300), 2 * line);
  dialog->setTitle(QStringLiteral("Short"));
  EXPECT_EQ(title->heightForWidth(300), line);
  clickSave();
  EXPECT_EQ(await(std::move(task)), 42);
}

// A pair inside a fixed-width body, in a window of the given width.
struct PairCase {
  // Width of the top-level window, which decides compactness separately from the pair's own width.
  int windowWidth;
  // Fixed width of the body that holds the pair; the pair fills it.
  int pairWidth;
  // Whether the two fields are expected one above the other.
  bool stacked;
};

// Stacking needs both a window under 600 px and a pair under 480 px. So 500/450 and 599/479 stack,
// while 700/450 (wide window), 500/480 (wide pair) and 600/479 sit side by side. Side by side, the
// fields share the width with a 12 px gap; stacked, each takes the full width with 12 px between
// them.
TEST(FormFieldPairTest, StacksOnlyInANarrowWindowWhenItIsNarrowItself) {
  const PairCase cases[] = {
      {700, 450, false}, {500, 450, true}, {500, 480, false}, {599, 479, true}, {600, 479, false},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "window " << c.windowWidth << ", pair " << c.pairWidth);
    QWidget window;
    window.resize(c.windowWidth, 600);
    auto* body = new QWidget(&window);
    body->setGeometry(0, 0, c.pairWidth, 400);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* pair = new FormFieldPair(new QLineEdit, new QLineEdit, body);
    column->addWidget(pair);
    column->addStretch(1);
    window.show();
    // Delivers only the pending layout requests, so the geometries are final without running the
    // whole event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    const QRect first = pair->first()->geometry();
    const QRect second = pair->second()->geometry();
    EXPECT_EQ(pair->stacked(), c.stacked);
    if (c.stacked) {
      EXPECT_EQ(first.width(), c.pairWidth);
      EXPECT_EQ(second.width(), c.pairWidth);
      EXPECT_EQ(second.top(), first.bottom() + 1 + 12);
      // The pair is as tall as both fields.
      EXPECT_GE(pair->height(), first.height() + 12 + second.height());
    } else {
      EXPECT_EQ(first.top(), second.top());
      EXPECT_NEAR(first.width(), second.width(), 1);
      EXPECT_EQ(first.width() + 12 + second.width(), c.pairWidth);
      EXPECT_EQ(second.left(), first.right() + 1 + 12);
    }
  }
}

// The pair stays 450 px wide and only the window shrinks, from 700 to 500 px. The second field is
// then expected below the first at full width, so the pair must react to the window's width, not
// only its own.
TEST(FormFieldPairTest, ReArrangesWhenOnlyTheWindowChanges) {
  QWidget window;
  window.resize(700, 600);
  auto* body = new QWidget(&window);
  body->setGeometry(0, 0, 450, 400);
  auto* pair = new FormFieldPair(new QLineEdit, new QLineEdit, body);
  pair->setGeometry(0, 0, 450, 200);
  window.show();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  EXPECT_EQ(pair->first()->y(), pair->second()->y());

  window.resize(500, 600);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  EXPECT_GT(pair->second()->y(), pair->first()->geometry().bottom());
  EXPECT_EQ(pair->second()->width(), 450);
}

}  // namespace
}  // namespace qb
