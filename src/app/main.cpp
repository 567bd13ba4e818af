#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Ravelin");
  QLabel label("Ravelin");
  label.show();
  return app.exec();
}
