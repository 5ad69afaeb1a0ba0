#pragma once

#include <QWidget>

class QToolButton;
class QHBoxLayout;

namespace qb {

class FilePicker;
class StockStore;

// Shows `page` over the whole window of `context` (above the navigation) until the page is
// destroyed; the page follows the window's size. Returns the page.
QWidget* showFullScreenPage(QWidget* context, QWidget* page);

// The bar across the top of a full-screen page: a back arrow, the title, and room at the
// right for the page's own buttons.
class FullScreenBar : public QWidget {
 public:
  explicit FullScreenBar(const QString& title, QWidget* parent = nullptr);

  QToolButton* backButton() const { return _back; }
  void addTrailing(QWidget* widget);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QToolButton* _back;
  QHBoxLayout* _row;
};

// Opens the import screen over the window of `context` ("Import inventory"); without a
// picker the desktop's file dialogs are used.
void openImportScreen(QWidget* context, StockStore* store, FilePicker* picker = nullptr);

}  // namespace qb
