/*
 * Shows the sign-in card over a gradient background and runs sign-in through the injected SignIn
 * coroutine. A submit sends the email, the password and a business slug (the chosen one, else the
 * preset). A failure shows its text under the card. A non-empty list of businesses instead
 * replaces the fields with one button per business, and pressing one submits again with that slug.
 * _busy, _error and _choices hold the page's state; updateState turns them into what is visible
 * and enabled, and the methods that change them call it afterwards.
 */
#include "ui/online/login_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "api/errors.h"
#include "ui/common/brand_mark.h"
#include "ui/common/keyboard.h"
#include "ui/common/spinner.h"
#include "ui/common/theme.h"

namespace qb {

namespace {

// Plain text makes names and messages show literally rather than as markup.
QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
  auto* label = plainLabel(text, parent);
  label->setFont(Theme::font(13, QFont::DemiBold));
  return label;
}

// A business choice: its name, and below in small type its address.
QPushButton* choiceButton(const BusinessChoice& choice, const QString& host, QWidget* parent) {
  // The object name carries the slug, so each business's button can be found by it.
  auto* button = new QPushButton(parent);
  button->setObjectName(QStringLiteral("business_") + choice.slug);
  // A business with no name shows its slug instead; the address line joins the service host and
  // the slug with "/".
  const QString name = choice.name.isEmpty() ? choice.slug : choice.name;
  const QString address = host + QStringLiteral("/") + choice.slug;
  button->setAccessibleName(name + QStringLiteral(", ") + address);
  Theme::setButtonVariant(button, ButtonVariant::Outlined);
  // Room for two lines: the theme's buttons are one line high.
  button->setStyleSheet(QStringLiteral("QPushButton { min-height: 56px; max-height: 56px; }"));
  auto* column = new QVBoxLayout(button);
  column->setContentsMargins(16, 8, 16, 8);
  column->setSpacing(2);
  auto* title = plainLabel(name, button);
  title->setObjectName(QStringLiteral("choiceName"));
  title->setWordWrap(false);
  title->setFont(Theme::font(15, QFont::DemiBold));
  // The labels let mouse events through, so a click anywhere on the button presses it.
  title->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* line = plainLabel(address, button);
  line->setObjectName(QStringLiteral("choiceAddress"));
  line->setWordWrap(false);
  line->setFont(Theme::font(12));
  line->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::colors().onSurfaceVariant.name()));
  line->setAttribute(Qt::WA_TransparentForMouseEvents);
  column->addWidget(title);
  column->addWidget(line);
  return button;
}

}  // namespace

