#pragma once

#include <QString>

#include "ui/reports_settings/panel_card.h"

class QVBoxLayout;

namespace qb {

// A settings section: the icon (21 px, brand green), 9 px, the title; 18 px below, the rows.
class SettingsCard : public PanelCard {
  Q_OBJECT

 public:
  SettingsCard(const QString& title, const QString& iconName, QWidget* parent = nullptr);

  QVBoxLayout* rows() const { return _rows; }
  QString title() const { return _title; }

 private:
  QString _title;
  QVBoxLayout* _rows;
};

}  // namespace qb
