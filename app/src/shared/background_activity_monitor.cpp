#include "shared/background_activity_monitor.hpp"

#include <QGuiApplication>
#include <QInputMethod>

#include "shared/background_work_budget.hpp"

namespace korvale::app {

BackgroundActivityMonitor::BackgroundActivityMonitor(QWidget* area, BackgroundWorkBudget& budget)
    : QObject(area), _area(area), _budget(budget) {
  qApp->installEventFilter(this);
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          &BackgroundActivityMonitor::updateForeground);
  if (QInputMethod* input = QGuiApplication::inputMethod()) {
    connect(input, &QInputMethod::visibleChanged, this,
            &BackgroundActivityMonitor::updateInputSurface);
    connect(input, &QInputMethod::keyboardRectangleChanged, this,
            &BackgroundActivityMonitor::updateInputSurface);
  }
  updateForeground(QGuiApplication::applicationState());
  updateInputSurface();
}

BackgroundActivityMonitor::~BackgroundActivityMonitor() {
  if (qApp) qApp->removeEventFilter(this);
  _budget.setForegroundBusy(this, false);
}

void BackgroundActivityMonitor::updateForeground(Qt::ApplicationState state) {
  // "Resumed" is the active state; before the window was ever activated nothing is known yet
  // and the application counts as in the foreground.
  if (state == Qt::ApplicationActive) _everActive = true;
  _budget.setForeground(state == Qt::ApplicationActive || !_everActive);
}

void BackgroundActivityMonitor::updateInputSurface() {
  const QInputMethod* input = QGuiApplication::inputMethod();
  const bool keyboardShown = input && input->isVisible() && input->keyboardRectangle().height() > 0;
  _budget.setForegroundBusy(this, keyboardShown);
  _budget.recordInteraction();
}

bool BackgroundActivityMonitor::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      _budget.recordInteraction();
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::NativeGesture:
      if (auto* widget = qobject_cast<QWidget*>(watched);
          widget && _area && (widget == _area || _area->isAncestorOf(widget))) {
        _budget.recordInteraction();
      }
      break;
    default:
      break;
  }
  return false;  // events are never consumed
}

}  // namespace korvale::app
