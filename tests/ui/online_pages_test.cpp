// The sign-in, sign-up and start-up screens on their own: what they check before anything is
// sent, what they show of an answer, and their keyboard.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "api/api_client.h"
#include "platform/secure_storage.h"
#include "support/await.h"
#include "support/loopback_server.h"
#include "ui/common/keyboard.h"
#include "ui/common/resources.h"
#include "ui/online/login_page.h"
#include "ui/online/onboarding_page.h"
#include "ui/online/startup_page.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// Clears the field by select-all and Backspace, then types, so the new text replaces anything
// already there.
void type(QLineEdit* field, const QString& text) {
  field->setFocus();
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClicks(field, text);
}

// Every control a keyboard user meets has a name for tests and for screen readers.
void expectNamedControls(QWidget* page) {
  // A failure names the control's class when it has no object name, and the object name when it
  // has no accessible name.
  for (QWidget* stop : Keyboard::tabStops(page)) {
    EXPECT_FALSE(stop->objectName().isEmpty()) << stop->metaObject()->className();
    EXPECT_FALSE(stop->accessibleName().isEmpty()) << stop->objectName().toStdString();
  }
}

// An e-mail and password pair, at least one of which is empty or only spaces.
struct BlankCase {
  const char* email;
  const char* password;
};

class LoginPageBlankTest : public ::testing::TestWithParam<BlankCase> {};

TEST_P(LoginPageBlankTest, AsksForBothWithoutSigningIn) {
  initUiResources();
  int calls = 0;
  // The first argument is an optional preset slug, given as none here. The sign-in callback counts
  // its calls, so the test can prove it was never invoked.
  LoginPage page(
      std::nullopt, "quillbase.app",
      [&](QString, QString, std::optional<QString>) -> QCoro::Task<std::vector<BusinessChoice>> {
        ++calls;
        co_return std::vector<BusinessChoice>{};
      },
      [] {});
  page.resize(1280, 800);
  page.show();
  type(page.emailField(), QString::fromUtf8(GetParam().email));
  type(page.passwordField(), QString::fromUtf8(GetParam().password));
  QTest::mouseClick(page.findChild<QPushButton*>("signInButton"), Qt::LeftButton);
  // The check happens before anything is sent. A blank or space-only e-mail and an empty password
  // all produce the same message.
  EXPECT_EQ(page.error(), "Enter your email and password.");
  EXPECT_TRUE(page.findChild<QLabel*>("loginError")->isVisible());
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(page.busy());
}

INSTANTIATE_TEST_SUITE_P(Online, LoginPageBlankTest,
                         ::testing::Values(BlankCase{"", "secret password"},
                                           BlankCase{"   ", "secret password"},
                                           BlankCase{"kofi@harbor.example", ""}));

TEST(LoginPageTest, KeyboardOrderFollowsTheCardAndPresetSlugIsSent) {
  initUiResources();
  std::optional<QString> sentSlug;
  int calls = 0;
  LoginPage page(
      QStringLiteral("harbor-goods"), "quillbase.app",
      [&](QString, QString,
          std::optional<QString> slug) -> QCoro::Task<std::vector<BusinessChoice>> {
        ++calls;
        sentSlug = slug;
        co_return std::vector<BusinessChoice>{};
      },
      [] {});
  page.resize(1280, 800);
  page.show();
  // The page is made the active window so that QApplication::focusWidget reports its focus.
  QApplication::setActiveWindow(&page);
  EXPECT_EQ(QApplication::focusWidget(), page.emailField());
  expectNamedControls(&page);
  const QList<QWidget*> stops = Keyboard::tabStops(&page);
  ASSERT_GE(stops.size(), 4);
  EXPECT_EQ(stops.at(0), page.emailField());
  EXPECT_EQ(stops.at(1), page.passwordField());
  EXPECT_EQ(stops.at(2)->objectName(), "signInButton");
  EXPECT_EQ(stops.at(3)->objectName(), "createAccountButton");

  // Enter in the e-mail moves on; Enter in the password signs in.
  QTest::keyClicks(page.emailField(), "kofi@harbor.example");
  QTest::keyClick(page.emailField(), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), page.passwordField());
  EXPECT_EQ(calls, 0);
  QTest::keyClicks(page.passwordField(), "secret password");
  QTest::keyClick(page.passwordField(), Qt::Key_Return);
  // The callback is a coroutine, so the test waits for both the call and the end of the busy
  // state.
  EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1 && !page.busy(); }));
  EXPECT_EQ(sentSlug, "harbor-goods");
}

