#pragma once

#include <QWidget>

class QToolButton;

namespace qb {

// The bar across the top of the backup screens: a back button and the screen's title.
class BackupTitleBar : public QWidget {
 public:
  explicit BackupTitleBar(const QString& title, QWidget* parent = nullptr);

  QToolButton* backButton() const { return _back; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QToolButton* _back;
};

}  // namespace qb
