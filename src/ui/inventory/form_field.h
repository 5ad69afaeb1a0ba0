#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace qb {

// A labelled text field of the product dialogs: the label above, the field, an optional
// grey line under it and a red message line shown by setError.
class FormField : public QWidget {
 public:
  FormField(const QString& label, QLineEdit* edit, QWidget* parent = nullptr);

  QLineEdit* edit() const { return _edit; }
  // A grey line under the field (the hint, the SKU, ...); returns it.
  QLabel* addNote(const QString& text);
  // Shows "{n}/{max}" at the right under the field, counted in code points.
  void showCounter(int max);
  void setError(const QString& message);  // empty hides it
  QString error() const;

 private:
  void updateCounter();

  QLineEdit* _edit;
  QLabel* _counter = nullptr;
  QLabel* _error;
  int _max = 0;
};

// Gives `widget` the keyboard focus once the dialog it stands in has opened (the dialog
// frame focuses itself when it opens).
void focusWhenOpened(QWidget* widget);

}  // namespace qb
