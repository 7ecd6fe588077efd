// The sync functions: the local sync workspace of this installation. Each runs on the foreground
// lane against the workspace thread's sync store.
#pragma once

#include "functions/function.hpp"

namespace korvale::bridge::functions {

// lock_sync_workspace: the sync store wipes its root key (when it holds one) and is locked; never
// fails beyond the workspace's own errors.
template <>
struct Function<calls::LockSyncWorkspace> {
  static Status run(WorkerStores& stores);
};

}  // namespace korvale::bridge::functions