LoginPage::LoginPage(std::optional<QString> presetSlug, QString serviceHost, SignIn signIn,
                     std::function<void()> createAccount, QWidget* parent)
    : QWidget(parent),
      _presetSlug(std::move(presetSlug)),
      _serviceHost(std::move(serviceHost)),
      _signIn(std::move(signIn)),
      _createAccount(std::move(createAccount)) {
  setObjectName(QStringLiteral("loginPage"));
  Keyboard::install();
  const ThemeColors& c = Theme::colors();

  _outer = new QVBoxLayout(this);
  _outer->setContentsMargins(24, 32, 24, 32);
  _outer->addStretch(1);
  auto* row = new QHBoxLayout;
  _outer->addLayout(row);
  _outer->addStretch(1);

  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("loginCard"));
  card->setMaximumWidth(430);
  card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  card->setStyleSheet(
      QStringLiteral("#loginCard { background: %1; border-radius: 20px; }").arg(c.surface.name()));
  row->addStretch(1);
  // With stretch weights 1, 100 and 1, the card takes nearly all spare width up to its 430 px
  // maximum, and the side stretches keep it centred.
  row->addWidget(card, 100);
  row->addStretch(1);

  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(32, 32, 32, 28);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  auto* mark = new BrandMark(44, QString::fromLatin1(BrandMark::kMark), card);
  mark->setObjectName(QStringLiteral("loginBrandMark"));
  header->addWidget(mark);
  auto* name = plainLabel(QStringLiteral("Quillbase"), card);
  name->setObjectName(QStringLiteral("loginTitle"));
  name->setFont(Theme::font(Theme::kTitleLargeSize + 2, QFont::Bold));
  header->addWidget(name, 1);
  column->addLayout(header);
  column->addSpacing(12);
  auto* subtitle = plainLabel(QStringLiteral("Sign in to your live inventory workspace."), card);
  subtitle->setObjectName(QStringLiteral("loginSubtitle"));
  subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(c.onSurfaceVariant.name()));
  column->addWidget(subtitle);
  column->addSpacing(24);

  // The fields or the business choice; only the one shown takes room.
  auto* views = new QWidget(card);
  auto* viewsLayout = new QVBoxLayout(views);
  viewsLayout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(views);

  // The fields.
  _fieldsView = new QWidget(views);
  _fieldsView->setObjectName(QStringLiteral("loginFields"));
  auto* fields = new QVBoxLayout(_fieldsView);
  fields->setContentsMargins(0, 0, 0, 0);
  fields->setSpacing(6);
  auto* emailLabel = fieldLabel(QStringLiteral("Email address"), _fieldsView);
  _email = new QLineEdit(_fieldsView);
  _email->setObjectName(QStringLiteral("loginEmail"));
  _email->setAccessibleName(QStringLiteral("Email address"));
  _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  emailLabel->setBuddy(_email);
  fields->addWidget(emailLabel);
  fields->addWidget(_email);
  fields->addSpacing(10);
  auto* passwordLabel = fieldLabel(QStringLiteral("Password"), _fieldsView);
  _password = new QLineEdit(_fieldsView);
  _password->setObjectName(QStringLiteral("loginPassword"));
  _password->setAccessibleName(QStringLiteral("Password"));
  _password->setEchoMode(QLineEdit::Password);
  _password->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
  passwordLabel->setBuddy(_password);
  fields->addWidget(passwordLabel);
  fields->addWidget(_password);
  fields->addSpacing(18);

  _signInButton = new QPushButton(QStringLiteral("Sign in securely"), _fieldsView);
  _signInButton->setObjectName(QStringLiteral("signInButton"));
  _signInButton->setAccessibleName(QStringLiteral("Sign in securely"));
  _signInButton->setMinimumHeight(44);
  Theme::setButtonVariant(_signInButton, ButtonVariant::Filled);
  // While busy the label gives way to a small turning circle.
  auto* buttonRow = new QHBoxLayout(_signInButton);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  _signInSpinner = new Spinner(_signInButton, 20, c.onPrimary);
  _signInSpinner->hide();
  buttonRow->addWidget(_signInSpinner, 0, Qt::AlignCenter);
  // The fields' sign-in passes no slug, so submit falls back to the preset one.
  connect(_signInButton, &QPushButton::clicked, this, [this] { startSubmit(std::nullopt); });
  fields->addWidget(_signInButton);
  fields->addSpacing(6);
  _createButton = new QPushButton(QStringLiteral("Create a business account"), _fieldsView);
  _createButton->setObjectName(QStringLiteral("createAccountButton"));
  _createButton->setAccessibleName(QStringLiteral("Create a business account"));
  Theme::setButtonVariant(_createButton, ButtonVariant::Text);
  connect(_createButton, &QPushButton::clicked, this, [this] {
    // Ignored while a sign-in is running.
    if (!_busy && _createAccount) _createAccount();
  });
  fields->addWidget(_createButton, 0, Qt::AlignHCenter);
  // Enter in the e-mail moves on; Enter in the password signs in.
  connect(_email, &QLineEdit::returnPressed, this, [this] {
    if (!_busy) _password->setFocus(Qt::TabFocusReason);
  });
  connect(_password, &QLineEdit::returnPressed, this, [this] { startSubmit(std::nullopt); });
  viewsLayout->addWidget(_fieldsView);

  // The business choice.
  _choiceView = new QWidget(views);
  _choiceView->setObjectName(QStringLiteral("loginChoices"));
  auto* choices = new QVBoxLayout(_choiceView);
  choices->setContentsMargins(0, 0, 0, 0);
  choices->setSpacing(8);
  auto* heading = plainLabel(QStringLiteral("Choose your business"), _choiceView);
  heading->setObjectName(QStringLiteral("chooseBusinessHeading"));
  heading->setFont(Theme::font(17, QFont::Bold));
  choices->addWidget(heading);
  _choiceList = new QVBoxLayout;
  _choiceList->setSpacing(8);
  choices->addLayout(_choiceList);
  _choiceSpinner = new Spinner(_choiceView, 24);
  _choiceSpinner->hide();
  choices->addWidget(_choiceSpinner, 0, Qt::AlignHCenter);
  _anotherAccount = new QPushButton(QStringLiteral("Use another account"), _choiceView);
  _anotherAccount->setObjectName(QStringLiteral("useAnotherAccountButton"));
  _anotherAccount->setAccessibleName(QStringLiteral("Use another account"));
  Theme::setButtonVariant(_anotherAccount, ButtonVariant::Text);
  connect(_anotherAccount, &QPushButton::clicked, this, &LoginPage::useAnotherAccount);
  choices->addWidget(_anotherAccount, 0, Qt::AlignHCenter);
  viewsLayout->addWidget(_choiceView);
  // Escape on the choice goes back to the fields.
  BackKeys::install(_choiceView, _anotherAccount);

  column->addSpacing(10);
  _errorLabel = plainLabel(QString(), card);
  _errorLabel->setObjectName(QStringLiteral("loginError"));
  _errorLabel->setFont(Theme::font(12));
  _errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(c.error.name()));
  // The error text can be selected, so it can be copied.
  _errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(_errorLabel);

  // Tab moves email, password, sign in, create account; showChoices extends the order through the
  // business buttons.
  setTabOrder(_email, _password);
  setTabOrder(_password, _signInButton);
  setTabOrder(_signInButton, _createButton);
  // The page starts with no error and no choices, and is not busy.
  updateState();
}

