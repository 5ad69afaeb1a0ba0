#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

namespace qb {

// Deletes `object` on the next pass of whichever event loop runs. deleteLater waits until
// the loop it was called from returns, which never happens when a nested loop (a
// coroutine's wait, QDialog::exec) is what keeps running.
inline void deleteSoon(QObject* object) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [doomed = QPointer<QObject>(object)] { delete doomed.data(); },
      Qt::QueuedConnection);
}

}  // namespace qb
