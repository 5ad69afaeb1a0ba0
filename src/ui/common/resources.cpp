#include "ui/common/resources.h"

#include <QtGlobal>
#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initCompiledResources() {
  Q_INIT_RESOURCE(assets);
  Q_INIT_RESOURCE(ui_fonts);
}

namespace qb {

void initUiResources() {
  static std::once_flag once;
  std::call_once(once, initCompiledResources);
}

QString assetResource(const QString& assetPath) {
  initUiResources();
  return QStringLiteral(":/") + assetPath;
}

}  // namespace qb
