#pragma once

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

#include "models/product.h"
#include "ui/common/page_pad.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;

namespace qb {

class FilePicker;
class FlowLayout;
class ProductListModel;
class StockStore;
class WindowWidthWatcher;

// A column caption of the inventory table in small heavy grey capitals. Clicking it sorts
// the table by that column (a second click reverses); it shows an arrow while it sorts.
class TableHead : public QAbstractButton {
  Q_OBJECT

 public:
  explicit TableHead(const QString& text, QWidget* parent = nullptr);

  // 0 none, 1 ascending, -1 descending.
  void setSortMark(int mark);
  int sortMark() const { return _mark; }
  void setRightAligned(bool right) { _right = right; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int _mark = 0;
  bool _right = false;
};

// Paints one row of the inventory table: on wide windows the product cell (picture, name,
// "{sku}  •  {category}"), price, stock, status pill and the edit button in one line; on
// narrow windows the product cell over a line with the price and the stock and status.
class InventoryRow : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kIconSize = 46;
  static constexpr int kEditWidth = 54;
  static constexpr int kPadX = 16;
  static constexpr int kWideHeight = 67;
  static constexpr int kNarrowHeight = 103;

  explicit InventoryRow(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

  void setWide(bool wide) { _wide = wide; }
  bool wide() const { return _wide; }
  void setCanEdit(bool canEdit) { _canEdit = canEdit; }
  bool canEdit() const { return _canEdit; }

  // The shares of the wide form: product 4, price, stock and status 1 each, then 54 px.
  struct Columns {
    QRect product, price, margin, stock, status, edit;
  };
  static Columns columnsFor(const QRect& row);

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  bool _wide = true;
  bool _canEdit = false;
};

// The rows of the table: as tall as all its rows (the page scrolls, not the list). A click
// on the edit button (wide) or anywhere on a row (narrow), or Enter on the current row,
// asks to edit that row's product.
class InventoryList : public QListView {
  Q_OBJECT

 public:
  InventoryList(InventoryRow* row, QWidget* parent = nullptr);
  void fitHeight();

 signals:
  void editRequested(const QModelIndex& index);
  // A product's menu: right click, or the menu key on the current row; `at` is global.
  void menuRequested(const QModelIndex& index, const QPoint& at);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  InventoryRow* _row;
};

// The catalogue of active products: heading and actions, search and category filter, and
// the table. Reads everything from the store and follows its notifications.
class InventoryPage : public PagePad {
  Q_OBJECT

 public:
  static constexpr int kTableBreakpoint = 720;
  static constexpr int kHeadingBreakpoint = 1050;
  static constexpr int kFilterBreakpoint = 650;

  // Without a picker the desktop's file dialogs are used (for "Export").
  explicit InventoryPage(StockStore* store, FilePicker* picker = nullptr,
                         QWidget* parent = nullptr);

  // The products in the order the table shows them.
  std::vector<Product> listedProducts() const;
  InventoryList* table() const { return _list; }
  bool tableIsWide() const { return _row->wide(); }

  // 0 for the store's order; otherwise the column (1 name, 2 price, 3 stock, 4 status,
  // 5 margin) and the direction.
  void sortBy(int column, Qt::SortOrder order);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void applyWindowWidth(int width);
  void applyHeadingWidth();
  void applyFilterWidth();
  void headClicked(int column);
  void openEditor(const QModelIndex& index);
  // The menu of the product at `index` ("productMenu"): edit it, print its labels.
  void showProductMenu(const QModelIndex& index, const QPoint& at);
  void exportListed();

  QPointer<StockStore> _store;
  FilePicker* _picker;
  ProductListModel* _model;
  QSortFilterProxyModel* _sorted;
  InventoryRow* _row;
  InventoryList* _list;
  WindowWidthWatcher* _watcher;

  QWidget* _heading;
  QWidget* _titleBlock;
  QWidget* _actions;
  FlowLayout* _actionFlow;
  QPushButton* _archive;
  QPushButton* _import;
  QPushButton* _resolve;
  QLabel* _stockValue;
  QPushButton* _add;
  QFrame* _filterCard;
  QLineEdit* _search;
  QComboBox* _category;
  QPushButton* _export;
  QPushButton* _labels;
  QWidget* _header;
  QFrame* _headerDivider;
  QList<TableHead*> _heads;
  int _sortColumn = 0;
  Qt::SortOrder _sortOrder = Qt::AscendingOrder;
};

// "Set pending stock counts": gives every count-pending product one quantity through the
// store. Completes when the dialog has closed.
QCoro::Task<void> resolvePendingStockDialog(QWidget* context, StockStore* store);

}  // namespace qb
