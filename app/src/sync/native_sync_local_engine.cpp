#include "sync/native_sync_local_engine.hpp"

namespace korvale::app {

SyncLocalEngineException::SyncLocalEngineException(QString code, QString message, bool retryable)
    : std::runtime_error((code + QStringLiteral(": ") + message).toStdString()),
      _code(std::move(code)),
      _message(std::move(message)),
      _retryable(retryable) {}

QCoro::Task<> NativeSyncLocalEngine::lock() {
  co_await _lockCall();
}

}  // namespace korvale::app
