#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <memory>
#include <optional>

#include "api/errors.h"
#include "local_business/business_backup.h"
#include "local_business/local_business_api.h"
#include "local_business/repository.h"
#include "platform/clock.h"
#include "support/await.h"
#include "support/temp_app_data.h"
#include "ui/backup/backup_files.h"
#include "ui/backup/backup_recovery_page.h"
#include "ui/backup/restore_local_page.h"
#include "ui/common/file_picker.h"
#include "ui/common/product_form_dialog.h"
#include "ui/common/status_message.h"
#include "ui/common/theme.h"

namespace qb {
namespace {

using test::await;

constexpr int kWaitMs = 30'000;
const QString kBackupPassword = QStringLiteral("a long backup password");
const QString kDamaged =
    QStringLiteral("Backup password is incorrect or the file is damaged. No records were changed.");

// Signs a user in without hashing a password (sign-in has tests of its own).
class TestEngine : public LocalBusinessApi {
 public:
  using LocalBusinessApi::LocalBusinessApi;
  void signInAs(std::optional<qint64> userId) { _userId = userId; }
};

// The open dialog of the window of `page`, if any.
ProductFormDialog* openDialog(QWidget* page) {
  for (auto* dialog : page->window()->findChildren<ProductFormDialog*>()) {
    if (!dialog->isFinished()) return dialog;
  }
  return nullptr;
}

ProductFormDialog* waitForDialog(QWidget* page) {
  ProductFormDialog* dialog = nullptr;
  (void)QTest::qWaitFor([&] { return (dialog = openDialog(page)) != nullptr; }, kWaitMs);
  return dialog;
}

// A real business (created once through the engine, copied into each test's own
// LOCALAPPDATA), an engine signed in as its administrator, a scripted file picker and a
// folder for the files it hands out.
class BackupPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Json document = businessTemplate();
    repository = await(SqliteBusinessRepository::open(clock));
    await(repository->create(document));
    engine = std::make_unique<TestEngine>(repository.get(), clock);
    engine->signInAs(1);
  }

  void TearDown() override {
    engine.reset();
    if (repository) await(repository->close());
  }

  static Json businessTemplate() {
    static const Json document = [] {
      test::TempAppData folder;
      auto repository = await(SqliteBusinessRepository::open());
      Json form = {{"name", "Corner Hardware"},
                   {"admin_name", "Ama Owner"},
                   {"email", "owner@shop.example"},
                   {"phone", "020 000 0000"},
                   {"password", "correct horse battery"}};
      await(LocalBusinessApi::create(repository.get(), std::move(form)));
      Json created = *await(repository->read());
      await(repository->close());
      return created;
    }();
    return document;
  }

  Json document() { return *await(repository->read()); }

  void addProduct(const QString& name) {
    Json body = {{"name", name.toStdString()},
                 {"category", "Glass"},
                 {"selling_price", 12.5},
                 {"stock_quantity", 4},
                 {"stock_capacity", 100}};
    await(engine->createProduct(std::move(body)));
  }

  QString file(const QString& name) const { return files.filePath(name); }

  void writeBackup(const QString& path, const Json& of) {
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(BusinessBackup::encodeNow(of, kBackupPassword));
  }

  static void click(QWidget* page, const char* name) {
    auto* button = page->findChild<QAbstractButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
  }

  static void typePassword(QWidget* page, const QString& password) {
    auto* field = page->findChild<QLineEdit*>(QStringLiteral("backupPassword"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    field->setText(password);
  }

  static QString passwordOf(QWidget* page) {
    return page->findChild<QLineEdit*>(QStringLiteral("backupPassword"))->text();
  }

  template <typename Page>
  static void waitIdle(Page* page) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->busy(); }, kWaitMs));
  }

  test::TempAppData appData;
  QTemporaryDir files;
  std::shared_ptr<TestClock> clock =
      std::make_shared<TestClock>(QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC));
  std::unique_ptr<SqliteBusinessRepository> repository;
  std::unique_ptr<TestEngine> engine;
  ScriptedFilePicker picker;
};