LoginPage::~LoginPage() {
  // The typed password does not outlive the page.
  _password->clear();
}

void LoginPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The diagonal gradient fills the whole page on every paint, behind the card.
  QLinearGradient gradient(0, 0, width(), height());
  gradient.setColorAt(0, QColor(0x0E, 0x2A, 0x22));
  gradient.setColorAt(1, QColor(0x12, 0x5E, 0x46));
  painter.fillRect(rect(), gradient);
}

void LoginPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Focus is placed each time the page is shown, not only once.
  focusFirst();
}

void LoginPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Narrow windows get tighter margins.
  if (width() < 600) {
    _outer->setContentsMargins(12, 16, 12, 16);
  } else {
    _outer->setContentsMargins(24, 32, 24, 32);
  }
}

void LoginPage::focusFirst() {
  // A business list focuses its first button; otherwise an empty email is focused, else the
  // password, so a filled-in email leads straight to the password.
  if (choosing()) {
    if (!_choiceButtons.isEmpty()) _choiceButtons.first()->setFocus(Qt::OtherFocusReason);
  } else if (_email->text().trimmed().isEmpty()) {
    Keyboard::focusAndSelect(_email);
  } else {
    Keyboard::focusAndSelect(_password);
  }
}

void LoginPage::startSubmit(std::optional<QString> slug) {
  // A second press while signing in is ignored.
  if (_busy) return;
  // The lambda captures nothing and receives a QPointer, so its coroutine frame holds its own
  // copies and can tell whether the page was deleted. The task is not awaited, so startSubmit
  // returns at once.
  auto run = [](QPointer<LoginPage> self, std::optional<QString> slug) -> QCoro::Task<void> {
    if (!self) co_return;
    auto submitting = self->submit(std::move(slug));
    co_await std::move(submitting);
  };
  run(QPointer<LoginPage>(this), std::move(slug));
}

