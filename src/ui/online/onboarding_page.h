#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QWidget>
#include <functional>
#include <optional>

#include "models/app_user.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace qb {

class ApiClient;
class FormField;

// Creating a new business account on the online service. A sign-up answered with a user
// hands it to `signedIn` (the root then replaces this page); otherwise the service's message
// and the business address are shown instead of the form.
class OnboardingPage : public QWidget {
  Q_OBJECT

 public:
  // The field keys in form order.
  static const QStringList& fieldKeys();

  OnboardingPage(ApiClient* client, QString serviceHost,
                 std::function<QCoro::Task<void>(AppUser)> signedIn, std::function<void()> back,
                 QWidget* parent = nullptr);
  ~OnboardingPage() override;

  // Checks every field, and when all are valid signs the business up. Ignored while
  // submitting.
  QCoro::Task<void> submit();

  QLineEdit* field(const QString& key) const;
  // The message under a field ("" when none).
  QString fieldError(const QString& key) const;
  bool submitting() const { return _submitting; }
  std::optional<QString> error() const { return _error; }
  std::optional<QString> completion() const { return _completion; }
  QToolButton* backButton() const { return _back; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Shows each field's message; true when all are valid.
  bool validate();
  void startSubmit();
  void updateState();

  ApiClient* _client;
  QString _serviceHost;
  std::function<QCoro::Task<void>(AppUser)> _signedIn;
  std::function<void()> _onBack;
  bool _submitting = false;
  std::optional<QString> _error;
  std::optional<QString> _completion;

  QToolButton* _back;
  QVBoxLayout* _pageLayout;
  QWidget* _form;
  QMap<QString, QLineEdit*> _fields;
  QMap<QString, FormField*> _rows;
  QLabel* _errorLabel;
  QPushButton* _create;
  QLabel* _completionLabel;
};

}  // namespace qb