// The round trip users rely on: a backup exported from the backup screen, later changes,
// then the restore screen opened from the backup screen puts the exported state back. The
// hook runs before anything is replaced; the restore signs the administrator out and the
// backup screen closes. The password field never keeps its text after an action.
TEST_F(BackupPagesTest, ExportedBackupRestoresWithTheSamePassword) {
  bool hookBeforeReplace = false;
  int locks = 0;
  auto beforeRestore = [this, &hookBeforeReplace, &locks]() -> QCoro::Task<void> {
    ++locks;
    std::optional<Json> current = co_await repository->read();
    // The product added after the export must still be there when the hook runs.
    hookBeforeReplace = current && current->at("products").size() == 1;
  };
  BackupRecoveryPage page(engine.get(), repository.get(), beforeRestore, &picker);
  page.resize(900, 700);
  page.show();
  QSignalSpy closed(&page, &BackupRecoveryPage::closed);

  const Json exported = document();
  picker.answerSave(file(QStringLiteral("Quillbase-backup.qbak")));
  typePassword(&page, kBackupPassword);
  click(&page, "exportBackup");
  waitIdle(&page);
  EXPECT_EQ(page.message(), QStringLiteral("Encrypted backup saved."));
  EXPECT_EQ(page.status()->kind(), StatusMessage::Kind::Success);
  EXPECT_EQ(page.status()->textColor(), Theme::colors().primary);
  EXPECT_EQ(passwordOf(&page), QString());
  ASSERT_EQ(picker.requests().size(), 1);
  EXPECT_TRUE(picker.requests()[0].save);
  EXPECT_EQ(picker.requests()[0].title, QStringLiteral("Save encrypted business backup"));
  EXPECT_EQ(picker.requests()[0].suggestedName, QStringLiteral("Quillbase-backup.qbak"));
  EXPECT_EQ(picker.requests()[0].extensions, QStringList{QStringLiteral("qbak")});

  QFile saved(file(QStringLiteral("Quillbase-backup.qbak")));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QJsonObject outer = QJsonDocument::fromJson(saved.readAll()).object();
  EXPECT_EQ(outer.value(QStringLiteral("format")).toString(), QStringLiteral("QuillbaseBackup1"));
  EXPECT_EQ(outer.keys().size(), 5);

  addProduct(QStringLiteral("Window pane"));
  ASSERT_NE(document(), exported);

  click(&page, "restoreBackup");
  RestoreLocalPage* restore = page.restorePage();
  ASSERT_NE(restore, nullptr);
  ASSERT_TRUE(restore->isVisible());
  QSignalSpy restoreClosed(restore, &RestoreLocalPage::closed);
  QString passwordAtClose = QStringLiteral("<not closed>");
  QObject::connect(restore, &RestoreLocalPage::closed, restore,
                   [&] { passwordAtClose = passwordOf(restore); });
  picker.answerOpen(file(QStringLiteral("Quillbase-backup.qbak")));
  typePassword(restore, kBackupPassword);
  click(restore, "chooseAndRestore");

  ProductFormDialog* confirm = waitForDialog(&page);
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->title(), QStringLiteral("Restore this backup?"));
  EXPECT_EQ(confirm->findChild<QLabel*>(QStringLiteral("confirmText"))->text(),
            QStringLiteral("Business: Corner Hardware\nThis replaces current local records with "
                           "the backup. Export a current backup first."));
  EXPECT_EQ(locks, 0) << "the hook ran before the restore was confirmed";
  click(confirm, "confirmRestore");

  ASSERT_TRUE(QTest::qWaitFor([&] { return restoreClosed.size() == 1; }, kWaitMs));
  EXPECT_TRUE(restoreClosed[0][0].toBool());
  EXPECT_EQ(locks, 1);
  EXPECT_TRUE(hookBeforeReplace) << "the document was replaced before the hook ran";
  EXPECT_EQ(document(), exported);
  EXPECT_FALSE(engine->signedInUserId().has_value());
  EXPECT_EQ(passwordAtClose, QString());
  // The backup screen does not stay open for whoever comes to the PC next.
  ASSERT_EQ(closed.size(), 1);
  EXPECT_TRUE(closed[0][0].toBool()) << "the entry must learn that the business was replaced";
}

