#include "ui/common/secret_field.h"

#include <QLineEdit>

#include "platform/secure_memory.h"

namespace qb {

void wipeField(QLineEdit* field) {
  if (!field) return;
  QString typed = field->text();
  // setText drops the field's own copy and its undo steps, so `typed` is left holding the
  // characters alone and wipe overwrites them instead of a copy.
  field->setText(QString());
  wipe(typed);
}

}  // namespace qb
