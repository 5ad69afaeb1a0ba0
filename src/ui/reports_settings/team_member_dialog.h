#pragma once

#include <QCoro/QCoroTask>

#include "ui/common/product_form_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qb {

class StockStore;

// Adds a member: in a local business a staff login with a password, in an online workspace
// an invitation link to share ("Copy link"). Failures show in red inside the dialog.
class TeamMemberDialog : public ProductFormDialog {
  Q_OBJECT

 public:
  explicit TeamMemberDialog(StockStore* store, QWidget* parent = nullptr);

  bool createsLocalLogin() const { return _local; }
  bool busy() const { return _busy; }
  QString errorText() const;
  QString invitationLink() const { return _link; }

  QCoro::Task<void> submit();

 private:
  void _render();

  StockStore* _store;
  bool _local;
  bool _busy = false;
  QString _link;
  QWidget* _form;
  QLineEdit* _name = nullptr;
  QLineEdit* _password = nullptr;
  QLineEdit* _email;
  QComboBox* _role;
  QLabel* _error;
  QWidget* _linkView;
  QLabel* _linkLabel;
  QPushButton* _close;
  QPushButton* _create;
  QPushButton* _copy;
};

// Opens the member dialog over the window of `context` and returns when it closes.
QCoro::Task<void> addTeamMemberDialog(QWidget* context, StockStore* store);

}  // namespace qb
