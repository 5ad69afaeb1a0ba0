// The settings page over a real store on the local engine: layout, roles, saving the
// profile, the member dialog, and the update check against a real loopback server.
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "api/http_client.h"
#include "api/qt_http_client.h"
#include "store/store_fixture.h"
#include "support/small_stack.h"
#include "ui/common/notice.h"
#include "ui/reports_settings/access_row.h"
#include "ui/reports_settings/settings_page.h"
#include "ui/reports_settings/team_member_dialog.h"
#include "ui/reports_settings/windows_update_card.h"

namespace qb::test {
namespace {

// The update check never leaves the machine in these tests.
UpdateCheckOptions offlineUpdates() {
  UpdateCheckOptions options;
  // Points at a loopback port so that any check made with these options fails on this machine
  // instead of reaching a real update host.
  options.host = QStringLiteral("http://127.0.0.1:9");
  // The installed build is 40, which the update card tests compare against: a manifest with build
  // 41 counts as newer, while builds 40 and 39 report the latest version (1.0.0).
  options.installed = {QStringLiteral("1.0.0"), QStringLiteral("40")};
  // A real QtHttpClient is used, so checks go over real sockets to whatever host is set.
  options.makeClient = [] { return std::make_unique<QtHttpClient>(); };
  // Reports that the browser could not be opened; UpdateCardTest replaces this with a recorder.
  options.openUrl = [](const QUrl&) { return false; };
  return options;
}

TEST(MemberInitials, SplitAtSingleBlanksKeepingCase) {
  struct Case {
    const char* name;
    const char* initials;
  };
  // Takes the first letter of each non-empty word and keeps its case, so "kofi ama mensah" gives
  // "kam". Doubled or leading blanks add no letter, and an empty name gives an empty result.
  for (const Case& c : {Case{"Ama Owusu", "AO"}, Case{"Ama  Owusu", "AO"},
                        Case{"kofi ama mensah", "kam"}, Case{" Esi", "E"}, Case{"", ""}}) {
    EXPECT_EQ(memberInitials(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials)) << c.name;
  }
}

class SettingsPageTest : public LocalStoreTest {
 protected:
  // The page is destroyed first because it was built over store.get() and must not outlive the
  // store that the base teardown deals with.
  void TearDown() override {
    page.reset();
    LocalStoreTest::TearDown();
  }

  // Each call replaces any earlier page. processEvents lets the layout settle so that geometry and
  // visibility checks see the final sizes.
  SettingsPage& open(int width = 1100) {
    page = std::make_unique<SettingsPage>(store.get(), offlineUpdates());
    page->resize(width, 1000);
    page->show();
    QCoreApplication::processEvents();
    return *page;
  }

  // The page holds the old store, so callers reset the page before calling this. The old store is
  // disposed, and a new user with the given role becomes the engine's signed-in user. A fresh
  // store is then built and loaded under that user.
  void signInAs(const char* role) {
    store->dispose();
    engine->signInAs(addUser(QString::fromLatin1(role)));
    store = makeStore();
    await(store->load());
  }

  template <typename T = QWidget>
  T* find(const char* name) const {
    return page->findChild<T*>(QString::fromLatin1(name));
  }

