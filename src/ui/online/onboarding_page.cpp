/*
 * Builds the form for creating a new business on the online service, checks it locally, sends it
 * through the ApiClient, and then either passes the returned user to the `signedIn` continuation
 * or replaces the form with the service's completion message. The constructor creates one edit per
 * `kFields` entry and files the edit and its FormField row under the same key in `_fields` and
 * `_rows`. `validate`, `submit` and the destructor all reach the fields through those two maps.
 * Page state lives in `_submitting`, `_error` and `_completion`, and each change to them is
 * followed by `updateState`, which derives what is visible and enabled. The Create button goes
 * through `startSubmit`, which runs `submit` as a coroutine guarded by a QPointer.
 */
#include "ui/online/onboarding_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "api/api_client.h"
#include "api/errors.h"
#include "ui/common/keyboard.h"
#include "ui/common/secret_field.h"
#include "ui/common/theme.h"
#include "ui/inventory/affix_field.h"
#include "ui/inventory/form_field.h"
#include "ui/inventory/full_screen_page.h"

namespace qb {

namespace {

// `key` names the field in `_fields`, `_rows` and its object name. `required` makes an empty or
// blank text fail with "Required". `hidden` gives password echo and the minimum-length check.
struct FieldSpec {
  const char* key;
  const char* label;
  bool required;
  bool hidden;
};

// In form order.
constexpr FieldSpec kFields[] = {
    {"business_name", "Business address", true, false},
    {"name", "Your full name", true, false},
    {"email", "Email address", true, false},
    {"phone", "Business phone", false, false},
    {"password", "Password (12–72 characters)", true, true},
    {"confirm", "Re-enter password", true, true},
};

// The validation message spells "12" out as its own literal, so a change here needs that text
// changed too. Only this lower bound of the label's 12–72 range is checked on this page.
constexpr int kMinPassword = 12;

// Plain text keeps service messages and typed text from being read as rich text. Word wrap lets
// long messages fit the 480-pixel card.
QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// This list repeats the keys of `kFields` in the same order and has to be kept in step with it by
// hand.
const QStringList& OnboardingPage::fieldKeys() {
  static const QStringList keys{"business_name", "name", "email", "phone", "password", "confirm"};
  return keys;
}

OnboardingPage::OnboardingPage(ApiClient* client, QString serviceHost,
                               std::function<QCoro::Task<void>(AppUser)> signedIn,
                               std::function<void()> back, QWidget* parent)
    : QWidget(parent),
      _client(client),
      _serviceHost(std::move(serviceHost)),
      _signedIn(std::move(signedIn)),
      _onBack(std::move(back)) {
  setObjectName(QStringLiteral("onboardingPage"));
  Keyboard::install();
  const ThemeColors& c = Theme::colors();
  setAutoFillBackground(true);
  QPalette background = palette();
  background.setColor(QPalette::Window, c.pageBackground);
  setPalette(background);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* bar = new FullScreenBar(QStringLiteral("Quillbase"), this);
  bar->setObjectName(QStringLiteral("onboardingBar"));
  _back = bar->backButton();
  _back->setObjectName(QStringLiteral("onboardingBack"));
  connect(_back, &QToolButton::clicked, this, [this] {
    if (_onBack) _onBack();
  });
  outer->addWidget(bar);
  BackKeys::install(this, _back);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("onboardingScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // With no focus on the scroll area, Tab moves straight between the fields.
  scroll->setFocusPolicy(Qt::NoFocus);
  outer->addWidget(scroll, 1);
  auto* page = new QWidget(scroll);
  page->setObjectName(QStringLiteral("onboardingContent"));
  // The `#id` selector limits the background to this widget, so child widgets keep their own
  // styles.
  page->setStyleSheet(
      QStringLiteral("#onboardingContent { background: %1; }").arg(c.pageBackground.name()));
  scroll->setWidget(page);
  _pageLayout = new QVBoxLayout(page);
  _pageLayout->setContentsMargins(24, 24, 24, 32);
  // The stretches of 1, 100 and 1 centre the card and let it grow up to its 480-pixel maximum. The
  // stretch added after the row keeps the card at the top.
  auto* row = new QHBoxLayout;
  _pageLayout->addLayout(row);
  _pageLayout->addStretch(1);

  auto* card = new QFrame(page);
  card->setObjectName(QStringLiteral("onboardingCard"));
  card->setMaximumWidth(480);
  card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  card->setStyleSheet(QStringLiteral("#onboardingCard { background: %1; border: 1px solid %2; "
                                     "border-radius: 16px; }")
                          .arg(c.surface.name(), c.outlineVariant.name()));
  row->addStretch(1);
  row->addWidget(card, 100);
  row->addStretch(1);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(28, 28, 28, 24);
  column->setSpacing(12);

  auto* heading = plainLabel(QStringLiteral("Create your business"), card);
  heading->setObjectName(QStringLiteral("onboardingHeading"));
  heading->setFont(Theme::font(Theme::kTitleLargeSize, QFont::Bold));
  column->addWidget(heading);

  // The label starts empty and hidden (see `updateState`). It takes focus and text selection so
  // the business address can be reached and copied from the keyboard.
  _completionLabel = plainLabel(QString(), card);
  _completionLabel->setObjectName(QStringLiteral("onboardingCompletion"));
  _completionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                            Qt::TextSelectableByKeyboard);
  _completionLabel->setFocusPolicy(Qt::StrongFocus);
  _completionLabel->setAccessibleName(QStringLiteral("Your business address"));
  column->addWidget(_completionLabel);

  _form = new QWidget(card);
  _form->setObjectName(QStringLiteral("onboardingForm"));
  auto* form = new QVBoxLayout(_form);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(12);
  auto* intro =
      plainLabel(QStringLiteral("Your business is created at once and you are signed in as its "
                                "administrator. Spaces in your business address are converted "
                                "automatically."),
                 _form);
  intro->setObjectName(QStringLiteral("onboardingIntro"));
  intro->setStyleSheet(QStringLiteral("color: %1;").arg(c.onSurfaceVariant.name()));
  form->addWidget(intro);
  // Tab order is chained in `kFields` order, and the last field is then linked to the Create
  // button.
  QWidget* previous = nullptr;
  for (const FieldSpec& entry : kFields) {
    const QString key = QString::fromLatin1(entry.key);
    QLineEdit* edit = nullptr;
    // Only the business name is an AffixField, built with the service host and a slash, matching
    // the `{host}/{slug}` address form.
    if (key == QLatin1String("business_name")) {
      edit = new AffixField(_serviceHost + QStringLiteral("/"), QString());
      edit->setPlaceholderText(QStringLiteral("enterprise"));
    } else {
      edit = new QLineEdit;
    }
    edit->setObjectName(QStringLiteral("signup_") + key);
    edit->setAccessibleName(QString::fromUtf8(entry.label));
    if (entry.hidden) {
      edit->setEchoMode(QLineEdit::Password);
      edit->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    }
    if (key == QLatin1String("email")) {
      edit->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    }
    if (key == QLatin1String("phone")) edit->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    auto* fieldRow = new FormField(QString::fromUtf8(entry.label), edit, _form);
    fieldRow->setObjectName(QStringLiteral("signupRow_") + key);
    form->addWidget(fieldRow);
    // `validate` indexes both maps with `operator[]` for every `kFields` key, so each key must be
    // added here.
    _fields[key] = edit;
    _rows[key] = fieldRow;
    if (previous) setTabOrder(previous, edit);
    previous = edit;
  }
  _errorLabel = plainLabel(QString(), _form);
  _errorLabel->setObjectName(QStringLiteral("onboardingError"));
  _errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(c.error.name()));
  _errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form->addWidget(_errorLabel);
  _create = new QPushButton(QStringLiteral("Create business"), _form);
  _create->setObjectName(QStringLiteral("createBusinessButton"));
  _create->setAccessibleName(QStringLiteral("Create business"));
  _create->setMinimumHeight(44);
  Theme::setButtonVariant(_create, ButtonVariant::Filled);
  // The button goes through `startSubmit` instead of `submit` because `submit` returns a task that
  // must be driven as a coroutine.
  connect(_create, &QPushButton::clicked, this, &OnboardingPage::startSubmit);
  form->addWidget(_create);
  setTabOrder(previous, _create);
  // Enter in any field creates the business.
  setDefaultButton(_form, _create);
  column->addWidget(_form);
  // The first call hides the completion and error labels and sets the button's idle text.
  updateState();
}

OnboardingPage::~OnboardingPage() {
  // The typed passwords do not outlive the page, not even in freed memory.
  for (QLineEdit* edit : _fields) wipeField(edit);
}

// An unknown key gives nullptr.
QLineEdit* OnboardingPage::field(const QString& key) const { return _fields.value(key); }

QString OnboardingPage::fieldError(const QString& key) const {
  FormField* row = _rows.value(key);
  return row ? row->error() : QString();
}

void OnboardingPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // On show, focus goes to the business name unless the completion message has replaced the form.
  if (!_completion) Keyboard::focusAndSelect(_fields.value(QStringLiteral("business_name")));
}

void OnboardingPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Below 600 pixels wide the page margins shrink. For example, a 480-wide window gets 12, 12, 12,
  // 16 instead of 24, 24, 24, 32.
  if (width() < 600) {
    _pageLayout->setContentsMargins(12, 12, 12, 16);
  } else {
    _pageLayout->setContentsMargins(24, 24, 24, 32);
  }
}

// Every row is given its message on each pass, including an empty one, so errors from an earlier
// attempt are cleared. Each field gets at most one message, tested in this order: missing, then
// confirm mismatch, then too short. For example, password "abcdefghijklm" with confirm "abc" gives
// confirm "Passwords do not match", while both at "short" give each "Use at least 12 characters".
// The first failing field in form order gets the focus.
bool OnboardingPage::validate() {
  bool valid = true;
  QLineEdit* firstInvalid = nullptr;
  for (const FieldSpec& entry : kFields) {
    const QString key = QString::fromLatin1(entry.key);
    const QString text = _fields[key]->text();
    QString message;
    if (entry.required && text.trimmed().isEmpty()) {
      message = QStringLiteral("Required");
    } else if (key == QLatin1String("confirm") &&
               text != _fields[QStringLiteral("password")]->text()) {
      message = QStringLiteral("Passwords do not match");
    } else if (entry.hidden && text.size() < kMinPassword) {
      message = QStringLiteral("Use at least 12 characters");
    }
    _rows[key]->setError(message);
    if (!message.isEmpty()) {
      valid = false;
      if (!firstInvalid) firstInvalid = _fields[key];
    }
  }
  if (firstInvalid) Keyboard::focusAndSelect(firstInvalid);
  return valid;
}

