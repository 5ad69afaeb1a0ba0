#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "store/store_fixture.h"
#include "ui/common/notice.h"
#include "ui/common/product_form_dialog.h"

namespace qb::test {

constexpr int kWaitMs = 30'000;

// A store over a real local business file, signed in as its administrator, and a shown
// window 1280 x 800 to put the inventory screens in.
class InventoryScreenTest : public LocalStoreTest {
 protected:
  void SetUp() override {
    LocalStoreTest::SetUp();
    window = std::make_unique<QWidget>();
    window->resize(1280, 800);
    window->show();
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window.get());
  }

  void TearDown() override {
    // Dialogs and pages finish their animations and deferred deletes before the store goes.
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    LocalStoreTest::TearDown();
  }

  // Puts `page` in the window, filling it.
  template <typename Page>
  Page* place(Page* page) {
    page->setParent(window.get());
    page->setGeometry(window->rect());
    page->show();
    QCoreApplication::processEvents();
    return page;
  }

  void resizeWindow(int width, int height = 800) {
    window->resize(width, height);
    for (QObject* child : window->children()) {
      if (auto* widget = qobject_cast<QWidget*>(child); widget && widget->isVisible()) {
        widget->setGeometry(window->rect());
      }
    }
    QCoreApplication::processEvents();
  }

  // A product created through the engine; `pending` marks its count as not yet taken.
  Product addStocked(const QString& name, int stock, int capacity = 100, bool pending = false,
                     const QString& category = QStringLiteral("Glass"), double price = 10) {
    Json body = {{"name", name.toStdString()}, {"category", category.toStdString()},
                 {"selling_price", price},     {"stock_quantity", stock},
                 {"stock_capacity", capacity}, {"count_pending", pending}};
    await(engine->createProduct(std::move(body)));
    for (const Product& product : await(engine->products())) {
      if (product.name == name) return product;
    }
    ADD_FAILURE() << "no product named " << name.toStdString();
    return {};
  }

  // Signs in as a new user with `role` and builds a fresh loaded store for them.
  void signInAs(const QString& role) {
    const qint64 id = addUser(role);
    engine->signInAs(id);
    store->dispose();
    store = makeStore();
    await(store->load());
  }

  template <typename T = QWidget>
  T* find(const QString& name) const {
    return window->findChild<T*>(name);
  }

  // The dialog open in the window, if any.
  ProductFormDialog* openDialog() const {
    for (auto* dialog : window->findChildren<ProductFormDialog*>()) {
      if (!dialog->isFinished()) return dialog;
    }
    return nullptr;
  }
  ProductFormDialog* waitForDialog() const {
    ProductFormDialog* dialog = nullptr;
    (void)QTest::qWaitFor([&] { return (dialog = openDialog()) != nullptr; }, kWaitMs);
    return dialog;
  }
  bool waitUntilNoDialog() const {
    return QTest::qWaitFor([&] { return window->findChildren<ProductFormDialog*>().isEmpty(); },
                           kWaitMs);
  }

  QString noticeText() const {
    NoticeBar* bar = Notice::current(window.get());
    return bar ? bar->text() : QString();
  }
  bool waitForNotice(const QString& text) const {
    return QTest::qWaitFor([&] { return noticeText() == text; }, kWaitMs);
  }

  static void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton);
    QCoreApplication::processEvents();
  }
  static void retype(QLineEdit* edit, const QString& text) {
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(edit, Qt::Key_Delete);
    } else {
      QTest::keyClicks(edit, text);
    }
  }
  template <typename T = QWidget>
  static T* child(QWidget* parent, const char* name) {
    return parent ? parent->findChild<T*>(QString::fromLatin1(name)) : nullptr;
  }

  std::unique_ptr<QWidget> window;
};

}  // namespace qb::test
