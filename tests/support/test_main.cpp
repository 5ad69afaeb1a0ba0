// The test main of every layer: a Qt application object on the offscreen platform, so
// coroutines, timers, fonts and widgets work as they do in the product.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#ifdef QB_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TestApplication app(argc, argv);
  // Settings kept per PC and user (the receipt printer) live in a folder of this run, so no
  // test reads or changes the settings of whoever runs it.
  const QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
