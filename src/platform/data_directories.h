#pragma once

#include <QString>

namespace qb {

// The per-user application data root: LOCALAPPDATA when set (always on Windows), otherwise
// the platform's generic data location (~/.local/share on Linux).
QString localAppDataRoot();

// "{root}/Corvalent/Quillbase/local-business": the local business file and its lock.
QString localBusinessDirectory();

}  // namespace qb
