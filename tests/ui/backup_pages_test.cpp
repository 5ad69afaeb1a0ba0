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
// sign-out hook runs before anything is replaced, and the backup screen stays open.
TEST_F(BackupPagesTest, ExportedBackupRestoresWithTheSamePassword) {
  bool lockedBeforeReplace = false;
  int locks = 0;
  auto beforeRestore = [this, &lockedBeforeReplace, &locks]() -> QCoro::Task<void> {
    ++locks;
    std::optional<Json> current = co_await repository->read();
    // The product added after the export must still be there when the hook runs.
    lockedBeforeReplace = current && current->at("products").size() == 1;
    engine->signInAs(std::nullopt);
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
  picker.answerOpen(file(QStringLiteral("Quillbase-backup.qbak")));
  typePassword(restore, kBackupPassword);
  click(restore, "chooseAndRestore");

  ProductFormDialog* confirm = waitForDialog(&page);
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->title(), QStringLiteral("Restore this backup?"));
  EXPECT_EQ(confirm->findChild<QLabel*>(QStringLiteral("confirmText"))->text(),
            QStringLiteral("Business: Corner Hardware\nThis replaces current local records with "
                           "the backup. Export a current backup first."));
  EXPECT_EQ(locks, 0) << "signed out before the restore was confirmed";
  click(confirm, "confirmRestore");

  ASSERT_TRUE(QTest::qWaitFor([&] { return restoreClosed.size() == 1; }, kWaitMs));
  EXPECT_TRUE(restoreClosed[0][0].toBool());
  EXPECT_EQ(locks, 1);
  EXPECT_TRUE(lockedBeforeReplace) << "the document was replaced before the sign-out hook ran";
  EXPECT_EQ(document(), exported);

  // Back on the backup screen, whose actions now ask for a sign-in.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.restorePage() == nullptr; }, kWaitMs));
  EXPECT_TRUE(closed.isEmpty());
  // The screen says the restore worked; the export line before it is gone.
  EXPECT_EQ(page.message(), QStringLiteral("Backup restored. Sign in to Corner Hardware."));
  EXPECT_EQ(page.status()->kind(), StatusMessage::Kind::Success);
  click(&page, "exportBackup");
  waitIdle(&page);
  EXPECT_EQ(page.message(), QStringLiteral("Sign in to your local business."));
  EXPECT_EQ(page.status()->kind(), StatusMessage::Kind::Error);
  EXPECT_EQ(page.status()->textColor(), Theme::colors().error);
  click(&page, "back");
  ASSERT_EQ(closed.size(), 1);
  EXPECT_TRUE(closed[0][0].toBool()) << "the entry must learn that the business was replaced";
}

// Failures before the confirmation and a declined confirmation change nothing, never run the
// sign-out hook and keep the screen open.
TEST_F(BackupPagesTest, RestoreThatIsRefusedOrDeclinedChangesNothing) {
  writeBackup(file(QStringLiteral("older.qbak")), document());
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

  enum class Answer { None, Cancel, CloseDialog };
  struct Case {
    const char* name;
    std::optional<QString> picked;
    QString password;
    Answer answer;
    QString message;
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int locks = 0;
    auto beforeRestore = [&locks]() -> QCoro::Task<void> {
      ++locks;
      co_return;
    };
    RestoreLocalPage page(repository.get(), beforeRestore, &picker);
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
    EXPECT_EQ(locks, 0);
    EXPECT_TRUE(closed.isEmpty());
    EXPECT_EQ(document(), before);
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
    EXPECT_EQ(openDialog(&page), nullptr) << "no snapshot choice for a refused export";
    const bool asked = !cancelling.requests().isEmpty();
    EXPECT_EQ(asked, c.message.isEmpty()) << "asked for a place to save";
  }
  EXPECT_TRUE(QDir(files.path()).isEmpty());
}

}  // namespace
}  // namespace qb