  std::unique_ptr<SettingsPage> page;
};

TEST_F(SettingsPageTest, ProfileAndTeamCardsSitSideBySideAboveSevenHundredEightyPixels) {
  open(781);
  EXPECT_TRUE(page->cardsSideBySide());
  EXPECT_EQ(find("storeProfileCard")->y(), find("teamAccessCard")->y());
  // 780 is the first width at which the cards stack: at 781 the two cards share a y coordinate, at
  // 780 the team card moves below the profile card.
  page->resize(780, 1000);
  QCoreApplication::processEvents();
  EXPECT_FALSE(page->cardsSideBySide());
  EXPECT_LT(find("storeProfileCard")->y(), find("teamAccessCard")->y());
}

TEST_F(SettingsPageTest, RolesDecideWhoSavesAndWhoManagesTheTeam) {
  struct Case {
    const char* role;
    bool canSave;
    bool managesTeam;
  };
  for (const Case& c : {Case{"cashier", false, false}, Case{"manager", true, false}}) {
    SCOPED_TRACE(c.role);
    // Dropped before signInAs because signInAs disposes the store this page was built on.
    page.reset();
    signInAs(c.role);
    open();
    EXPECT_EQ(find<QPushButton>("saveProfile")->isEnabled(), c.canSave);
    EXPECT_EQ(find<QPushButton>("saveProfile")->text(), "Save profile");
    auto* note = find<QLabel>("teamNote");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "Only administrators can manage user accounts.");
    EXPECT_EQ(find("addTeamMember"), nullptr);
  }
}

TEST_F(SettingsPageTest, FieldsComeFromTheSettingsAndSavingReportsTheOutcome) {
  await(store->load());
  // Replaces the settings with only an email and a numeric phone, to check how missing and
  // non-string fields are shown.
  store->settings = Json{{"email", "till@shop.example"}, {"phone", 233}};
  open();
  // With no name in the settings, the field shows "Quillbase"; the phone number 233 appears as the
  // text "233", and the missing address appears as an empty field.
  EXPECT_EQ(find<QLineEdit>("businessName")->text(), "Quillbase");
  EXPECT_EQ(find<QLineEdit>("invoiceEmail")->text(), "till@shop.example");
  EXPECT_EQ(find<QLineEdit>("phone")->text(), "233");
  EXPECT_EQ(find<QLineEdit>("address")->text(), "");

  find<QLineEdit>("businessName")->setText(QStringLiteral("Corner Hardware Ltd"));
  find<QLineEdit>("address")->setText(QStringLiteral("12 Ring Road"));
  // save() returns before the work completes, so the busy state and the "Saving..." label can be
  // checked before the result is awaited.
  auto saving = page->save();
  EXPECT_TRUE(page->saving());
  EXPECT_EQ(find<QPushButton>("saveProfile")->text(), "Saving...");
  await(std::move(saving));
  EXPECT_FALSE(page->saving());
  ASSERT_NE(Notice::current(page.get()), nullptr);
  EXPECT_EQ(Notice::current(page.get())->text(), "Workspace settings saved.");
  // Reads what the engine persisted. Currency is checked because it must survive a save from a
  // form that never edits it.
  const Json stored = document()["settings"];
  EXPECT_EQ(stored["company_name"], "Corner Hardware Ltd");
  EXPECT_EQ(stored["address"], "12 Ring Road");
  EXPECT_EQ(stored["currency"], "GHS");

  // A manager may not change the profile of a local business: the engine says so.
  page.reset();
  signInAs("manager");
  open();
  await(page->save());
  ASSERT_NE(Notice::current(page.get()), nullptr);
  EXPECT_EQ(Notice::current(page.get())->text(), "You do not have permission for this action.");
}

// A fresh local store lists only the signed-in user, so the team list starts at one row.
TEST_F(SettingsPageTest, ALocalStaffLoginCreatedFromTheDialogCanSignIn) {
  await(store->load());
  open();
  auto* list = find<QListView>("teamList");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->model()->rowCount(), 1);

  QTest::mouseClick(find<QPushButton>("addTeamMember"), Qt::LeftButton);
  TeamMemberDialog* dialog = nullptr;
  // The dialog is looked up under the page's top-level window, polling because it may appear only
  // after event processing.
  ASSERT_TRUE(spinUntil([&] { return (dialog = page->window()->findChild<TeamMemberDialog*>()); }));
  EXPECT_EQ(dialog->title(), "Create local staff login");
  EXPECT_TRUE(dialog->createsLocalLogin());
  // The guard turns null if the dialog deletes itself after a successful submit, which the check
  // after the second submit allows for.
  QPointer<TeamMemberDialog> guard(dialog);
  auto field = [&](const char* name) { return dialog->findChild<QLineEdit*>(name); };
  EXPECT_EQ(field("staffPassword")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog->findChild<QComboBox*>("staffRole")->currentText(), "cashier");

  // A short password is refused in red and the dialog stays.
  field("staffName")->setText(QStringLiteral("Esi Mensah"));
  field("staffEmail")->setText(QStringLiteral("esi@shop.example"));
  field("staffPassword")->setText(QStringLiteral("short"));
  await(dialog->submit());
  // "short" has 5 characters, below the 12-character minimum, so the dialog shows the error and
  // stays open.
  EXPECT_EQ(dialog->errorText(), "Use a password of 12–72 characters.");
  EXPECT_FALSE(dialog->isFinished());

  // "a long enough secret" has 20 characters, within 12–72.
  field("staffPassword")->setText(QStringLiteral("a long enough secret"));
  dialog->findChild<QComboBox*>("staffRole")->setCurrentText(QStringLiteral("manager"));
  await(dialog->submit());
  EXPECT_TRUE(guard.isNull() || guard->isFinished());
  // The list gains the new member once the store picks up the change, which may happen only after
  // events run.
  ASSERT_TRUE(spinUntil([&] { return list->model()->rowCount() == 2; }));

