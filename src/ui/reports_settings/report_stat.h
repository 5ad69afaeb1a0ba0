#pragma once

#include <QColor>
#include <QString>

#include "ui/reports_settings/panel_card.h"

class QLabel;

namespace qb {

// One headline figure of the reports page: the icon on a tinted square, the title, the
// value in large type and a subtitle.
class ReportStat : public PanelCard {
  Q_OBJECT

 public:
  ReportStat(const QString& title, const QString& value, const QString& subtitle, QColor color,
             const QString& iconName, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  void setValue(const QString& value);
  void setSubtitle(const QString& subtitle);
  QString title() const;
  QString value() const;
  QString subtitle() const;

 private:
  QLabel* _title;
  QLabel* _value;
  QLabel* _subtitle;
};

}  // namespace qb
