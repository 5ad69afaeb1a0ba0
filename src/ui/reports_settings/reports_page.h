#pragma once

#include <QWidget>
#include <optional>

class QBoxLayout;
class QButtonGroup;
class QPushButton;

namespace qb {

class PagePad;
class ReportStat;
class RevenueCard;
class StockStore;
class TopItemsCard;
class TopProfitCard;

// The sales report of the chosen period ("Daily", "Weekly" or "Monthly"): three headline
// figures, the revenue trend and the best sellers, and "Close the day". The report itself is
// computed by the store's client and lives in the store; a notification refreshes the
// figures in place.
class ReportsPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSelectorBreakpoint = 600;
  static constexpr int kStatsBreakpoint = 700;
  static constexpr int kCardsBreakpoint = 820;

  explicit ReportsPage(StockStore* store, QWidget* parent = nullptr);

  QString period() const { return _period; }
  void setPeriod(const QString& period);
  // The figures on screen are the chosen period's (not blank while loading or after a
  // failure).
  bool showsFigures() const;

  ReportStat* revenueStat() const { return _revenue; }
  ReportStat* unitsStat() const { return _units; }
  ReportStat* discountsStat() const { return _discounts; }
  RevenueCard* revenueCard() const { return _revenueCard; }
  TopItemsCard* topItemsCard() const { return _topItems; }
  ReportStat* profitStat() const { return _profit; }
  ReportStat* costStat() const { return _cost; }
  ReportStat* uncostedStat() const { return _uncosted; }
  TopProfitCard* topProfitCard() const { return _topProfit; }

 signals:
  // A report load ended (successfully or not).
  void reportLoaded();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _loadReport();
  void _showReport();
  void _arrange();

  StockStore* _store;
  QString _period = QStringLiteral("Weekly");
  std::optional<QString> _failure;  // why the chosen period's figures did not come
  int _loadGeneration = 0;
  PagePad* _pad;
  QBoxLayout* _header;
  QBoxLayout* _stats;
  QBoxLayout* _profitStats;
  QBoxLayout* _cards;
  QButtonGroup* _periods;
  QPushButton* _closeDay;
  ReportStat* _revenue;
  ReportStat* _units;
  ReportStat* _discounts;
  RevenueCard* _revenueCard;
  TopItemsCard* _topItems;
  ReportStat* _profit;
  ReportStat* _cost;
  ReportStat* _uncosted;
  TopProfitCard* _topProfit;
};

}  // namespace qb
