#include "host_window.hpp"

#include <QVBoxLayout>

namespace korvale::host {

HostWindow::HostWindow() {
  setObjectName(QStringLiteral("host-window"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

bool HostWindow::openWindow(const QString& title, QPoint origin, QSize size) {
  setWindowTitle(title);
  setGeometry(QRect(origin, size));
  show();
  return true;
}

void HostWindow::setRootView(QWidget* view) {
  if (_root) {
    layout()->removeWidget(_root);
    _root->deleteLater();
  }
  _root = view;
  layout()->addWidget(view);
  view->show();
}

void HostWindow::bringForward() {
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

}  // namespace korvale::host
