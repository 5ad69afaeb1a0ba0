/*
 * Turns report data into two ranked lists of rows. topSellers joins the report's top items to the
 * store's products by SKU and orders them by units sold; TopItemsCard shows that result with icon,
 * name and count. TopProfitCard takes the report's profit items directly and shows name, profit
 * and margin. Both cards rebuild their rows from scratch on each set call, using rankedRow for the
 * grey rank and ElidedLabel for a name that shrinks to fit.
 */
#include "ui/reports_settings/top_items_card.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "models/coercion.h"
#include "models/display_text.h"
#include "models/formatting.h"
#include "ui/common/product_icon.h"
#include "ui/common/theme.h"

namespace qb {

std::vector<TopSeller> topSellers(const std::vector<Json>& topItems,
                                  const std::vector<Product>& products, std::size_t limit) {
  QHash<QString, qint64> quantities;
  for (const Json& item : topItems) {
    quantities.insert(detail::textForm(detail::member(item, "sku")),
                      detail::toInt(detail::member(item, "quantity")));
  }
  std::vector<TopSeller> sellers;
  // Walking the products rather than the items means each product appears at most once; for
  // example, with products [B, A] and quantities A=4, B=4, the stable sort keeps B before A.
  for (const Product& product : products) {
    const auto found = quantities.constFind(product.sku);
    if (found != quantities.constEnd()) sellers.push_back(TopSeller{product, *found});
  }
  std::stable_sort(sellers.begin(), sellers.end(),
                   [](const TopSeller& a, const TopSeller& b) { return a.quantity > b.quantity; });
  // Trimmed after sorting, so the limit keeps the highest quantities; a limit of 0 gives an empty
  // list.
  if (sellers.size() > limit) sellers.resize(limit);
  return sellers;
}

namespace {

// The name takes what the row leaves and ends with an ellipsis when it does not fit.
class ElidedLabel : public QLabel {
 public:
  ElidedLabel(QString text, QWidget* parent) : QLabel(parent), _full(std::move(text)) {
    setTextFormat(Qt::PlainText);
    setMinimumWidth(40);
    // The Ignored horizontal policy lets the layout squeeze the label below its text width, down
    // to the 40-pixel minimum.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setToolTip(_full);
  }
  QString fullText() const { return _full; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    // Re-elided from _full on every resize, so widening the row brings back hidden characters; the
    // tooltip always carries the whole name.
    setText(fontMetrics().elidedText(_full, Qt::ElideRight, width()));
    QLabel::resizeEvent(event);
  }

 private:
  QString _full;
};

// Drops the rows of the last answer.
void clearRows(QVBoxLayout* rows) {
  // takeAt(0) returns null once the layout is empty, which ends the loop; deleting a null widget
  // (for example a spacer item) does nothing.
  while (QLayoutItem* item = rows->takeAt(0)) {
    delete item->widget();
    delete item;
  }
}

// One ranked row: its rank in grey, then whatever the card adds to `line`.
QWidget* rankedRow(const QString& objectName, int rank, QWidget* parent, QHBoxLayout*& line) {
  auto* row = new QWidget(parent);
  row->setObjectName(objectName);
  line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  auto* number = makeLabel(QString::number(rank), 13, QFont::Bold, QColor(0x8A, 0x96, 0xA8), row);
  // A fixed width makes the content after the rank start at the same x in every row.
  number->setFixedWidth(14);
  line->addWidget(number);
  return row;
}

}  // namespace

TopItemsCard::TopItemsCard(QWidget* parent) : PanelCard(parent) {
  setObjectName(QStringLiteral("topItemsCard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(22, 20, 22, 20);
  column->setSpacing(14);
  column->addWidget(makeLabel(QStringLiteral("Top selling items"), 17, QFont::ExtraBold,
                              QColor(0x14, 0x1B, 0x2D), this));
  _rows = new QVBoxLayout;
  _rows->setSpacing(12);
  column->addLayout(_rows);
  column->addStretch(1);
}

void TopItemsCard::setSellers(const std::vector<TopSeller>& sellers) {
  // Keeps a copy so sellers() reports exactly what is shown.
  _sellers = sellers;
  clearRows(_rows);
  int rank = 0;
  for (const TopSeller& seller : _sellers) {
    ++rank;
    QHBoxLayout* line = nullptr;
    QWidget* row = rankedRow(QStringLiteral("topItem-%1").arg(rank), rank, this, line);
    line->addWidget(new ProductIcon(seller.product, 37, row));
    auto* name = new ElidedLabel(seller.product.name, row);
    name->setObjectName(QStringLiteral("topItemName"));
    name->setFont(Theme::font(13, QFont::Bold));
    line->addWidget(name, 1);
    auto* sold = makeLabel(QStringLiteral("%1 sold").arg(seller.quantity), 12, QFont::DemiBold,
                           QColor(0x70, 0x80, 0x9A), row);
    sold->setObjectName(QStringLiteral("topItemSold"));
    line->addWidget(sold);
    row->setAccessibleName(seller.product.name);
    _rows->addWidget(row);
  }
}

TopProfitCard::TopProfitCard(QWidget* parent) : PanelCard(parent) {
  setObjectName(QStringLiteral("topProfitCard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(22, 20, 22, 20);
  column->setSpacing(14);
  column->addWidget(makeLabel(QStringLiteral("Top items by profit"), 17, QFont::ExtraBold,
                              QColor(0x14, 0x1B, 0x2D), this));
  _empty = makeLabel(QStringLiteral("Set cost prices to see which items earn the most."), 12,
                     QFont::Normal, QColor(0x70, 0x80, 0x9A), this);
  _empty->setObjectName(QStringLiteral("topProfitEmpty"));
  _empty->setWordWrap(true);
  column->addWidget(_empty);
  _rows = new QVBoxLayout;
  _rows->setSpacing(12);
  column->addLayout(_rows);
  column->addStretch(1);
}

void TopProfitCard::setItems(const std::vector<Json>& items) {
  clearRows(_rows);
  int rank = 0;
  for (const Json& item : items) {
    // Shows at most five items; rank counts the rows made, so it is still 0 after the loop only
    // when items is empty.
    if (rank == 5) break;
    ++rank;
    const double revenue = detail::toDouble(detail::member(item, "revenue"));
    const double profit = detail::toDouble(detail::member(item, "profit"));
    QHBoxLayout* line = nullptr;
    QWidget* row = rankedRow(QStringLiteral("topProfit-%1").arg(rank), rank, this, line);
    const QString productName = plainName(detail::textForm(detail::member(item, "name")));
    auto* name = new ElidedLabel(productName, row);
    name->setObjectName(QStringLiteral("topProfitName"));
    name->setFont(Theme::font(13, QFont::Bold));
    line->addWidget(name, 1);
    QString figure = money(profit);
    // Margin is profit over revenue as a percentage with one decimal: profit 30 on revenue 120
    // gives "· 25.0%". It is left out when revenue is zero or negative, which avoids dividing by
    // it.
    if (revenue > 0) figure += QStringLiteral(" · %1%").arg(profit * 100 / revenue, 0, 'f', 1);
    auto* earned = makeLabel(figure, 12, QFont::DemiBold,
                             profit < 0 ? QColor(0xE2, 0x4A, 0x4A) : QColor(0x0D, 0x8F, 0x5F), row);
    earned->setObjectName(QStringLiteral("topProfitValue"));
    line->addWidget(earned);
    row->setAccessibleName(productName + QStringLiteral(", ") + figure);
    _rows->addWidget(row);
  }
  // The hint about cost prices shows only when no row was added.
  _empty->setVisible(rank == 0);
}

}  // namespace qb
