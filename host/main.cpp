// The program's entry point.
#include <QApplication>

#include "host_window.hpp"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  korvale::host::HostWindow window;
  if (!window.openWindow(QStringLiteral("霁岚英语 · Korvale Darurid"), QPoint(10, 10),
                         QSize(1280, 720))) {
    return 1;
  }
  return application.exec() == 0 ? 0 : 1;
}
