#include "core/korvale_backend.hpp"

namespace korvale::app {

KorvaleBackendException::KorvaleBackendException(QString code, QString message, bool retryable,
                                                 std::optional<QString> reason)
    : std::runtime_error((code + QStringLiteral(": ") + message).toStdString()),
      _code(std::move(code)),
      _message(std::move(message)),
      _retryable(retryable),
      _reason(std::move(reason)) {}

QString KorvaleBackendException::toString() const {
  return _code + QStringLiteral(": ") + _message;
}

}  // namespace korvale::app