// The lambda captures nothing and takes the guard as a parameter, so the guard lives in the
// coroutine frame and not in a lambda capture that could be gone.
void OnboardingPage::startSubmit() {
  if (_submitting) return;
  auto run = [](QPointer<OnboardingPage> self) -> QCoro::Task<void> {
    if (!self) co_return;
    auto submitting = self->submit();
    co_await std::move(submitting);
  };
  run(QPointer<OnboardingPage>(this));
}

QCoro::Task<void> OnboardingPage::submit() {
  // Nothing is sent while a request is running or after the completion message is shown. A failed
  // validation has already marked the rows.
  if (_submitting || _completion || !validate()) co_return;
  // The page can be destroyed while the request is awaited, so every later use of `this` is
  // checked through this guard.
  QPointer<OnboardingPage> self(this);
  _submitting = true;
  _error.reset();
  updateState();
  // Text fields are trimmed before sending, but the password is sent as typed, so outer spaces
  // count. Confirm is never sent.
  auto text = [this](const char* key) {
    return _fields[QString::fromLatin1(key)]->text().trimmed().toStdString();
  };
  Json body = Json::object();
  body["business_name"] = text("business_name");
  body["name"] = text("name");
  body["email"] = text("email");
  body["phone"] = text("phone");
  body["password"] = _fields[QStringLiteral("password")]->text().toStdString();
  std::optional<QString> failure;
  // The root's own continuation, copied: a sign-up that was sent is followed through into the
  // new workspace even when this page was left meanwhile (the business exists by then).
  std::function<QCoro::Task<void>(AppUser)> signedIn = _signedIn;
  try {
    auto signingUp = _client->signup(std::move(body));
    // With no `user` object, the `message` and `url` strings are shown instead, and a missing one
    // becomes empty. For example, "Check your mail" and "host/acme" give "Check your mail\n\nYour
    // business address:\nhost/acme".
    Json answer = co_await std::move(signingUp);
    auto user = answer.find("user");
    if (user != answer.end() && user->is_object()) {
      AppUser signedUp = AppUser::fromJson(*user);
      auto accepting = signedIn(std::move(signedUp));
      co_await std::move(accepting);
    } else if (self) {
      auto textOf = [&answer](const char* key) {
        auto found = answer.find(key);
        return found != answer.end() && found->is_string()
                   ? QString::fromStdString(found->get<std::string>())
                   : QString();
      };
      _completion =
          textOf("message") + QStringLiteral("\n\nYour business address:\n") + textOf("url");
    }
  } catch (const ApiException& error) {
    failure = error.message();
  } catch (const std::exception&) {
    failure = QStringLiteral("Could not connect. Please try again.");
  }
  // Once the page is gone, none of its members are touched.
  if (!self) co_return;
  _submitting = false;
  _error = failure;
  updateState();
  // After completion, focus lands on the address. After a failure, focus goes to Create so that
  // Enter retries.
  if (_completion) {
    _completionLabel->setFocus(Qt::OtherFocusReason);
  } else if (failure) {
    _create->setFocus(Qt::OtherFocusReason);
  }
}

// All visibility, enabled and text states come from `_submitting`, `_error` and `_completion`, so
// this must be called after any of them changes. Fields and the button are disabled while a
// request runs.
void OnboardingPage::updateState() {
  _form->setVisible(!_completion);
  _completionLabel->setVisible(_completion.has_value());
  _completionLabel->setText(_completion.value_or(QString()));
  for (QLineEdit* edit : _fields) edit->setEnabled(!_submitting);
  _create->setEnabled(!_submitting);
  _create->setText(_submitting ? QStringLiteral("Please wait…")
                               : QStringLiteral("Create business"));
  _errorLabel->setText(_error.value_or(QString()));
  _errorLabel->setVisible(_error.has_value());
}

}  // namespace qb
