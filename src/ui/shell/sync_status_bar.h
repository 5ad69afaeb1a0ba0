#pragma once

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>
#include <optional>

#include "models/json.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace qb {

class ProductFormDialog;
class StockStore;

// The strip under the top bar of an online workspace: when the data was last synced, how
// much local work waits and whether the workspace is offline, with a manual sync and the
// dialog of queued work.
class SyncStatusBar : public QFrame {
 public:
  explicit SyncStatusBar(StockStore* store, QWidget* parent = nullptr);

  void refresh();
  QString statusText() const;
  // Whether the "Local drafts" button is offered.
  bool localWorkOffered() const;

  // The status line for the store's state.
  static QString statusFor(const StockStore& store);

 private:
  QPointer<StockStore> _store;
  QLabel* _status;
  QPushButton* _sync;
  QToolButton* _localWork;
};

// The dialog "Local work on this device": the cart, every provisional sale and every queued
// draft, with the actions on rejected ones. It closes itself after an action succeeded.
ProductFormDialog* buildLocalWorkDialog(StockStore* store);

// Opens the local work dialog over the window of `context` and returns once it has closed.
QCoro::Task<void> showLocalWorkDialog(QPointer<QWidget> context, QPointer<StockStore> store);

// Records what happened to a rejected provisional sale: a note and the confirmation that
// goods and money were reconciled. Closes with the trimmed note (a QString) or nothing.
class SaleResolutionDialog : public QWidget {
 public:
  explicit SaleResolutionDialog(ProductFormDialog* frame);

  static ProductFormDialog* build();

 private:
  void refreshButton();

  ProductFormDialog* _frame;
  QPlainTextEdit* _note;
  QCheckBox* _reconciled;
  QPushButton* _record;
};

}  // namespace qb
