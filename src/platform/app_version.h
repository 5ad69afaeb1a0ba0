#pragma once

#include <QString>

namespace qb {

// The installed application's version information, compiled in from the build (the CMake
// project version and the QB_BUILD_NUMBER cache variable).
struct AppVersion {
  QString version;      // "1.4.2"
  QString buildNumber;  // decimal text; the update check counts one that does not parse as 0
};

AppVersion installedVersion();

}  // namespace qb
