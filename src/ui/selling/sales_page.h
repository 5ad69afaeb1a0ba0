#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <memory>

#include "platform/clock.h"
#include "ui/common/page_pad.h"

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;

namespace qb {

class CreditLedgerView;
class EstimatesPage;
class RecentSalesCard;
class SalesSummaryCards;
class StockStore;

// Where completed sales are followed up: the day's figures, the sales with their payment
// state and the open estimates, in the views "all", "sales" and "estimates". A store
// notification updates the lists and figures in place.
class SalesPage : public PagePad {
  Q_OBJECT

 public:
  explicit SalesPage(StockStore* store, std::shared_ptr<const Clock> clock = systemClock(),
                     QWidget* parent = nullptr);

  QString view() const { return _view; }
  // "all", "sales", "estimates" or, for administrators and managers, "owed" (the credit
  // ledger).
  void setView(const QString& view);

  SalesSummaryCards* summaryCards() const { return _summary; }
  RecentSalesCard* salesCard() const { return _sales; }
  EstimatesPage* estimatesPage() const { return _estimates; }
  // The credit ledger; none for a cashier.
  CreditLedgerView* creditLedger() const { return _owed; }
  QPushButton* loadOlderButton() const { return _loadOlder; }

  QCoro::Task<void> loadOlderSales();

 private:
  void refresh();
  void applyView();

  QPointer<StockStore> _store;
  QString _view = QStringLiteral("all");
  SalesSummaryCards* _summary;
  QButtonGroup* _segments;
  RecentSalesCard* _sales;
  QPushButton* _loadOlder;
  QWidget* _gap;
  EstimatesPage* _estimates;
  CreditLedgerView* _owed = nullptr;
};

}  // namespace qb
