// The application's local sync engine over the backend's workspace. This build calls one of its
// functions: lock (function 64), which makes the backend forget the sync workspace's keys until
// it is unlocked again. A failure of the backend arrives as SyncLocalEngineException.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>
#include <stdexcept>

namespace korvale::app {

class SyncLocalEngineException : public std::runtime_error {
 public:
  SyncLocalEngineException(QString code, QString message, bool retryable);
  const QString& code() const { return _code; }
  const QString& message() const { return _message; }
  bool retryable() const { return _retryable; }

 private:
  QString _code;
  QString _message;
  bool _retryable;
};

class NativeSyncLocalEngine {
 public:
  // `lockCall` makes the backend call; the facade gives it over its workspace handle.
  explicit NativeSyncLocalEngine(std::function<QCoro::Task<>()> lockCall)
      : _lockCall(std::move(lockCall)) {}

  QCoro::Task<> lock();

 private:
  std::function<QCoro::Task<>()> _lockCall;
};

}  // namespace korvale::app