// The errors expected under the password and confirmation fields. An empty string means that field
// shows no error.
struct PasswordCase {
  const char* password;
  const char* confirm;
  const char* passwordError;
  const char* confirmError;
};

class OnboardingPasswordTest : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(OnboardingPasswordTest, RulesShowUnderEachFieldAndNothingIsSent) {
  initUiResources();
  // The loopback server records every request, so an empty record proves the page sent nothing.
  LoopbackServer server;
  ApiClient client(server.origin() + "/api", nullptr, std::make_shared<InMemorySecureStorage>());
  int accepted = 0;
  OnboardingPage page(
      &client, "127.0.0.1",
      [&](AppUser) -> QCoro::Task<void> {
        ++accepted;
        co_return;
      },
      [] {});
  page.resize(1280, 800);
  page.show();
  type(page.field("business_name"), "Harbor Goods");
  type(page.field("name"), "Kofi Mensah");
  type(page.field("email"), "kofi@harbor.example");
  type(page.field("password"), QString::fromUtf8(GetParam().password));
  type(page.field("confirm"), QString::fromUtf8(GetParam().confirm));
  QTest::keyClick(page.field("confirm"), Qt::Key_Return);
  // A short wait gives any request a chance to go out before the record is checked.
  QTest::qWait(50);
  EXPECT_EQ(page.fieldError("password"), QString::fromUtf8(GetParam().passwordError));
  EXPECT_EQ(page.fieldError("confirm"), QString::fromUtf8(GetParam().confirmError));
  EXPECT_EQ(page.fieldError("phone"), "");
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_EQ(accepted, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Online, OnboardingPasswordTest,
    ::testing::Values(PasswordCase{"elevenchars", "elevenchars", "Use at least 12 characters",
                                   "Use at least 12 characters"},
                      PasswordCase{"twelve chars", "twelve charz", "", "Passwords do not match"},
                      PasswordCase{"", "", "Required", "Required"},
                      PasswordCase{"twelve chars", "short", "", "Passwords do not match"}));

TEST(OnboardingPageTest, EmptyRequiredFieldsSayRequiredAndTheFirstOneGetsTheFocus) {
  initUiResources();
  LoopbackServer server;
  ApiClient client(server.origin() + "/api", nullptr, std::make_shared<InMemorySecureStorage>());
  bool back = false;
  OnboardingPage page(
      &client, "127.0.0.1", [](AppUser) -> QCoro::Task<void> { co_return; }, [&] { back = true; });
  page.resize(1280, 800);
  page.show();
  QApplication::setActiveWindow(&page);
  EXPECT_EQ(QApplication::focusWidget(), page.field("business_name"));
  expectNamedControls(&page);
  type(page.field("email"), "kofi@harbor.example");
  // submit() is awaited directly instead of pressing Return, so every rule has been checked when
  // it returns.
  await(page.submit());
  for (const char* key : {"business_name", "name", "password", "confirm"}) {
    EXPECT_EQ(page.fieldError(key), "Required") << key;
  }
  EXPECT_EQ(page.fieldError("email"), "");
  // Focus moves to the first field in error, which here is the business name, even though the
  // e-mail was typed last.
  EXPECT_EQ(QApplication::focusWidget(), page.field("business_name"));
  EXPECT_TRUE(server.requests().isEmpty());

  // Escape goes back to the sign-in.
  QTest::keyClick(page.field("name"), Qt::Key_Escape);
  EXPECT_TRUE(back);
}

TEST(OnboardingPageTest, AnswerWithoutAUserShowsTheMessageAndTheAddressInsteadOfTheForm) {
  initUiResources();
  LoopbackServer server;
  // A scripted 201 reply to the sign-up carries a message and an address but no user.
  server.script("POST", "/api/businesses",
                {LoopbackReply::json(201, R"({"message":"Check your e-mail to confirm the )"
                                          R"(business.","url":"https://quillbase.app/harbor"})")});
  ApiClient client(server.origin() + "/api", nullptr, std::make_shared<InMemorySecureStorage>());
  client.retryStep = 5ms;
  int accepted = 0;
  OnboardingPage page(
      &client, "127.0.0.1",
      [&](AppUser) -> QCoro::Task<void> {
        ++accepted;
        co_return;
      },
      [] {});
  page.resize(1280, 800);
  page.show();
  type(page.field("business_name"), "  Harbor Goods ");
  type(page.field("name"), "Kofi Mensah");
  type(page.field("email"), "kofi@harbor.example");
  type(page.field("password"), " twelve chars ");
  type(page.field("confirm"), " twelve chars ");
  await(page.submit());
  // With no user in the answer, the accept callback is never called, and the page shows the
  // completion text in place of the form.
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(page.completion(),
            "Check your e-mail to confirm the business.\n\nYour business "
            "address:\nhttps://quillbase.app/harbor");
  auto* completion = page.findChild<QLabel*>("onboardingCompletion");
  EXPECT_TRUE(completion->isVisible());
  EXPECT_TRUE(completion->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_FALSE(page.findChild<QWidget*>("onboardingForm")->isVisible());
  // Trimmed texts, the password as typed.
  const QList<RecordedRequest> sent = server.requests("POST", "/api/businesses");
  ASSERT_EQ(sent.size(), 1);
  const Json body = Json::parse(sent.front().body.toStdString());
  EXPECT_EQ(body["business_name"], "Harbor Goods");
  EXPECT_EQ(body["password"], " twelve chars ");
}

TEST(StartupPageTest, ProgressShowsStageAndPercentAndAFailureOffersTryAgain) {
  initUiResources();
  int retries = 0;
  StartupPage page([&] { ++retries; });
  page.resize(1280, 800);
  page.show();
  // The progress is a fraction: 0.42 is shown as "42%" and is repeated in the emblem's accessible
  // name.
  page.setState(0.42, "Loading your workspace", std::nullopt);
  EXPECT_FALSE(page.showingError());
  EXPECT_EQ(page.stageText(), "Loading your workspace");
  EXPECT_EQ(page.percentText(), "42%");
  EXPECT_EQ(page.emblem()->accessibleName(), "Loading your workspace, 42%");
  EXPECT_TRUE(page.emblem()->turning());
  // The emblem's shown progress moves toward the target over time, so the test waits for it to
  // pass 0.41.
  EXPECT_TRUE(QTest::qWaitFor([&] { return page.emblem()->shownProgress() > 0.41; }));

  // The same state with an error text hides the emblem and shows the error heading, the text and
  // the retry button.
  page.setState(0.42, "Loading your workspace", QStringLiteral("Connection refused."));
  ASSERT_TRUE(page.showingError());
  EXPECT_FALSE(page.emblem()->isVisible());
  EXPECT_EQ(page.findChild<QLabel*>("startupErrorHeading")->text(), "Server connection failed");
  EXPECT_EQ(page.errorText(), "Connection refused.");
  QApplication::setActiveWindow(&page);
  EXPECT_EQ(QApplication::focusWidget(), page.retryButton());
  page.retryButton()->setFocus();
  // Enter on the focused retry button calls the retry callback exactly once.
  QTest::keyClick(page.retryButton(), Qt::Key_Return);
  EXPECT_EQ(retries, 1);
}

}  // namespace
}  // namespace qb::test
