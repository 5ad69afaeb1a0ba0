/*
 * Lays out a report figure on a panel card: a tinted rounded icon square on the left and a column
 * of title, value and subtitle on the right. The value uses a label that shrinks its text to the
 * available width, and the other two use makeLabel. The setters and getters go straight to the
 * child labels, so the labels are the only store of the texts. setTitle also keeps the accessible
 * name in step with the title.
 */
#include "ui/reports_settings/report_stat.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/common/fitted_label.h"
#include "ui/common/icons.h"
#include "ui/common/theme.h"

namespace qb {
namespace {

constexpr int kIconBox = 46;

class TintedIcon : public QWidget {
 public:
  TintedIcon(QString name, QColor color, int box, QWidget* parent)
      : QWidget(parent), _name(std::move(name)), _color(color) {
    setFixedSize(box, box);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor wash = _color;
    wash.setAlphaF(0.10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    painter.drawRoundedRect(QRectF(rect()), width() * 0.28, width() * 0.28);
    const qreal inset = width() * 0.25;
    Icons::paint(painter, QRectF(rect()).adjusted(inset, inset, -inset, -inset), _name, _color);
  }

 private:
  QString _name;
  QColor _color;
};

}  // namespace

ReportStat::ReportStat(const QString& title, const QString& value, const QString& subtitle,
                       QColor color, const QString& iconName, QWidget* parent)
    : PanelCard(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(18, 18, 18, 18);
  row->setSpacing(14);
  // AlignTop keeps the icon level with the title when the text column is taller than the icon
  // square.
  row->addWidget(new TintedIcon(iconName, color, kIconBox, this), 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  _title = makeLabel(title, 12, QFont::Medium, QColor(0x70, 0x80, 0x9A), this);
  _title->setObjectName(QStringLiteral("statTitle"));
  // A large amount shrinks to fit the card rather than widening the row of three.
  _value = new FittedLabel(value, this);
  _value->setFont(Theme::font(24, QFont::ExtraBold));
  QPalette ink = _value->palette();
  ink.setColor(QPalette::WindowText, QColor(0x14, 0x1B, 0x2D));
  _value->setPalette(ink);
  _value->setObjectName(QStringLiteral("statValue"));
  _subtitle = makeLabel(subtitle, 12, QFont::DemiBold, QColor(0x0D, 0x8F, 0x5F), this);
  _subtitle->setObjectName(QStringLiteral("statSubtitle"));
  column->addWidget(_title);
  column->addWidget(_value);
  column->addWidget(_subtitle);
  row->addLayout(column, 1);
  // The accessible name is the title alone; setValue and setSubtitle leave it unchanged.
  setAccessibleName(title);
}

void ReportStat::setTitle(const QString& title) {
  // The title label and the accessible name change together, so screen readers announce the new
  // title.
  _title->setText(title);
  setAccessibleName(title);
}
void ReportStat::setValue(const QString& value) { _value->setText(value); }
void ReportStat::setSubtitle(const QString& subtitle) { _subtitle->setText(subtitle); }
QString ReportStat::title() const { return _title->text(); }
QString ReportStat::value() const { return _value->text(); }
QString ReportStat::subtitle() const { return _subtitle->text(); }

}  // namespace qb
