// Named method channels between the application and the platform side of the program: a channel
// is a name with at most one handler on each side. A call to a side without a handler fails
// with the channel's not-implemented error.
#pragma once

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>
#include <stdexcept>

namespace korvale::app {

// No handler serves the method on the other side.
class MissingPluginException : public std::runtime_error {
 public:
  MissingPluginException(const QString& method, const QString& channel);
};

// The handler answered the call with a channel error (a code and a message).
class PlatformChannelError : public std::runtime_error {
 public:
  PlatformChannelError(QString code, QString message);
  const QString& code() const { return _code; }

 private:
  QString _code;
};

using MethodCallHandler = std::function<QCoro::Task<QVariant>(QString method, QVariant argument)>;

class MethodChannelRegistry {
 public:
  // The handler of the application's side (calls from the platform reach it) or of the
  // platform's side (calls from the application reach it); none removes it.
  void setApplicationHandler(const QString& channel, MethodCallHandler handler);
  void setPlatformHandler(const QString& channel, MethodCallHandler handler);

  QCoro::Task<QVariant> invokeOnPlatform(QString channel, QString method, QVariant argument = {});
  QCoro::Task<QVariant> invokeOnApplication(QString channel, QString method,
                                            QVariant argument = {});

 private:
  QHash<QString, MethodCallHandler> _application;
  QHash<QString, MethodCallHandler> _platform;
};

}  // namespace korvale::app
