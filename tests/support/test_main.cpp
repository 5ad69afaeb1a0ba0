// The test main of every layer: a Qt application object on the offscreen platform, so
// coroutines, timers, fonts and widgets work as they do in the product.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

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
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
#ifdef _WIN32
  // GoogleTest's thread-local watcher threads and MinGW's winpthreads can deadlock in the
  // static destructors after main (pthread_key_delete waits for a lock a watcher holds), and
  // then a finished run never ends. Its results are all written by now.
  settings.remove();
  std::fflush(nullptr);
  std::_Exit(result);
#endif
  return result;
}
