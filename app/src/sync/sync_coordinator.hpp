// The sync coordinator as the shell and the sync centre see it: its current snapshot (a phase,
// the last success, a message, the drive's label), the runs it starts, and its change signal.
//
// This build has no local sync core yet: the one coordinator reports `unavailable` with
// "当前平台尚未接入本地同步核心", holds no provider profile, and therefore never lets an
// automatic sync start.
#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace korvale::app {

enum class SyncCoordinatorPhase {
  unavailable,
  unconfigured,
  configured,
  unlocking,
  syncing,
  synced,
  attention,
  error
};

struct SyncCoordinatorSnapshot {
  SyncCoordinatorPhase phase = SyncCoordinatorPhase::unavailable;
  std::optional<int64_t> lastSuccessAtMs;  // wall clock, ms since the epoch
  QString message;
  std::optional<QString> providerLabel;

  bool operator==(const SyncCoordinatorSnapshot&) const = default;
};

// A failure of the coordinator with a message for the user.
class SyncCoordinatorException : public std::runtime_error {
 public:
  explicit SyncCoordinatorException(QString message)
      : std::runtime_error(message.toStdString()), _message(std::move(message)) {}
  const QString& message() const { return _message; }

 private:
  QString _message;
};

class SyncCoordinator : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  virtual const SyncCoordinatorSnapshot& snapshot() const = 0;
  // Whether a drive profile is loaded (automatic sync needs one).
  virtual bool hasProviderProfile() const = 0;
  virtual QCoro::Task<> initialize() = 0;
  virtual QCoro::Task<> prepareWorkspaceForSync() = 0;
  virtual QCoro::Task<> syncNow() = 0;
  virtual void dispose() = 0;

 signals:
  void changed();
};

class UnavailableSyncCoordinator final : public SyncCoordinator {
  Q_OBJECT
 public:
  explicit UnavailableSyncCoordinator(QObject* parent = nullptr);

  const SyncCoordinatorSnapshot& snapshot() const override { return _snapshot; }
  bool hasProviderProfile() const override { return false; }
  QCoro::Task<> initialize() override;
  QCoro::Task<> prepareWorkspaceForSync() override;
  QCoro::Task<> syncNow() override;
  void dispose() override { _disposed = true; }

 private:
  SyncCoordinatorSnapshot _snapshot;
  bool _disposed = false;
};

// The sync status label of the shell: one short text per phase.
QString syncStatusLabel(const SyncCoordinatorSnapshot& snapshot);

}  // namespace korvale::app
