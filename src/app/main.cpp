#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillbase"));
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Quillbase"));
  window.resize(1200, 800);
  window.show();
  return QApplication::exec();
}
