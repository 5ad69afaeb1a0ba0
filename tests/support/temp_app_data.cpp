/*
 * Points LOCALAPPDATA at a fresh temporary folder when constructed, and on destruction puts back
 * the earlier value or unsets it if there was none.
 */
#include "support/temp_app_data.h"

#include <stdexcept>

namespace qb::test {

TempAppData::TempAppData()
    : _previous(qgetenv("LOCALAPPDATA")), _hadPrevious(qEnvironmentVariableIsSet("LOCALAPPDATA")) {
  if (!_dir.isValid()) throw std::runtime_error("Could not create a temporary folder");
  qputenv("LOCALAPPDATA", _dir.path().toLocal8Bit());
}

TempAppData::~TempAppData() {
  // A variable that was unset before is unset again rather than left set to an empty value.
  if (_hadPrevious) {
    qputenv("LOCALAPPDATA", _previous);
  } else {
    qunsetenv("LOCALAPPDATA");
  }
}

}  // namespace qb::test
