/*
 * Turns a ReportSummary into the revenue card: a heading naming the period, a sale-count tag, the
 * revenue amount and a LineChart of the series' revenues. The constructor builds the labels and
 * then calls setReport, which sets all four from the summary. setBlank reuses setReport with an
 * empty summary, then overwrites the tag and the amount with dashes. The chart stores its values
 * and paints them with a new LineChartPainter on each paint event.
 */
#include "ui/reports_settings/revenue_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "models/coercion.h"
#include "models/formatting.h"
#include "ui/common/icons.h"
#include "ui/reports_settings/line_chart_painter.h"

namespace qb {

double reportRevenue(const Json& point) {
  const Json& value = detail::member(point, "revenue");
  if (value.is_number()) return value.get<double>();
  return detail::toDouble(value);
}

std::vector<double> chartValues(const ReportSummary& report) {
  // The chart always gets at least two values. An empty series gives a flat line {0, 0}; a single
  // point of 250 gives {0, 250}.
  if (report.series.empty()) return {0, 0};
  if (report.series.size() == 1) return {0, reportRevenue(report.series.front())};
  std::vector<double> values;
  values.reserve(report.series.size());
  for (const Json& point : report.series) values.push_back(reportRevenue(point));
  return values;
}

LineChart::LineChart(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("revenueChart"));
  setAccessibleName(QStringLiteral("Revenue trend chart"));
  // Fixed height from the card's constant and expanding width: the chart grows only sideways.
  setFixedHeight(RevenueCard::kChartHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Takes the vector by value and moves it in; update() only schedules a repaint, it does not paint
// at once.
void LineChart::setValues(std::vector<double> values) {
  _values = std::move(values);
  update();
}

void LineChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A new painter is made on every paint, sized to the widget's current size, so no drawing state
  // outlives a repaint.
  LineChartPainter(_values).paint(painter, size());
}

RevenueCard::RevenueCard(const ReportSummary& report, const QString& period, QWidget* parent)
    : PanelCard(parent) {
  setObjectName(QStringLiteral("revenueCard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(22, 20, 22, 20);
  column->setSpacing(6);

  auto* top = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  _heading = makeLabel({}, 17, QFont::ExtraBold, QColor(0x14, 0x1B, 0x2D), this);
  _heading->setObjectName(QStringLiteral("revenueHeading"));
  titles->addWidget(_heading);
  titles->addWidget(makeLabel(QStringLiteral("Revenue by day for the selected reporting period"),
                              12, QFont::Normal, QColor(0x70, 0x80, 0x9A), this));
  top->addLayout(titles, 1);

  // A label only: it names the count and does nothing when clicked.
  auto* tag = new QFrame(this);
  tag->setObjectName(QStringLiteral("saleCountTag"));
  tag->setStyleSheet(QStringLiteral(
      "#saleCountTag { border: 1px solid #DCE2EA; border-radius: 10px; background: white; }"));
  auto* tagRow = new QHBoxLayout(tag);
  tagRow->setContentsMargins(10, 5, 10, 5);
  tagRow->setSpacing(4);
  _tag = makeLabel({}, 11, QFont::Bold, QColor(0x3A, 0x46, 0x5C), tag);
  auto* arrow = new QLabel(tag);
  arrow->setPixmap(Icons::pixmap(QStringLiteral("arrow_downward"), QColor(0x3A, 0x46, 0x5C), 14,
                                 devicePixelRatioF()));
  tagRow->addWidget(_tag);
  tagRow->addWidget(arrow);
  top->addWidget(tag, 0, Qt::AlignTop);
  column->addLayout(top);

  _revenue = makeLabel({}, 26, QFont::ExtraBold, QColor(0x14, 0x1B, 0x2D), this);
  _revenue->setObjectName(QStringLiteral("revenueAmount"));
  column->addSpacing(4);
  column->addWidget(_revenue);
  column->addSpacing(8);
  _chart = new LineChart(this);
  column->addWidget(_chart);
  // Fills every label and the chart straight away, so the card never shows empty text.
  setReport(report, period);
}

void RevenueCard::setReport(const ReportSummary& report, const QString& period) {
  _heading->setText(period + QStringLiteral(" revenue trend"));
  _tag->setText(QStringLiteral("%1 completed sales").arg(report.saleCount));
  _revenue->setText(money(report.revenue));
  _chart->setValues(chartValues(report));
}

void RevenueCard::setBlank(const QString& period) {
  // A default summary gives the heading its period and the chart its {0, 0} baseline; the next two
  // lines replace the zero count and zero amount with dashes.
  setReport(ReportSummary{}, period);
  _tag->setText(QStringLiteral("—"));
  _revenue->setText(QStringLiteral("—"));
}

QString RevenueCard::heading() const { return _heading->text(); }

}  // namespace qb
