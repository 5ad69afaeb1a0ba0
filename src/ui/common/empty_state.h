#pragma once

#include <QFrame>

class QLabel;

namespace qb {

// A full-width card for "nothing here": the icon in a pale green circle, the title in bold
// and the message centred below it, in a column at most 460 px wide.
class EmptyState : public QFrame {
  Q_OBJECT

 public:
  EmptyState(const QString& iconName, const QString& title, const QString& message,
             QWidget* parent = nullptr);

  QString title() const;
  QString message() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* _title;
  QLabel* _message;
};

}  // namespace qb
