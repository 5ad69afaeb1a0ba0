#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>

#include "ui/reports_settings/credit_ledger.h"

class QLabel;
class QListView;

namespace qb {

class StockStore;

// Rows of the ledger and of a customer's open sales, in the form LedgerRowDelegate paints.
class LedgerRows : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, AmountRole, NoteRole, WarningRole };

  struct Row {
    QString title;
    QString subtitle;
    QString amount;
    QString note;
    bool warning = false;
  };

  using QAbstractListModel::QAbstractListModel;
  void setRows(std::vector<Row> rows);
  const std::vector<Row>& rows() const { return _rows; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<Row> _rows;
};

// Paints a ledger row: title and subtitle at the left, the amount and a note (red when
// overdue) at the right, on a white card.
class LedgerRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 64;

  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// "Owed": every customer with an open balance, most overdue first, with the total owed and
// the total overdue. Activating a customer lists their open sales; activating one of those
// hands it to `takePayment`. A local business groups the store's sales (all of them, off the
// window's thread); an online one asks the service, which groups every credit sale it holds,
// and shows the copy this PC kept, with its time, while the service cannot be reached.
class CreditLedgerView : public QWidget {
  Q_OBJECT

 public:
  explicit CreditLedgerView(StockStore* store, QWidget* parent = nullptr);

  // Receives the sale the user chose to take a payment on.
  std::function<void(SaleRecord)> takePayment;

  const CreditLedger& ledger() const { return _ledger; }
  QString summary() const;
  QListView* customers() const { return _customers; }
  QListView* openSalesList() const { return _sales; }
  // The customer whose open sales are listed, empty when none is.
  QString shownCustomer() const { return _shownCustomer; }
  void showCustomer(int row);

 signals:
  // The ledger was worked out again and is on screen.
  void ledgerChanged();
  void customerShown(const QString& customer);
  void saleActivated(const SaleRecord& sale);

 private:
  void _rebuild();
  void _apply(CreditLedger ledger);
  // What the ledger depends on in the store: an unchanged one needs no new ledger (online, a
  // new one costs a request).
  QString _signature() const;
  void _showSales();

  StockStore* _store;
  CreditLedger _ledger;
  LedgerRows* _customerRows;
  LedgerRows* _saleRows;
  QListView* _customers;
  QListView* _sales;
  QLabel* _summary;
  QLabel* _salesHeading;
  QString _shownCustomer;
  QString _shownPhone;
  QString _builtFor;  // the signature of the ledger on screen or being worked out
  int _generation = 0;
};

}  // namespace qb
