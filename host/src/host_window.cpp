#include "host_window.hpp"

#include <QVBoxLayout>

#include "startup_screens.hpp"

namespace korvale::host {

HostWindow::HostWindow() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  setRootView(new app::StartupLoadingScreen());
}

bool HostWindow::openWindow(const QString& title, QPoint origin, QSize size) {
  setWindowTitle(title);
  move(origin);
  resize(size);
  show();
  return true;
}

void HostWindow::setRootView(QWidget* view) {
  if (_root) _root->deleteLater();
  _root = view;
  layout()->addWidget(view);
}

}  // namespace korvale::host
