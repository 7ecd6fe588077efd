// The system's app links as the application sees them: the link the program was started with,
// and links that arrive while it runs (among them those a second start of the program hands
// over). The host program provides the one implementation.
#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <optional>

namespace korvale::app {

class AppLinkSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  virtual QCoro::Task<std::optional<QString>> initialLink() = 0;

 signals:
  void linkReceived(const QString& link);
};

// The launch link among the program's arguments: the first argument with the scheme korvale.
std::optional<QString> launchLinkFromArguments(const QStringList& arguments);

}  // namespace korvale::app