// Failures before the confirmation, a declined confirmation and a restore refused after
// it change nothing and keep the screen open; the hook runs only once "Restore" is pressed.
// The business id is plain text in the business file, so anybody can write a backup "of
// this business" with an administrator of their own: restoring one over the business needs
// its administrator signed in at that moment.
TEST_F(BackupPagesTest, RestoreThatIsRefusedOrDeclinedChangesNothing) {
  writeBackup(file(QStringLiteral("older.qbak")), document());
  Json crafted = document();
  Json intruder = crafted["users"][0];
  intruder["id"] = 50;
  intruder["email"] = "intruder@example.com";
  crafted["users"].push_back(std::move(intruder));
  writeBackup(file(QStringLiteral("crafted.qbak")), crafted);
  QFile notes(file(QStringLiteral("notes.qbak")));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("shopping list: nails, glue");
  notes.close();
  QFile huge(file(QStringLiteral("huge.qbak")));
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
  huge.close();
  QFile::resize(file(QStringLiteral("huge.qbak")), BusinessBackup::kMaxFileBytes + 1);
  addProduct(QStringLiteral("Window pane"));
  const Json before = document();

  enum class Answer { None, Cancel, CloseDialog, Restore };
  struct Case {
    const char* name;
    std::optional<QString> picked;
    QString password;
    Answer answer;
    QString message;
    std::optional<qint64> user = 1;
  };
  const Case cases[] = {
      {"wrong password", file(QStringLiteral("older.qbak")), QStringLiteral("not the password"),
       Answer::None, kDamaged},
      {"not a backup", file(QStringLiteral("notes.qbak")), kBackupPassword, Answer::None, kDamaged},
      {"missing file", file(QStringLiteral("missing.qbak")), kBackupPassword, Answer::None,
       QStringLiteral("Could not read the backup file: ")},
      {"too large", file(QStringLiteral("huge.qbak")), kBackupPassword, Answer::None,
       QStringLiteral("Backup is too large.")},
      {"picker cancelled", std::nullopt, kBackupPassword, Answer::None, QString()},
      {"confirmation cancelled", file(QStringLiteral("older.qbak")), kBackupPassword,
       Answer::Cancel, QString()},
      {"confirmation closed", file(QStringLiteral("older.qbak")), kBackupPassword,
       Answer::CloseDialog, QString()},
      {"crafted backup, nobody signed in", file(QStringLiteral("crafted.qbak")), kBackupPassword,
       Answer::Restore, QStringLiteral("Sign in to your local business."), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine->signInAs(c.user);
    int locks = 0;
    auto beforeRestore = [&locks]() -> QCoro::Task<void> {
      ++locks;
      co_return;
    };
    RestoreLocalPage page(engine.get(), beforeRestore, &picker);
    page.resize(800, 600);
    page.show();
    QSignalSpy closed(&page, &RestoreLocalPage::closed);
    picker.answerOpen(c.picked);
    typePassword(&page, c.password);
    click(&page, "chooseAndRestore");
    if (c.answer != Answer::None) {
      ProductFormDialog* confirm = waitForDialog(&page);
      ASSERT_NE(confirm, nullptr);
      if (c.answer == Answer::Cancel) {
        click(confirm, "cancel");
      } else if (c.answer == Answer::Restore) {
        click(confirm, "confirmRestore");
      } else {
        confirm->dismiss();
      }
    }
    waitIdle(&page);
    if (c.message.endsWith(QStringLiteral(": "))) {
      // Followed by the system's reason, which differs between systems.
      EXPECT_TRUE(page.message().startsWith(c.message)) << page.message().toStdString();
    } else {
      EXPECT_EQ(page.message(), c.message);
    }
    // Failures look like failures; a cancelled step leaves no line at all.
    EXPECT_EQ(page.status()->kind(),
              c.message.isEmpty() ? StatusMessage::Kind::None : StatusMessage::Kind::Error);
    EXPECT_EQ(page.status()->isVisible(), !c.message.isEmpty());
    EXPECT_EQ(locks, c.answer == Answer::Restore ? 1 : 0);
    EXPECT_TRUE(closed.isEmpty());
    EXPECT_EQ(document(), before);
    EXPECT_EQ(engine->signedInUserId(), c.user);
    EXPECT_EQ(passwordOf(&page), QString());
    EXPECT_EQ(picker.requests().last().title, QStringLiteral("Choose business backup"));
    EXPECT_EQ(picker.requests().last().extensions, QStringList{QStringLiteral("qbak")});
  }
}

// A snapshot export offers the days newest first and writes the chosen day's document as an
// ordinary backup file.
TEST_F(BackupPagesTest, SnapshotExportWritesTheChosenDay) {
  const Json firstDay = document();
  addProduct(QStringLiteral("Window pane"));  // 2024-03-01 keeps the state before this
  const Json secondDay = document();
  clock->advance(24 * 3600);
  addProduct(QStringLiteral("Door hinge"));  // 2024-03-02 keeps the state with one product
  ASSERT_NE(firstDay, secondDay);

  BackupRecoveryPage page(engine.get(), repository.get(), {}, &picker);
  page.resize(900, 700);
  page.show();
  picker.answerSave(file(QStringLiteral("snapshot.qbak")));
  typePassword(&page, kBackupPassword);
  click(&page, "exportSnapshot");

  ProductFormDialog* choice = waitForDialog(&page);
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->title(), QStringLiteral("Export daily recovery snapshot"));
  QStringList days;
  QPushButton* older = nullptr;
  for (auto* option : choice->findChildren<QPushButton*>(QStringLiteral("snapshotDay"))) {
    days << option->text();
    if (option->text() == QStringLiteral("2024-03-01")) older = option;
  }
  EXPECT_EQ(days, (QStringList{QStringLiteral("2024-03-02"), QStringLiteral("2024-03-01")}));
  ASSERT_NE(older, nullptr);
  QTest::mouseClick(older, Qt::LeftButton);
  waitIdle(&page);

  EXPECT_EQ(
      page.message(),
      QStringLiteral("Recovery snapshot exported. Restore it with the same backup password."));
  ASSERT_EQ(picker.requests().size(), 1);
  EXPECT_EQ(picker.requests()[0].suggestedName,
            QStringLiteral("Quillbase-recovery-2024-03-01.qbak"));
  QFile saved(file(QStringLiteral("snapshot.qbak")));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(BusinessBackup::decodeNow(saved.readAll(), kBackupPassword), firstDay);
}

