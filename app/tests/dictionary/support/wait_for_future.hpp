// Runs the event loop until a future ends, then gives its result or throws its error. (QCoro's
// own waitFor never returns when the awaited work throws.)
#pragma once

#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>

namespace korvale::app::testing {

template <typename T>
T waitFor(QFuture<T> future) {
  if (!future.isFinished()) {
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished()) loop.exec();
  }
  if constexpr (std::is_void_v<T>) {
    future.waitForFinished();
  } else {
    return future.result();
  }
}

}  // namespace korvale::app::testing
