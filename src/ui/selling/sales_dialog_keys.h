#pragma once

#include <QString>

class QAbstractButton;
class QWidget;

namespace qb {

// Keyboard of the follow-up dialogs: Escape presses `cancel` while it is enabled; Enter
// presses the focused button, or `main` while it is enabled when focus is elsewhere (an
// amount field).
void installDialogKeys(QWidget* dialog, QAbstractButton* cancel, QAbstractButton* main);

// A caption above a field (for an amount
// field in a FormFieldPair). The label is the field's buddy.
QWidget* captionedField(const QString& caption, QWidget* field);

}  // namespace qb
