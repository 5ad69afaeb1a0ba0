#include "ui/common/keyboard.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>

namespace qb {

namespace {

bool isEnter(const QKeyEvent* key) {
  return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

bool plainEnter(const QKeyEvent* key) {
  // The keypad's Enter carries KeypadModifier; anything else held changes its meaning.
  return isEnter(key) && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool pressable(const QAbstractButton* button) {
  return button && button->isVisible() && button->isEnabled();
}

// Application-wide: Enter presses the focused button, Alt+Left goes back.
class KeyFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = static_cast<QWidget*>(watched);
    if (plainEnter(key) && widget->hasFocus()) {
      auto* button = qobject_cast<QAbstractButton*>(widget);
      // Check boxes and radio buttons toggle with Space; Enter goes on to their form.
      if (button && !qobject_cast<QCheckBox*>(button) && !qobject_cast<QRadioButton*>(button)) {
        if (!key->isAutoRepeat() && pressable(button)) button->click();
        return true;
      }
      return false;
    }
    const bool altLeft = key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier;
    if ((altLeft || key->key() == Qt::Key_Back) && widget->hasFocus()) {
      if (BackKeys* back = BackKeys::around(widget)) {
        back->trigger();
        return true;
      }
    }
    return false;
  }
};

// Presses the scope's default button on an Enter that no field inside used.
class DefaultButtonFilter : public QObject {
 public:
  DefaultButtonFilter(QWidget* scope, QAbstractButton* button) : QObject(scope), button(button) {
    setObjectName(QStringLiteral("defaultButton"));
    scope->installEventFilter(this);
  }

  QPointer<QAbstractButton> button;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!plainEnter(key) || !pressable(button)) return false;
    if (!key->isAutoRepeat()) button->click();
    return true;
  }
};

DefaultButtonFilter* defaultFilterOf(QWidget* scope) {
  return scope ? scope->findChild<DefaultButtonFilter*>(QStringLiteral("defaultButton"),
                                                        Qt::FindDirectChildrenOnly)
               : nullptr;
}

}  // namespace

void Keyboard::install() {
  static QPointer<KeyFilter> filter;
  if (filter || !qApp) return;
  filter = new KeyFilter(qApp);
  qApp->installEventFilter(filter);
}

QList<QWidget*> Keyboard::tabStops(QWidget* scope) {
  QList<QWidget*> stops;
  if (!scope) return stops;
  // The focus chain of the window, restricted to the scope, keeps the screen's own order.
  QWidget* start = scope;
  for (QWidget* w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain()) {
    if (!scope->isAncestorOf(w) || !w->isVisibleTo(scope)) continue;
    if (!w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)) continue;
    // A field with a focus proxy is reached through its proxy.
    if (w->focusProxy()) continue;
    stops << w;
  }
  return stops;
}

bool Keyboard::cycleFocus(const QList<QWidget*>& stops, bool next) {
  if (stops.isEmpty()) return false;
  const qsizetype at = stops.indexOf(QApplication::focusWidget());
  qsizetype to = 0;
  if (at < 0) {
    to = next ? 0 : stops.size() - 1;
  } else {
    to = (at + (next ? 1 : -1) + stops.size()) % stops.size();
  }
  focusAndSelect(stops[to], next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void Keyboard::focusAndSelect(QWidget* widget, Qt::FocusReason reason) {
  if (!widget) return;
  widget->setFocus(reason);
  if (auto* field = qobject_cast<QLineEdit*>(widget)) {
    field->selectAll();
  } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
    spin->selectAll();
  } else if (auto* combo = qobject_cast<QComboBox*>(widget); combo && combo->lineEdit()) {
    combo->lineEdit()->selectAll();
  }
}

void setDefaultButton(QWidget* scope, QAbstractButton* button) {
  if (!scope) return;
  Keyboard::install();
  DefaultButtonFilter* filter = defaultFilterOf(scope);
  if (!button) {
    delete filter;
    return;
  }
  if (filter) {
    filter->button = button;
  } else {
    new DefaultButtonFilter(scope, button);
  }
}

QAbstractButton* defaultButton(QWidget* scope) {
  DefaultButtonFilter* filter = defaultFilterOf(scope);
  return filter ? filter->button.data() : nullptr;
}

BackKeys::BackKeys(QWidget* page, QAbstractButton* back, std::function<void()> onBack)
    : QObject(page), _page(page), _back(back), _onBack(std::move(onBack)) {
  setObjectName(QStringLiteral("backKeys"));
  Keyboard::install();
  page->installEventFilter(this);
}

BackKeys* BackKeys::install(QWidget* page, QAbstractButton* back) {
  return new BackKeys(page, back, {});
}

BackKeys* BackKeys::install(QWidget* page, std::function<void()> onBack) {
  return new BackKeys(page, nullptr, std::move(onBack));
}

BackKeys* BackKeys::around(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    // A dialog over the page answers its own keys.
    if (w->property("modalLayer").toBool()) return nullptr;
    if (auto* keys =
            w->findChild<BackKeys*>(QStringLiteral("backKeys"), Qt::FindDirectChildrenOnly)) {
      return keys;
    }
    if (w->isWindow()) break;
  }
  return nullptr;
}

bool BackKeys::trigger() {
  if (!_page->isVisible()) return false;
  if (_onBack) {
    _onBack();
    return true;
  }
  if (!pressable(_back)) return false;
  _back->click();
  return true;
}

bool BackKeys::eventFilter(QObject* watched, QEvent* event) {
  // Escape that no control inside the page used (a field, a button) reaches the page itself.
  if (watched != _page || event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
  trigger();
  // A busy page keeps the key: Escape must not fall through to the page behind it.
  return true;
}

}  // namespace qb
