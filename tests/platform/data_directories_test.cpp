/*
 * Checks where the local data root and the business folder beneath it resolve, with and without
 * LOCALAPPDATA in the environment.
 */
#include <gtest/gtest.h>

#include <QStandardPaths>

#include "platform/data_directories.h"
#include "support/temp_app_data.h"

namespace qb {
namespace {

TEST(DataDirectories, UseLocalAppDataWhenSet) {
  test::TempAppData appData;
  EXPECT_EQ(localAppDataRoot(), appData.path());
  EXPECT_EQ(localBusinessDirectory(), appData.path() + "/Corvalent/Quillbase/local-business");
}

TEST(DataDirectories, FallBackToTheGenericDataLocation) {
  test::TempAppData appData;
  // Once the variable is gone, the root must come from Qt's generic data location instead.
  qunsetenv("LOCALAPPDATA");
  EXPECT_EQ(localAppDataRoot(),
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

}  // namespace
}  // namespace qb