// Exports refused before anything is encrypted or saved: wrong role, nobody signed in, a
// password of the wrong length; a cancelled save dialog writes nothing and says nothing.
TEST_F(BackupPagesTest, ExportRefusalsAndCancelWriteNothing) {
  // A cashier sharing the administrator's password record (no hashing needed).
  const qint64 cashier = 1000;
  auto addCashier = [cashier](Json& document) {
    Json user = document["users"][0];
    user["id"] = cashier;
    user["email"] = "cashier@shop.example";
    user["role"] = "cashier";
    document["users"].push_back(std::move(user));
  };
  await(repository->transaction(std::move(addCashier)));

  struct Case {
    const char* name;
    std::optional<qint64> user;
    const char* button;
    QString password;
    QString message;
  };
  const QString noPermission = QStringLiteral("You do not have permission for this action.");
  const QString signIn = QStringLiteral("Sign in to your local business.");
  const Case cases[] = {
      {"cashier, backup", cashier, "exportBackup", kBackupPassword, noPermission},
      {"cashier, snapshot", cashier, "exportSnapshot", kBackupPassword, noPermission},
      {"signed out, backup", std::nullopt, "exportBackup", kBackupPassword, signIn},
      {"signed out, snapshot", std::nullopt, "exportSnapshot", kBackupPassword, signIn},
      {"11 characters", 1, "exportBackup", QString(11, QLatin1Char('x')),
       BusinessBackup::passwordLengthMessage()},
      {"129 characters", 1, "exportBackup", QString(129, QLatin1Char('x')),
       BusinessBackup::passwordLengthMessage()},
      {"save cancelled", 1, "exportBackup", kBackupPassword, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine->signInAs(c.user);
    ScriptedFilePicker cancelling;  // answers every save dialog with "cancelled"
    BackupRecoveryPage page(engine.get(), repository.get(), {}, &cancelling);
    page.resize(900, 700);
    page.show();
    typePassword(&page, c.password);
    click(&page, c.button);
    waitIdle(&page);
    EXPECT_EQ(page.message(), c.message);
    EXPECT_EQ(passwordOf(&page), QString());
    EXPECT_EQ(openDialog(&page), nullptr) << "no snapshot choice for a refused export";
    const bool asked = !cancelling.requests().isEmpty();
    EXPECT_EQ(asked, c.message.isEmpty()) << "asked for a place to save";
  }
  EXPECT_TRUE(QDir(files.path()).isEmpty());
}

// "Cancel" while a backup is being decrypted gives the screen back at once; the decode's
// thread sees the flag, ends without a document and touches nothing. It is a thread of its
// own, not Qt's shared pool, which the application waits for when it quits; a screen that
// goes away (going back, the window closing) stops its decode the same way.
TEST_F(BackupPagesTest, ACancelledDecodeGivesTheScreenBackAndItsThreadEnds) {
  // Large enough that the decode outlasts the clicks even on a fast machine.
  Json big = document();
  for (int i = 0; i < 20'000; ++i) {
    big["products"].push_back(Json{{"id", 1000 + i},
                                   {"name", "Product " + std::to_string(i)},
                                   {"sku", "SKU-" + std::to_string(i)},
                                   {"category", "Glass"},
                                   {"selling_price", 12.5},
                                   {"cost_price", 10.0},
                                   {"stock_quantity", 4},
                                   {"stock_capacity", 100}});
  }
  writeBackup(file(QStringLiteral("big.qbak")), big);
  const Json before = document();
  int locks = 0;
  auto beforeRestore = [&locks]() -> QCoro::Task<void> {
    ++locks;
    co_return;
  };
  auto awaitEnd = [](const std::shared_ptr<BackupDecoding>& decoding) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return decoding->outcome() != BackupDecoding::Outcome::Running; }, kWaitMs));
    EXPECT_EQ(decoding->outcome(), BackupDecoding::Outcome::Cancelled);
  };

  {
    RestoreLocalPage page(engine.get(), beforeRestore, &picker);
    page.resize(800, 600);
    page.show();
    QSignalSpy closed(&page, &RestoreLocalPage::closed);
    picker.answerOpen(file(QStringLiteral("big.qbak")));
    typePassword(&page, kBackupPassword);
    click(&page, "chooseAndRestore");
    const std::shared_ptr<BackupDecoding> decoding = page.decoding();
    ASSERT_NE(decoding, nullptr);
    EXPECT_TRUE(page.busy());
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0)
        << "the decode must not hold up quitting";

    click(&page, "cancelDecode");
    // Back at once, before any event is processed.
    EXPECT_FALSE(page.busy());
    EXPECT_TRUE(decoding->cancelled());
    EXPECT_EQ(page.decoding(), nullptr);
    EXPECT_FALSE(page.findChild<QPushButton*>(QStringLiteral("cancelDecode"))->isVisible());
    EXPECT_TRUE(page.findChild<QPushButton*>(QStringLiteral("chooseAndRestore"))->isEnabled());
    EXPECT_EQ(passwordOf(&page), QString());
    awaitEnd(decoding);
    QTest::qWait(50);
    EXPECT_EQ(openDialog(&page), nullptr) << "no confirmation for a cancelled decode";
    EXPECT_EQ(page.message(), QString());
    EXPECT_FALSE(page.busy());
    EXPECT_TRUE(closed.isEmpty());

    // Going back while decoding abandons the decode and leaves.
    picker.answerOpen(file(QStringLiteral("big.qbak")));
    typePassword(&page, kBackupPassword);
    click(&page, "chooseAndRestore");
    const std::shared_ptr<BackupDecoding> second = page.decoding();
    ASSERT_NE(second, nullptr);
    click(&page, "back");
    ASSERT_EQ(closed.size(), 1);
    EXPECT_FALSE(closed[0][0].toBool());
    awaitEnd(second);
  }

  // The screen destroyed mid-decode, as when the window closes.
  auto page = std::make_unique<RestoreLocalPage>(engine.get(), beforeRestore, &picker);
  page->show();
  picker.answerOpen(file(QStringLiteral("big.qbak")));
  typePassword(page.get(), kBackupPassword);
  click(page.get(), "chooseAndRestore");
  const std::shared_ptr<BackupDecoding> third = page->decoding();
  ASSERT_NE(third, nullptr);
  page.reset();
  EXPECT_TRUE(third->cancelled());
  awaitEnd(third);
  QTest::qWait(50);

  EXPECT_EQ(locks, 0);
  EXPECT_EQ(document(), before);
}

}  // namespace
}  // namespace qb
