#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>
#include <vector>

#include "models/product.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace qb {

class ProductListModel;
class StockStore;

// Paints one product of the archive list: check box, name, "{category} · {sku}",
// "{stock} · GH₵{price}" and the archive (or restore) button at the right.
class ArchiveRow : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kHeight = 76;

  explicit ArchiveRow(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
  void setArchivedView(bool archived) { _archived = archived; }

  static QRect buttonRect(const QRect& row);
  static QString stockLine(const Product& product);

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  bool _archived = false;
};

// "Archive / restore": administrators take products out of active inventory (keeping their
// history) and bring archived ones back, many at a time after one confirmation. Shown over
// the whole window; the back arrow or Escape leaves it, except while a change is saved.
class InventoryArchivePage : public QWidget {
  Q_OBJECT

 public:
  explicit InventoryArchivePage(StockStore* store, QWidget* parent = nullptr);

  // The screen's operations, public for the keyboard-free paths of the tests.
  QCoro::Task<void> load();
  QCoro::Task<void> switchView(bool archived);
  QCoro::Task<void> changeItems(QList<QString> ids);

  // Loaded products that pass the category filter and the search text.
  std::vector<Product> visible() const;
  const QList<QString>& selection() const { return _selected; }
  bool busy() const { return _loading || _saving; }
  bool archivedView() const { return _archived; }
  std::optional<QString> error() const { return _error; }
  std::optional<QString> info() const { return _info; }
  std::optional<QString> categoryFilter() const { return _filter; }
  QString emptyText() const;

  void leave();

 signals:
  void closed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void render();
  void renderList();
  void clearSelection();
  void toggle(const QString& id);
  void selectShown();
  void selectCategory();
  void setFilter(std::optional<QString> category);
  void startLoad();
  void startChange(QList<QString> ids);

  QPointer<StockStore> _store;
  QList<QString> _selected;  // in selection order
  QSet<QString> _selectedSet;
  std::vector<Product> _loaded;
  std::optional<QString> _filter;
  std::optional<QString> _error;
  std::optional<QString> _info;
  bool _archived = false;
  bool _loading = true;
  bool _saving = false;
  int _loadCounter = 0;

  QToolButton* _back;
  QToolButton* _refresh;
  QPushButton* _activeTab;
  QPushButton* _archivedTab;
  QLineEdit* _search;
  QComboBox* _category;
  QPushButton* _selectShown;
  QPushButton* _selectCategory;
  QPushButton* _clear;
  QLabel* _infoLabel;
  QLabel* _errorLabel;
  QProgressBar* _progress;
  ProductListModel* _model;
  ArchiveRow* _row;
  QListView* _list;
  QLabel* _empty;
  QPushButton* _apply;
};

}  // namespace qb
