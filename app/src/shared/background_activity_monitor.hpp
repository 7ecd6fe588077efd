// Feeds the background work budget with what the user does inside the application: every key
// press, pointer action and scroll stamps an interaction; the application's foreground state and
// an open on-screen keyboard are reported too.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace korvale::app {

class BackgroundWorkBudget;

class BackgroundActivityMonitor final : public QObject {
  Q_OBJECT
 public:
  // Watches the events of `area` and everything inside it; key events of the whole application.
  BackgroundActivityMonitor(QWidget* area, BackgroundWorkBudget& budget);
  ~BackgroundActivityMonitor() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateForeground(Qt::ApplicationState state);
  void updateInputSurface();

  QPointer<QWidget> _area;
  BackgroundWorkBudget& _budget;
  bool _everActive = false;
};

}  // namespace korvale::app
