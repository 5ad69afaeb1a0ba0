#pragma once

#include <QWidget>

class QLabel;

namespace qb {

// The result line of a screen's last action (backup and restore, archive, import, the desktop
// entry): a failure in the error colour after an error icon, a success in green after a check
// mark. Plain text, selectable with the mouse, hidden while empty.
class StatusMessage : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { None, Success, Error };

  explicit StatusMessage(QWidget* parent = nullptr);

  void showSuccess(const QString& text);
  void showError(const QString& text);
  void clear();

  Kind kind() const { return _kind; }
  QString text() const;
  // The colour the text is drawn in (for tests and for screens that match it).
  QColor textColor() const;

 private:
  void display(Kind kind, const QString& text);

  Kind _kind = Kind::None;
  QLabel* _icon;
  QLabel* _text;
};

}  // namespace qb
