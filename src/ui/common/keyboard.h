#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QAbstractButton;
class QWidget;

namespace qb {

// Keyboard behaviour every screen shares. `install` runs once per application (Theme::apply
// calls it, and so does every helper below, so widget tests get it without the theme):
// - Enter or Return presses the focused button (push, tool and navigation buttons; check boxes
//   and radio buttons keep Space and pass Enter on to their form);
// - Alt+Left presses the back button of the innermost full-screen page holding the focus.
class Keyboard {
 public:
  static void install();

  // The widgets inside `scope` that Tab can reach now (visible, enabled, accepting Tab focus),
  // in focus-chain order.
  static QList<QWidget*> tabStops(QWidget* scope);
  // Moves the focus to the next (or previous) of `stops` after the focused one, wrapping at
  // the ends, so Tab stays inside a drawer or a dialog. False when there is no stop.
  static bool cycleFocus(const QList<QWidget*>& stops, bool next);
  // Gives `widget` the focus and, for a text field, selects its text so typing replaces it.
  static void focusAndSelect(QWidget* widget, Qt::FocusReason reason = Qt::OtherFocusReason);
};

// Enter or Return in a field inside `scope` that does not use the key itself (text fields,
// check boxes) presses `button` when it is visible and enabled: the form's or dialog's main
// action. A later call replaces the scope's button; nullptr removes it.
void setDefaultButton(QWidget* scope, QAbstractButton* button);
QAbstractButton* defaultButton(QWidget* scope);

// Makes `page` a full-screen page (backup, restore, archive, import, ...) that Escape and
// Alt+Left leave exactly as its back arrow does: they press `back` when it is enabled. The
// innermost such page around the focus gets the keys; a dialog over the page keeps Escape.
// The drawer uses the callback form to close itself.
class BackKeys : public QObject {
 public:
  static BackKeys* install(QWidget* page, QAbstractButton* back);
  static BackKeys* install(QWidget* page, std::function<void()> onBack);

  // The BackKeys of the innermost page around `widget` (stopping at a dialog), if any.
  static BackKeys* around(QWidget* widget);
  // Presses the back button (or runs the callback); false when it is disabled or hidden.
  bool trigger();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  BackKeys(QWidget* page, QAbstractButton* back, std::function<void()> onBack);

  QWidget* _page;
  QPointer<QAbstractButton> _back;
  std::function<void()> _onBack;
};

}  // namespace qb
