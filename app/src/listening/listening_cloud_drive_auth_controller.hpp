// The cloud-drive sign-in of the listening sources, as the app object holds it. Until the drive
// clients come, no drive can be signed in: the controller loads nothing and takes no link.
#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <memory>

namespace korvale::app {

class SyncSecretStore;

class ListeningCloudDriveAuthController final : public QObject {
  Q_OBJECT
 public:
  explicit ListeningCloudDriveAuthController(std::shared_ptr<SyncSecretStore> secrets,
                                             QObject* parent = nullptr)
      : QObject(parent), _secrets(std::move(secrets)) {}

  // True when the link was a sign-in callback of a drive; none is, yet.
  QCoro::Task<bool> handleIncomingLink(QString) { co_return false; }
  void dispose() {}

 private:
  std::shared_ptr<SyncSecretStore> _secrets;
};

}  // namespace korvale::app
