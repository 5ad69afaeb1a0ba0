#pragma once

#include <QFrame>
#include <QPointer>
#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;

namespace qb {

class StockStore;

// The white bar above the page: (narrow) the menu button, the page title, (wide) the search
// field, the bell with its low-stock dot and the connection indicator.
class TopBar : public QFrame {
 public:
  static constexpr int kHeight = 72;

  TopBar(StockStore* store, bool compact, std::function<void()> openDrawer,
         QWidget* parent = nullptr);

  void refresh();
  bool compact() const { return _compact; }
  QString title() const;
  QString connectionLabel() const;
  bool bellDotShown() const;
  // The button that opens the drawer (narrow layout only).
  QToolButton* menuButton() const { return _menu; }

 private:
  QPointer<StockStore> _store;
  bool _compact;
  QLabel* _title;
  QToolButton* _menu = nullptr;
  QToolButton* _bell;
  QWidget* _bellDot;
  QFrame* _connection;
  QLabel* _connectionIcon;
  QLabel* _connectionLabel;
};

}  // namespace qb
