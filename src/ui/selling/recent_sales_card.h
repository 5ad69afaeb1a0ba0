#pragma once

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QFrame>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>
#include <memory>
#include <vector>

#include "models/sale_record.h"
#include "platform/clock.h"
#include "ui/selling/list_card_painting.h"

class QLabel;

namespace qb {

class StockStore;

// A sale owes while more than 0.009 of it is unpaid.
bool saleOwes(const SaleRecord& sale);
// Returns are accepted for stored sales that are paid, on credit or partly refunded: while
// any unit is left to return (the return dialog tells when none is).
bool saleReturnable(const SaleRecord& sale);
// The status in plain words: "Paid", "Partly refunded", "Credit — GH₵12.00 owed" (without
// what is owed when `withOwed` is false).
QString saleStatusText(const SaleRecord& sale, bool withOwed = true);
// "{balance} owed", with " • due 5 Mar 2024" when the sale has a due date.
QString saleOwedLine(const SaleRecord& sale);
// The first character of each of the first two words of `name`, case kept ("Wc").
QString customerInitials(const QString& name);

// The rows of the sales list: a copy of the first `limit` sales of the store. A sync
// compares with what is shown and signals only the rows that changed; it resets only when
// the list itself changed. A change of a row's viewed flag animates, followed by invoice
// number so it stays with the right row.
class SalesListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { HighlightRole = Qt::UserRole + 1, TagProgressRole };

  explicit SalesListModel(QObject* parent = nullptr);

  static constexpr int kHighlightMs = 320;

  void sync(const std::vector<SaleRecord>& sales, int limit);
  const SaleRecord& sale(int row) const { return _rows.at(std::size_t(row)); }
  int rowOfInvoice(const QString& invoiceNumber) const { return _rowOf.value(invoiceNumber, -1); }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  void animate(const QString& invoiceNumber);
  void tick();
  void rebuildIndex();

  std::vector<SaleRecord> _rows;
  QHash<QString, int> _rowOf;
  QHash<QString, QElapsedTimer> _changes;
  QTimer _ticker;
};

// Paints one sale as a card. Above 600 px of row width one line: avatar, details, invoice
// number with its tag, status pill, total, PDF button and the outlined actions; at 600 px or
// less two lines, the second indented by 48 px with icon buttons for the actions.
class SaleRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit SaleRowDelegate(std::shared_ptr<const Clock> clock, QObject* parent = nullptr);

  static constexpr int kWideHeight = 92;
  static constexpr int kNarrowHeight = 136;
  static constexpr int kGap = 8;
  static constexpr int kBreakpoint = 600;

  struct RowLayout {
    QRect card;
    QRect avatar;
    QRect details;
    QRect invoice;
    QRect pill;
    QString status;  // the pill's text
    QRect total;
    std::vector<PaintedButton> buttons;  // "pdf", "payment", "return" as the sale offers them
  };
  // `followUps`: whether the user may record payments and returns (the buttons are not
  // offered to a role that would be refused).
  static RowLayout layoutRow(const QRect& rect, const SaleRecord& sale, bool followUps = true);

  void setNarrow(bool narrow) { _narrow = narrow; }
  bool narrow() const { return _narrow; }
  void setFollowUps(bool followUps) { _followUps = followUps; }
  bool followUps() const { return _followUps; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 signals:
  // `action` is "pdf", "payment" or "return".
  void actionRequested(int row, const QString& action);

 private:
  std::shared_ptr<const Clock> _clock;
  bool _narrow = false;
  bool _followUps = true;
  QPersistentModelIndex _hoverRow;
  QString _hoverKey;
};

// The list view of the sales card: switches the delegate between its wide and narrow rows
// after the width it gets.
class SalesListView : public PaintedCardListView {
  Q_OBJECT

 public:
  SalesListView(SaleRowDelegate* delegate, QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  SaleRowDelegate* _delegate;
};

// "Sales history": the first `count` sales of the store (all when count is below 0) in a
// scrolling list `listHeight` px high, with the follow-up actions of each sale.
class RecentSalesCard : public QFrame {
  Q_OBJECT

 public:
  RecentSalesCard(StockStore* store, int count, int listHeight,
                  std::shared_ptr<const Clock> clock = systemClock(), QWidget* parent = nullptr);

  void setListHeight(int height);
  void refresh();

  SalesListModel* model() const { return _model; }
  SalesListView* list() const { return _list; }
  SaleRowDelegate* delegate() const { return _delegate; }

  // Runs the follow-up `action` ("pdf", "payment", "return") for the sale in `row`, or for
  // `sale` itself.
  void runAction(int row, const QString& action);
  void runActionFor(const SaleRecord& sale, const QString& action);

  // Enter on a row: a menu of the row's actions. The sale is copied when the menu opens, so
  // the choice acts on that sale even when a refresh moves the rows while the menu is open.
  void showActionMenu(const QModelIndex& index);

  QPointer<StockStore> _store;
  int _count;
  SalesListModel* _model;
  SaleRowDelegate* _delegate;
  SalesListView* _list;
  QLabel* _empty;
};

}  // namespace qb
