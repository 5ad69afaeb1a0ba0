#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include "ui/reports_settings/windows_update_card.h"

class QBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace qb {

class SettingsCard;
class StockStore;
class TeamModel;

// Workspace settings: the update card, the business profile, the team and the stock-alert
// summary. The profile fields are filled once from the store's settings.
class SettingsPage : public QWidget {
  Q_OBJECT

 public:
  // The two cards sit side by side when the page is wider than this.
  static constexpr int kSideBySideAbove = 780;

  explicit SettingsPage(StockStore* store, QWidget* parent = nullptr);
  SettingsPage(StockStore* store, UpdateCheckOptions updates, QWidget* parent = nullptr);

  // "Save profile".
  QCoro::Task<void> save();
  bool saving() const { return _saving; }
  bool cardsSideBySide() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _render();

  StockStore* _store;
  bool _saving = false;
  QLineEdit* _businessName;
  QLineEdit* _email;
  QLineEdit* _phone;
  QLineEdit* _address;
  QPushButton* _save;
  QBoxLayout* _cards;
  SettingsCard* _profile;
  SettingsCard* _team;
  TeamModel* _teamModel = nullptr;
  QListView* _teamList = nullptr;
  QLabel* _alerts;
};

}  // namespace qb
