#pragma once

#include <QLineEdit>

namespace qb {

// A text field with a fixed text before ("GHS ") and/or after ("units") what is typed.
class AffixField : public QLineEdit {
  Q_OBJECT

 public:
  AffixField(QString prefix, QString suffix, QWidget* parent = nullptr);

  // Only digits (and "." when `decimal`) can be typed or pasted.
  void acceptOnlyDigits(bool decimal);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void updateMargins();

  QString _prefix;
  QString _suffix;
};

}  // namespace qb
