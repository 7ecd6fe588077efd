#include "shared/method_channel.hpp"

namespace korvale::app {

MissingPluginException::MissingPluginException(const QString& method, const QString& channel)
    : std::runtime_error(
          ("No implementation found for method " + method + " on " + channel).toStdString()) {}

PlatformChannelError::PlatformChannelError(QString code, QString message)
    : std::runtime_error((code + QStringLiteral(": ") + message).toStdString()),
      _code(std::move(code)) {}

void MethodChannelRegistry::setApplicationHandler(const QString& channel,
                                                  MethodCallHandler handler) {
  if (handler) {
    _application.insert(channel, std::move(handler));
  } else {
    _application.remove(channel);
  }
}

void MethodChannelRegistry::setPlatformHandler(const QString& channel, MethodCallHandler handler) {
  if (handler) {
    _platform.insert(channel, std::move(handler));
  } else {
    _platform.remove(channel);
  }
}

QCoro::Task<QVariant> MethodChannelRegistry::invokeOnPlatform(QString channel, QString method,
                                                              QVariant argument) {
  const auto handler = _platform.value(channel);
  if (!handler) throw MissingPluginException(method, channel);
  co_return co_await handler(method, argument);
}

QCoro::Task<QVariant> MethodChannelRegistry::invokeOnApplication(QString channel, QString method,
                                                                 QVariant argument) {
  const auto handler = _application.value(channel);
  if (!handler) throw MissingPluginException(method, channel);
  co_return co_await handler(method, argument);
}

}  // namespace korvale::app
