/*
 * Reports the version and build number compiled in as text.
 */
#include "platform/app_version.h"

namespace qb {

AppVersion installedVersion() {
  return AppVersion{QStringLiteral(QB_VERSION), QStringLiteral(QB_BUILD_NUMBER)};
}

}  // namespace qb
