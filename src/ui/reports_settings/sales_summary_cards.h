#pragma once

#include <QDate>
#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>

#include "platform/clock.h"

namespace qb {

class MetricCard;
class StockStore;

// The four figures at the top of the sales page, worked out on this PC from the store's
// loaded sales and products: today's completed sales, stock value, units in stock and low
// stock. Recomputed once per store notification; the cards are updated in place.
class SalesSummaryCards : public QWidget {
  Q_OBJECT

 public:
  explicit SalesSummaryCards(StockStore* store, std::shared_ptr<const Clock> clock = systemClock(),
                             QWidget* parent = nullptr);

  struct Figures {
    double todayTotal = 0;
    int todayCount = 0;
    int provisionalCount = 0;  // today's provisional sales taken on this PC
    double stockValue = 0;
    qint64 units = 0;
    int products = 0;
    int lowStock = 0;
  };
  // Today's sales are the loaded sales created on `today` (local calendar date) whose status
  // is "paid" or "credit" in any case, and the provisional sales (not cancelled) this PC
  // recorded today. Stock leaves out what provisional sales reserved.
  static Figures compute(const StockStore& store, QDate today);

  static constexpr int kGap = 14;
  // Columns for the width available: 4 above 1050 px, 2 above 520 px, otherwise 1.
  static int columnsFor(int width);

  MetricCard* card(int index) const { return _cards.at(index); }
  void refresh();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  QPointer<StockStore> _store;
  std::shared_ptr<const Clock> _clock;
  std::array<MetricCard*, 4> _cards{};
};

}  // namespace qb
