#include "sync/sync_coordinator.hpp"

namespace korvale::app {
namespace {
const QString kUnavailableMessage = QStringLiteral("当前平台尚未接入本地同步核心");
}

UnavailableSyncCoordinator::UnavailableSyncCoordinator(QObject* parent) : SyncCoordinator(parent) {
  _snapshot.phase = SyncCoordinatorPhase::unavailable;
  _snapshot.message = kUnavailableMessage;
}

QCoro::Task<> UnavailableSyncCoordinator::initialize() {
  _snapshot = SyncCoordinatorSnapshot{SyncCoordinatorPhase::unavailable, std::nullopt,
                                      kUnavailableMessage, std::nullopt};
  emit changed();
  co_return;
}

QCoro::Task<> UnavailableSyncCoordinator::prepareWorkspaceForSync() {
  throw SyncCoordinatorException(kUnavailableMessage);
  co_return;
}

QCoro::Task<> UnavailableSyncCoordinator::syncNow() {
  throw SyncCoordinatorException(kUnavailableMessage);
  co_return;
}

QString syncStatusLabel(const SyncCoordinatorSnapshot& snapshot) {
  switch (snapshot.phase) {
    case SyncCoordinatorPhase::syncing:
      return QStringLiteral("正在同步");
    case SyncCoordinatorPhase::unlocking:
      return QStringLiteral("正在解锁");
    case SyncCoordinatorPhase::synced:
      return QStringLiteral("已同步 · ") +
             snapshot.providerLabel.value_or(QStringLiteral("用户网盘"));
    case SyncCoordinatorPhase::attention:
    case SyncCoordinatorPhase::error:
      return QStringLiteral("学习记录与用户设置");
    case SyncCoordinatorPhase::configured:
      return snapshot.providerLabel.value_or(QStringLiteral("同步工作区"));
    case SyncCoordinatorPhase::unavailable:
      return QStringLiteral("此平台暂不支持同步");
    case SyncCoordinatorPhase::unconfigured:
      return QStringLiteral("设置网盘同步");
  }
  return {};
}

}  // namespace korvale::app
