// Says on the log when a window's first frame has been drawn: after its first expose has been
// handled, which paints the widgets and flushes the backing store. Start-up time is read from
// this line (the program's and a bare window's alike), so it stays free of our own code.
#pragma once

#include <QDebug>
#include <QEvent>
#include <QExposeEvent>
#include <QObject>
#include <QTimer>
#include <QWindow>

namespace korvale::host {

class FirstFrameNotice final : public QObject {
 public:
  FirstFrameNotice(QWindow* window, const char* line) : QObject(window), _line(line) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = static_cast<QWindow*>(watched);
    if (event->type() == QEvent::Expose && window->isExposed() && !_seen) {
      _seen = true;
      // Queued: it runs once the expose (paint and flush) has been handled.
      QTimer::singleShot(0, this, [this, window] {
        qInfo().noquote() << _line;
        window->removeEventFilter(this);
      });
    }
    return false;
  }

 private:
  const char* _line;
  bool _seen = false;
};

}  // namespace korvale::host
