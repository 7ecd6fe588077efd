// The one main window. The application module draws into it: the window holds one root view at a
// time and replaces it when the application asks.
#pragma once

#include <QPointer>
#include <QWidget>

namespace korvale::host {

class HostWindow final : public QWidget {
  Q_OBJECT
 public:
  HostWindow();

  // Sets the title, places the window at `origin` with `size` (logical pixels) and shows it.
  bool openWindow(const QString& title, QPoint origin, QSize size);
  // Replaces the root view; the window owns it from now on.
  void setRootView(QWidget* view);
  QWidget* rootView() const { return _root; }
  // Brings the window forward (a later start of the program asked for it).
  void bringForward();

 private:
  QPointer<QWidget> _root;
};

}  // namespace korvale::host
