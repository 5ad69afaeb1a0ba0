/*
 * Finds the per-user data root, from the environment first and Qt's writable generic data location
 * otherwise, and builds the local business folder under it.
 */
#include "platform/data_directories.h"

#include <QStandardPaths>

namespace qb {

QString localAppDataRoot() {
  const QString fromEnvironment = qEnvironmentVariable("LOCALAPPDATA");
  // An unset variable and an empty one both fall through to Qt.
  if (!fromEnvironment.isEmpty()) return fromEnvironment;
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString localBusinessDirectory() {
  return localAppDataRoot() + QStringLiteral("/Corvalent/Quillbase/local-business");
}

}  // namespace qb
