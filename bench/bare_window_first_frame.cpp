// The baseline of the start-up benchmark: a bare Qt window of the program's size, which says on
// the log when its first frame has been drawn, as the program does.
#include <QApplication>
#include <QWidget>

#include "first_frame_notice.hpp"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare"));
  window.setGeometry(10, 10, 1280, 720);
  window.show();
  new korvale::host::FirstFrameNotice(window.windowHandle(), "bare window: first frame drawn");
  return application.exec();
}
