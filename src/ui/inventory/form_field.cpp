/*
 * Builds the labelled text fields of the product dialogs as one vertical column: the caption, the
 * supplied line edit, any notes or the counter inserted directly under the edit, and a hidden
 * error line at the bottom. The field takes the edit as its child and names its counter and error
 * labels after the edit. focusWhenOpened defers focusing until the event loop runs again.
 */
#include "ui/inventory/form_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/common/theme.h"

namespace qb {

namespace {

// Plain-text format keeps messages and notes from being read as rich text; word wrap keeps long
// messages inside the field's width.
QLabel* line(const QString& text, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(Theme::font(12));
  label->setWordWrap(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

}  // namespace

FormField::FormField(const QString& label, QLineEdit* edit, QWidget* parent)
    : QWidget(parent), _edit(edit) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* caption = new QLabel(label, this);
  caption->setFont(Theme::font(13, QFont::DemiBold));
  // The buddy lets the caption's mnemonic move focus to the edit.
  caption->setBuddy(edit);
  column->addWidget(caption);
  edit->setParent(this);
  // An accessible name the caller already set is kept; the caption is used only when there is
  // none.
  if (edit->accessibleName().isEmpty()) edit->setAccessibleName(label);
  column->addWidget(edit);
  _error = line(QString(), Theme::colors().error, this);
  // Gives the error label the edit's object name plus "Error", so it can be found from the edit's
  // name.
  _error->setObjectName(edit->objectName() + QStringLiteral("Error"));
  _error->hide();
  column->addWidget(_error);
}

QLabel* FormField::addNote(const QString& text) {
  QLabel* note = line(text, Theme::colors().onSurfaceVariant, this);
  auto* column = static_cast<QVBoxLayout*>(layout());
  // Each note goes straight under the edit, so a line added later sits above the lines added
  // before it, the counter included.
  column->insertWidget(column->indexOf(_edit) + 1, note);
  return note;
}

void FormField::showCounter(int max) {
  _max = max;
  _counter = line(QString(), Theme::colors().onSurfaceVariant, this);
  _counter->setObjectName(_edit->objectName() + QStringLiteral("Counter"));
  _counter->setAlignment(Qt::AlignRight);
  auto* column = static_cast<QVBoxLayout*>(layout());
  column->insertWidget(column->indexOf(_edit) + 1, _counter);
  QObject::connect(_edit, &QLineEdit::textChanged, this, [this] { updateCounter(); });
  updateCounter();
}

void FormField::updateCounter() {
  // Counts code points rather than UTF-16 units, so a character outside the Basic Multilingual
  // Plane (one written as a surrogate pair) counts as 1.
  const auto length = _edit->text().toUcs4().size();
  _counter->setText(QStringLiteral("%1/%2").arg(length).arg(_max));
  QPalette palette = _counter->palette();
  palette.setColor(QPalette::WindowText,
                   length > _max ? Theme::colors().error : Theme::colors().onSurfaceVariant);
  _counter->setPalette(palette);
}

void FormField::setError(const QString& message) {
  _error->setText(message);
  _error->setVisible(!message.isEmpty());
}

// A hidden error reports as empty, so a field whose message was cleared reads as having no error.
QString FormField::error() const { return _error->isVisible() ? _error->text() : QString(); }

void focusWhenOpened(QWidget* widget) {
  // A zero-delay timer runs after the events already queued, which includes the dialog frame
  // focusing itself; because the widget is the context, the call is dropped if the widget is
  // destroyed first.
  QTimer::singleShot(0, widget, [widget] {
    widget->setFocus(Qt::OtherFocusReason);
    // Selecting all lets the first keystroke replace the existing value.
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->selectAll();
  });
}

}  // namespace qb
