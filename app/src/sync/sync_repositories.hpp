// The three sync repositories over the secret store (entries "provider.profile",
// "workspace.credential.v1" and "workspace.recovery-confirmation.v1") and the pieces of a sync
// run that the shell wires up. They hold their store for the sync centre and coordinator; their
// records come with cloud sync itself.
#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <memory>

namespace korvale::app {

class SyncSecretStore;

class SyncProviderProfileRepository {
 public:
  explicit SyncProviderProfileRepository(std::shared_ptr<SyncSecretStore> store)
      : _store(std::move(store)) {}
  const std::shared_ptr<SyncSecretStore>& store() const { return _store; }

 private:
  std::shared_ptr<SyncSecretStore> _store;
};

class SyncWorkspaceSecretRepository {
 public:
  explicit SyncWorkspaceSecretRepository(std::shared_ptr<SyncSecretStore> store)
      : _store(std::move(store)) {}
  const std::shared_ptr<SyncSecretStore>& store() const { return _store; }

 private:
  std::shared_ptr<SyncSecretStore> _store;
};

class SyncRecoveryConfirmationRepository {
 public:
  explicit SyncRecoveryConfirmationRepository(std::shared_ptr<SyncSecretStore> store)
      : _store(std::move(store)) {}
  const std::shared_ptr<SyncSecretStore>& store() const { return _store; }

 private:
  std::shared_ptr<SyncSecretStore> _store;
};

// Carries the preferences that follow the user between the key-value preferences and the
// backend. Until cloud sync runs, there is nothing to carry: each step completes at once.
class SyncedUserPreferencesBridge {
 public:
  QCoro::Task<> importFromBackend() { co_return; }
  QCoro::Task<> exportToBackend() { co_return; }
  QCoro::Task<> syncReadingRecords() { co_return; }
};

// Counts upload and download traffic per drive profile; nothing moves without cloud sync.
class SyncTrafficTracker {
 public:
  void dispose() {}
};

}  // namespace korvale::app
