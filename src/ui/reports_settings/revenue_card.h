#pragma once

#include <vector>

#include "models/json.h"
#include "models/report_summary.h"
#include "ui/reports_settings/panel_card.h"

class QLabel;

namespace qb {

class LineChart;

// A series point's "revenue" as a number: a number unchanged, anything else read from its
// text form, 0 when unreadable or missing.
double reportRevenue(const Json& point);

// What the chart draws for a report: two zeros for no series, 0 then the day's revenue for
// one point, otherwise every point's revenue in order.
std::vector<double> chartValues(const ReportSummary& report);

// The revenue trend of the chosen period: heading, sale-count tag, revenue and the chart.
class RevenueCard : public PanelCard {
  Q_OBJECT

 public:
  static constexpr int kChartHeight = 190;

  RevenueCard(const ReportSummary& report, const QString& period, QWidget* parent = nullptr);
  void setReport(const ReportSummary& report, const QString& period);
  // No figures yet (or none to be had): a dash, never another period's or a false 0.
  void setBlank(const QString& period);

  QString heading() const;
  LineChart* chart() const { return _chart; }

 private:
  QLabel* _heading;
  QLabel* _tag;
  QLabel* _revenue;
  LineChart* _chart;
};

// The chart widget: draws a LineChartPainter over its whole area.
class LineChart : public QWidget {
  Q_OBJECT

 public:
  explicit LineChart(QWidget* parent = nullptr);
  void setValues(std::vector<double> values);
  const std::vector<double>& values() const { return _values; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<double> _values;
};

}  // namespace qb
