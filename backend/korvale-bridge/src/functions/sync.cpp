#include "functions/sync.hpp"

#include "sync/sync_repository.hpp"

namespace korvale::bridge::functions {

using workspace::with_store;

Status Function<calls::LockSyncWorkspace>::run(WorkerStores& stores) {
  return with_store(stores.sync, [](korvale::sync::SyncRepository& store) -> Status {
    store.lock();
    return {};
  });
}

}  // namespace korvale::bridge::functions
