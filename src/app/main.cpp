#include <QApplication>
#include <QIcon>

#include "platform/app_version.h"
#include "ui/common/brand_mark.h"
#include "ui/common/resources.h"
#include "ui/common/theme.h"
#include "ui/common/window_placement.h"
#include "ui/shell/desktop_entry.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillbase"));
  QApplication::setApplicationVersion(qb::installedVersion().version);
  qb::initUiResources();
  qb::Theme::apply(app);
  QApplication::setWindowIcon(QIcon(qb::assetResource(QString::fromLatin1(qb::BrandMark::kMark))));

  qb::DesktopEntry entry;
  // Fits the screen's free area, or where and how large the user left it last time.
  qb::showPlacedWindow(&entry);
  return QApplication::exec();
}
