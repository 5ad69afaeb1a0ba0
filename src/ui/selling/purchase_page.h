#pragma once

#include <QCoro/QCoroTask>
#include <QDate>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "models/json.h"
#include "rules/till.h"

class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace qb {

class AmountField;
class CartLineTile;
class PagePad;
class PercentField;
class ProductSaleCardDelegate;
class PurchaseCatalogueModel;
class StatusPill;
class StockStore;

// The selling screen: the current order (customer, payment, cart lines, discounts and the
// order buttons) above a searchable catalogue of product cards. The same screen edits an
// estimate the store is editing. The cart belongs to the store; this page shows it, calls the
// store's operations and keeps the fields the cashier is typing (search, customer, discount,
// payments) for as long as it lives.
class PurchasePage : public QWidget {
  Q_OBJECT

 public:
  explicit PurchasePage(StockStore* store, QWidget* parent = nullptr);
  ~PurchasePage() override;

  // Layout rules, by the width available.
  static bool widePanelAt(int pageWidth) { return pageWidth > 900; }
  static int gridHeightFor(bool wide) { return wide ? 540 : 430; }
  static int gridColumnsAt(int catalogueWidth);
  static bool searchBesideHeaderAt(int catalogueWidth) { return catalogueWidth > 700; }
  // 5 -> "5.0", 12.5 -> "12.5"; empty for 0 when `emptyForZero`.
  static QString numberText(double value);

  bool widePanel() const { return _wide; }
  int gridColumns() const { return _columns; }

  // The page's fields (tests drive them as a cashier would).
  QLineEdit* searchField() const { return _search; }
  QLineEdit* customerField() const { return _customer; }
  PercentField* discountField() const { return _discount; }
  AmountField* momoField() const { return _momo; }
  AmountField* cashField() const { return _cash; }
  QCheckBox* creditBox() const { return _credit; }
  QPushButton* dueDateButton() const { return _dueDate; }
  QPushButton* mainButton() const { return _charge; }
  QPushButton* estimateButton() const { return _estimateButton; }
  QToolButton* cancelEstimateButton() const { return _cancelEstimate; }
  QListView* catalogueView() const { return _grid; }
  PurchaseCatalogueModel* catalogueModel() const { return _model; }
  std::vector<CartLineTile*> cartTiles() const { return _tiles; }
  std::optional<QDate> creditDueDate() const { return _creditDueDate; }
  std::optional<QString> loadedEstimateNumber() const { return _loadedEstimateNumber; }

  // The order's numbers as the payment block sees them: the engine's total, and the typed
  // amounts in minor units with the change of cash handed over above the total.
  rules::TillPayment _till() const;
  double _orderTotal() const;
  double _paidAmount() const;
  double _balanceDue() const;
  QString _dueDateValue() const;
  Json _payments() const;
  bool _paymentIsValid() const;

  // The flows behind the order buttons and the due date button; none of them throws.
  QCoro::Task<void> _completeSale();
  QCoro::Task<void> _createEstimate();
  QCoro::Task<void> _selectCreditDueDate();

  // Follows the store (or a local change): fields, catalogue, order panel.
  void rebuild();

  // A sale or estimate flow of this page runs (its confirmation or its save): no other order
  // button, shortcut or Enter starts another one meanwhile.
  bool orderFlowRunning() const { return _orderFlow; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildControls();
  QWidget* buildCatalogue();
  void arrange(bool wide);
  QWidget* paymentFields(bool dense);
  QWidget* orderActions();
  QWidget* headerRow();
  void reconcileFields();
  void updateOrderPanel();
  void syncCartTiles();
  void updateGrid();
  void updateTabOrder();
  void addProduct(int row);
  void addBySearch();
  // F9, Ctrl+Enter and Enter in a payment field: what the main button does, unless an order
  // flow runs or the order cannot be charged now.
  void chargeByKeyboard();
  void focusSearch();
  bool shown() const;

  QPointer<StockStore> _store;
  PagePad* _pad = nullptr;
  bool _wide = false;
  bool _arranged = false;
  bool _reconciling = false;
  bool _orderFlow = false;
  int _columns = 1;

  // Page state.
  bool _isCreditSale = false;
  std::optional<QDate> _creditDueDate;
  std::optional<QString> _loadedEstimateNumber;

  // The order panel: the controls live as long as the page and move between the wide and
  // the narrow arrangement.
  QWidget* _panelHolder = nullptr;
  QVBoxLayout* _panelSlot = nullptr;
  QWidget* _panel = nullptr;
  QScrollArea* _cartScroll = nullptr;
  QLineEdit* _customer = nullptr;
  AmountField* _momo = nullptr;
  AmountField* _cash = nullptr;
  QLabel* _paymentStatus = nullptr;
  bool _paymentStatusDense = false;  // the status shares the credit row
  QCheckBox* _credit = nullptr;
  QPushButton* _dueDate = nullptr;
  QLabel* _creditHint = nullptr;
  QWidget* _cartColumn = nullptr;
  QVBoxLayout* _cartLayout = nullptr;
  QWidget* _emptyCart = nullptr;
  QLabel* _emptyCartHint = nullptr;
  std::vector<CartLineTile*> _tiles;
  PercentField* _discount = nullptr;
  QToolButton* _cancelEstimate = nullptr;
  QPushButton* _estimateButton = nullptr;
  QPushButton* _charge = nullptr;
  QLabel* _note = nullptr;
  // Made again by each arrangement.
  StatusPill* _fromPill = nullptr;
  StatusPill* _itemsPill = nullptr;
  QLabel* _subtotalValue = nullptr;
  QLabel* _totalValue = nullptr;

  // The catalogue.
  QWidget* _catalogue = nullptr;
  QBoxLayout* _catalogueHeader = nullptr;
  QLineEdit* _search = nullptr;
  QListView* _grid = nullptr;
  PurchaseCatalogueModel* _model = nullptr;
  ProductSaleCardDelegate* _delegate = nullptr;
};

}  // namespace qb