QCoro::Task<void> LoginPage::submit(std::optional<QString> slug) {
  // Checked again because startSubmit's coroutine starts this later than the press.
  if (_busy) co_return;
  QPointer<LoginPage> self(this);
  const QString email = _email->text().trimmed();
  // The password is not trimmed: its spaces are part of it.
  const QString password = _password->text();
  // Either field empty gives the message; focus goes to the email if that is the empty one, else
  // to the password.
  if (email.isEmpty() || password.isEmpty()) {
    _error = QStringLiteral("Enter your email and password.");
    updateState();
    Keyboard::focusAndSelect(email.isEmpty() ? _email : _password);
    co_return;
  }
  _busy = true;
  _error.reset();
  updateState();
  // A slug from a business button takes precedence over the preset one.
  std::optional<QString> target = slug ? slug : _presetSlug;
  std::optional<QString> failure;
  std::vector<BusinessChoice> choices;
  try {
    auto signingIn = _signIn(email, password, std::move(target));
    choices = co_await std::move(signingIn);
  } catch (const ApiException& error) {
    failure = error.message();
  } catch (const std::exception&) {
    failure = QStringLiteral("Sign-in failed.");
  }
  // The page may have been deleted during sign-in; nothing is touched then.
  if (!self) co_return;
  _busy = false;
  if (failure) {
    _error = failure;
  } else if (!choices.empty()) {
    _choices = std::move(choices);
    showChoices();
  }
  updateState();
  // A failure on the fields selects the password for retyping; a list of businesses focuses its
  // first button.
  if (failure && !choosing()) Keyboard::focusAndSelect(_password);
  if (!failure && choosing()) focusFirst();
}

void LoginPage::showChoices() {
  // The buttons are rebuilt on each list: old ones leave the layout and are deleted later by the
  // event loop.
  for (QPushButton* button : _choiceButtons) {
    _choiceList->removeWidget(button);
    button->deleteLater();
  }
  _choiceButtons.clear();
  for (const BusinessChoice& choice : _choices) {
    QPushButton* button = choiceButton(choice, _serviceHost, _choiceView);
    const QString slug = choice.slug;
    // Each button captures its own copy of the slug and submits again with it.
    connect(button, &QPushButton::clicked, this, [this, slug] { startSubmit(slug); });
    _choiceList->addWidget(button);
    _choiceButtons << button;
  }
  QWidget* previous = nullptr;
  // Chains the tab order through the buttons in list order, then on to "Use another account".
  for (QPushButton* button : _choiceButtons) {
    if (previous) setTabOrder(previous, button);
    previous = button;
  }
  if (previous) setTabOrder(previous, _anotherAccount);
}

void LoginPage::useAnotherAccount() {
  // Ignored while busy. Clearing the choices returns to the fields and empties the password, so
  // another account starts with a fresh password.
  if (_busy) return;
  _choices.clear();
  _password->clear();
  _error.reset();
  updateState();
  focusFirst();
}

void LoginPage::updateState() {
  _fieldsView->setVisible(!choosing());
  _choiceView->setVisible(choosing());
  for (QWidget* control :
       {static_cast<QWidget*>(_email), static_cast<QWidget*>(_password),
        static_cast<QWidget*>(_signInButton), static_cast<QWidget*>(_createButton),
        static_cast<QWidget*>(_anotherAccount)}) {
    // While busy, every control on both views is disabled.
    control->setEnabled(!_busy);
  }
  for (QPushButton* button : _choiceButtons) button->setEnabled(!_busy);
  // The label is cleared while busy, so only the spinner shows inside the button.
  _signInButton->setText(_busy ? QString() : QStringLiteral("Sign in securely"));
  // Only the spinner in the view being shown turns.
  _signInSpinner->setVisible(_busy && !choosing());
  _choiceSpinner->setVisible(_busy && choosing());
  _errorLabel->setText(_error.value_or(QString()));
  // Without an error the label is hidden and takes no room.
  _errorLabel->setVisible(_error.has_value());
}

}  // namespace qb