  // Logging in through the engine with the new credentials proves the account exists with the name
  // and the role chosen in the dialog.
  const AppUser esi = await(
      engine->login(QStringLiteral("esi@shop.example"), QStringLiteral("a long enough secret")));
  EXPECT_EQ(esi.name, "Esi Mensah");
  EXPECT_EQ(esi.role, "manager");
}

// An online workspace invites a member through the real client: the service's refusal shows in
// red and keeps the form; its link switches the dialog to the link view, and "Copy link" copies it.
class OnlineInvitationTest : public OnlineStoreTest {
 protected:
  // The store talks to the loopback server through the fixture's client and shares the fixture
  // clock. The shown top-level window gives the dialog a parent to open under.
  void SetUp() override {
    OnlineStoreTest::SetUp();
    StockStoreOptions options;
    options.clock = clock;
    store = StockStore::remote(client.get(), userJsonUser(), nullptr, std::move(options));
    window = std::make_unique<QWidget>();
    window->resize(1100, 900);
    window->show();
    QCoreApplication::processEvents();
  }

  void TearDown() override {
    window.reset();
    OnlineStoreTest::TearDown();
  }

  // Scripts the reply that the loopback server gives to a POST on the invitations path.
  void answerInvitation(int status, const Json& body) {
    server.script("POST", "/api/invitations",
                  {LoopbackReply::json(status, QByteArray::fromStdString(body.dump()))});
  }

  std::unique_ptr<QWidget> window;
};

TEST_F(OnlineInvitationTest, RefusalStaysInTheFormAndALinkCanBeCopied) {
  // The returned awaitable completes only when the dialog closes, so it is awaited after cancel at
  // the end.
  auto showing = addTeamMemberDialog(window.get(), store.get());
  TeamMemberDialog* dialog = nullptr;
  ASSERT_TRUE(spinUntil([&] { return (dialog = window->findChild<TeamMemberDialog*>()); }));
  EXPECT_EQ(dialog->title(), "Invite team member");
  EXPECT_FALSE(dialog->createsLocalLogin());
  EXPECT_EQ(dialog->findChild<QLineEdit*>("staffName"), nullptr) << "no name for an invitation";
  EXPECT_EQ(dialog->findChild<QLineEdit*>("staffPassword"), nullptr);
  auto* create = dialog->findChild<QPushButton*>("memberCreate");
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->text(), "Create invitation");

  // The email has surrounding blanks; the request body checked below holds it trimmed.
  dialog->findChild<QLineEdit*>("staffEmail")->setText(QStringLiteral("  esi@shop.example "));
  dialog->findChild<QComboBox*>("staffRole")->setCurrentText(QStringLiteral("manager"));
  // The 422 body's error text is what the dialog must show in red.
  answerInvitation(422, {{"error", "This email already belongs to the team."}});
  await(dialog->submit());
  EXPECT_EQ(dialog->errorText(), "This email already belongs to the team.");
  EXPECT_FALSE(dialog->findChild<QLabel*>("invitationLink")->isVisibleTo(dialog));
  EXPECT_TRUE(create->isVisibleTo(dialog));

  const QString link = QStringLiteral("https://shop.example/invite/0f3a9c");
  answerInvitation(200, {{"invitation_url", link.toStdString()}});
  await(dialog->submit());
  const auto sent = server.requests("POST", "/api/invitations");
  // Both submits reach the server, the refused one and the accepted one; only the last body is
  // checked.
  ASSERT_EQ(sent.size(), 2);
  EXPECT_EQ(Json::parse(sent.last().body.toStdString()),
            Json({{"email", "esi@shop.example"}, {"role", "manager"}}));
  auto* shown = dialog->findChild<QLabel*>("invitationLink");
  EXPECT_TRUE(shown->isVisibleTo(dialog));
  EXPECT_EQ(shown->text(), link);
  EXPECT_FALSE(create->isVisibleTo(dialog));

  auto* copy = dialog->findChild<QPushButton*>("memberCopyLink");
  ASSERT_NE(copy, nullptr);
  QTest::mouseClick(copy, Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
  // Closing the dialog lets the awaitable from addTeamMemberDialog complete.
  dialog->cancel(true);
  await(std::move(showing));
}

