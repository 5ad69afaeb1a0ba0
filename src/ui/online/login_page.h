#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "api/api_client.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace qb {

class Spinner;

// Sign-in to an online workspace: e-mail and password, then, for an account in several
// businesses, the choice of business. The sign-in action answers the businesses to choose
// from, or nothing when the user was signed in (the root then replaces this page).
class LoginPage : public QWidget {
  Q_OBJECT

 public:
  using SignIn = std::function<QCoro::Task<std::vector<BusinessChoice>>(
      QString email, QString password, std::optional<QString> slug)>;

  // `serviceHost` is shown before each business address ("{host}/{slug}").
  LoginPage(std::optional<QString> presetSlug, QString serviceHost, SignIn signIn,
            std::function<void()> createAccount, QWidget* parent = nullptr);
  ~LoginPage() override;

  // The submit of the fields (no slug) or of a business choice (its slug). Ignored while busy.
  QCoro::Task<void> submit(std::optional<QString> slug = std::nullopt);

  bool busy() const { return _busy; }
  bool choosing() const { return !_choices.empty(); }
  const std::vector<BusinessChoice>& choices() const { return _choices; }
  std::optional<QString> error() const { return _error; }
  QLineEdit* emailField() const { return _email; }
  QLineEdit* passwordField() const { return _password; }
  // Forgets the choices, empties the password and clears the error.
  void useAnotherAccount();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void startSubmit(std::optional<QString> slug);
  void showChoices();
  void updateState();
  void focusFirst();

  std::optional<QString> _presetSlug;
  QString _serviceHost;
  SignIn _signIn;
  std::function<void()> _createAccount;
  std::vector<BusinessChoice> _choices;
  bool _busy = false;
  std::optional<QString> _error;

  QVBoxLayout* _outer;
  QWidget* _fieldsView;
  QWidget* _choiceView;
  QLineEdit* _email;
  QLineEdit* _password;
  QPushButton* _signInButton;
  Spinner* _signInSpinner;
  QPushButton* _createButton;
  QVBoxLayout* _choiceList;
  QList<QPushButton*> _choiceButtons;
  Spinner* _choiceSpinner;
  QPushButton* _anotherAccount;
  QLabel* _errorLabel;
};

}  // namespace qb