TEST_F(OnlineInvitationTest, TheDialogStaysOpenAndBusyUntilTheInvitationAnswers) {
  auto showing = addTeamMemberDialog(window.get(), store.get());
  TeamMemberDialog* dialog = nullptr;
  ASSERT_TRUE(spinUntil([&] { return (dialog = window->findChild<TeamMemberDialog*>()); }));
  QPointer<TeamMemberDialog> guarded(dialog);
  dialog->findChild<QLineEdit*>("staffEmail")->setText(QStringLiteral("esi@shop.example"));
  LoopbackReply slow = LoopbackReply::json(
      200, QByteArray(R"({"invitation_url":"https://shop.example/invite/77"})"));
  // The delay keeps the request running long enough to try Escape and cancel while it is in
  // flight.
  slow.delay = std::chrono::milliseconds(400);
  server.script("POST", "/api/invitations", {slow});
  QTest::mouseClick(dialog->findChild<QPushButton*>("memberCreate"), Qt::LeftButton);
  // Waits until the server has received the request, so the dialog is known to be mid-request.
  ASSERT_TRUE(spinUntil([&] { return server.requests("POST", "/api/invitations").size() == 1; }));

  // Escape and a click beside it do nothing while the request runs.
  QTest::keyClick(dialog, Qt::Key_Escape);
  // cancel reports true, yet the dialog stays open while the request runs, as the next checks
  // show.
  EXPECT_TRUE(dialog->cancel(true));
  QCoreApplication::processEvents();
  ASSERT_TRUE(guarded);
  EXPECT_FALSE(dialog->isFinished());
  EXPECT_FALSE(dialog->findChild<QPushButton*>("memberClose")->isEnabled());

  // The guard is tested first because the dialog could have been deleted while events ran.
  ASSERT_TRUE(spinUntil([&] {
    return guarded && guarded->findChild<QLabel*>("invitationLink")->isVisibleTo(guarded);
  }));
  EXPECT_EQ(dialog->findChild<QLabel*>("invitationLink")->text(),
            "https://shop.example/invite/77");
  // Showing the link does not close the dialog; it stays until it is closed explicitly.
  EXPECT_FALSE(dialog->isFinished());
  dialog->cancel(true);
  await(std::move(showing));
}

class UpdateCardTest : public ::testing::Test {
 protected:
  // Starts from the offline options but aims at the loopback server. openUrl records each URL and
  // returns browserWorks, so a test can make the browser fail.
  void SetUp() override {
    options = offlineUpdates();
    options.host = server.origin();
    options.openUrl = [this](const QUrl& url) {
      opened.append(url);
      return browserWorks;
    };
    card = std::make_unique<WindowsUpdateCard>(options);
    card->show();
  }

  // Scripts the reply that the loopback server gives to a GET on the manifest path.
  void answer(int status, const char* body) {
    server.script("GET", WindowsUpdateCard::kManifestPath,
                  {LoopbackReply::json(status, QByteArray(body))});
  }

  QPushButton* button(const char* name) const { return card->findChild<QPushButton*>(name); }

  LoopbackServer server;
  UpdateCheckOptions options;
  std::unique_ptr<WindowsUpdateCard> card;
  QList<QUrl> opened;
  bool browserWorks = true;
};

TEST_F(UpdateCardTest, ANewerBuildOffersGetUpdateAndBadAnswersKeepTheLastVerdict) {
  const QString failed =
      QStringLiteral("Could not check for updates. Connect to the internet and try again.");
  struct Step {
    int status;
    const char* body;
    QString text;
    bool available;
  };
  // Build 41 is newer than the installed 40, so an update is offered. The following failures (304,
  // 500, version "2.1", build "forty", an array, text that is not JSON) show the failure text but
  // keep the earlier verdict. A quoted "40" is read as 40, which equals the installed build, and
  // 39 is older, so both report the latest version. The final 404 keeps that false verdict.
  const Step steps[] = {
      {200, R"({"build_number": 41, "version": "1.1.0"})",
       "Version 1.1.0 is available. Save your work and close Quillbase before running the new "
       "installer.",
       true},
      {304, "", failed, true},
      {500, R"({"build_number": 42, "version": "1.2.0"})", failed, true},
      {200, R"({"build_number": 42, "version": "2.1"})", failed, true},
      {200, R"({"build_number": "forty", "version": "1.2.0"})", failed, true},
      {200, R"([41])", failed, true},
      {200, "not json", failed, true},
      {200, R"({"build_number": "40", "version": "1.0.0"})", "You have the latest version (1.0.0).",
       false},
      {200, R"({"build_number": 39, "version": "0.9.0"})", "You have the latest version (1.0.0).",
       false},
      {404, "{}", failed, false},
  };
  EXPECT_EQ(card->status(), "Install new versions without removing your saved drafts.");
  for (const Step& step : steps) {
    SCOPED_TRACE(step.body);
    answer(step.status, step.body);
    await(card->check());
    EXPECT_EQ(card->status(), step.text);
    EXPECT_EQ(card->updateAvailable(), step.available);
    EXPECT_EQ(button("getUpdate")->isVisible(), step.available);
    // The check button is enabled again after every answer, failed or not.
    EXPECT_TRUE(button("checkForUpdates")->isEnabled());
  }
  const auto requests = server.requests("GET", WindowsUpdateCard::kManifestPath);
  // One request per check; none are served from a cache, and the request asks for no-cache.
  ASSERT_EQ(requests.size(), static_cast<qsizetype>(std::size(steps)));
  EXPECT_EQ(requests.front().header("Cache-Control"), "no-cache");
}

TEST_F(UpdateCardTest, OneCheckRunsAtATimeAndGetUpdateOpensTheDownloadPage) {
  LoopbackReply slow = LoopbackReply::json(200, R"({"build_number": 41, "version": "1.1.0"})");
  slow.delay = std::chrono::milliseconds(100);
  server.script("GET", WindowsUpdateCard::kManifestPath, {slow});
  QTest::mouseClick(button("checkForUpdates"), Qt::LeftButton);
  EXPECT_TRUE(card->checking());
  EXPECT_EQ(button("checkForUpdates")->text(), "Checking…");
  EXPECT_FALSE(button("checkForUpdates")->isEnabled());
  // This second click lands on a disabled button, so the server sees only one request.
  QTest::mouseClick(button("checkForUpdates"), Qt::LeftButton);
  QSignalSpy checked(card.get(), &WindowsUpdateCard::checked);
  ASSERT_TRUE(spinUntil([&] { return checked.count() > 0; }));
  EXPECT_EQ(server.requests().size(), 1);
  ASSERT_TRUE(card->updateAvailable());

  QTest::mouseClick(button("getUpdate"), Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1);
  // The download page is the manifest host's origin followed by "/#download-windows".
  EXPECT_EQ(opened[0].toString(), server.origin() + "/#download-windows");
  browserWorks = false;
  QTest::mouseClick(button("getUpdate"), Qt::LeftButton);
  // When the browser cannot be opened, the status names the host so the user can open it by hand.
  EXPECT_EQ(card->status(), "Open 127.0.0.1 in your browser to download the update.");
}

// A 20 KB manifest nested 10,000 deep is refused by the reader, on the stack of a Windows
// main thread, and the card says the check failed.
TEST_F(UpdateCardTest, ADeeplyNestedManifestIsRefusedOnASmallStack) {
  // 10,000 opening and 10,000 closing brackets, 20,000 bytes in all.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  const std::string manifests[] = {
      R"({"build_number":)" + deep + R"(,"version":"1.1.0"})",
      R"({"build_number":41,"version":"1.1.0","notes":)" + deep + "}",
      deep,
  };
  for (const std::string& body : manifests) {
    HttpResponse response;
    response.status = 200;
    response.body = QByteArray::fromStdString(body);
    // Starts with a value so that the check proves the reader replaced it with nothing.
    std::optional<UpdateManifest> read = UpdateManifest{1, "x"};
    runWithStack(kWindowsMainStack, [&] { read = readUpdateManifest(response); });
    EXPECT_FALSE(read.has_value()) << body.substr(0, 60);
  }
  HttpResponse valid;
  valid.status = 200;
  // Nesting three arrays deep is accepted, so only excessive depth is refused.
  valid.body = R"({"build_number":41,"version":"1.1.0","notes":[[["fine"]]]})";
  std::optional<UpdateManifest> read;
  runWithStack(kWindowsMainStack, [&] { read = readUpdateManifest(valid); });
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->buildNumber, 41);
  EXPECT_EQ(read->version, "1.1.0");

  // The same deep manifest through the card's full check gives the failure text and no update.
  answer(200, manifests[0].c_str());
  await(card->check());
  EXPECT_EQ(card->status(), "Could not check for updates. Connect to the internet and try again.");
  EXPECT_FALSE(card->updateAvailable());
}

TEST_F(UpdateCardTest, NoServerGivesTheFailureText) {
  options.host = QStringLiteral("http://127.0.0.1:9");  // discard port: nothing listens
  card = std::make_unique<WindowsUpdateCard>(options);
  await(card->check());
  EXPECT_EQ(card->status(), "Could not check for updates. Connect to the internet and try again.");
  EXPECT_FALSE(card->updateAvailable());
}

}  // namespace
}  // namespace qb::test
