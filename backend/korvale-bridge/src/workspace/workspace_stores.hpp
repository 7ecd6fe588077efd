// The stores of the workspace thread and of the queue threads, opened on the workspace database in
// a fixed order, each on a connection of its own.
#pragma once

#include "error/core_error.hpp"
#include "workspace/worker_stores.hpp"

namespace korvale::workspace {

struct WorkspaceConfig;

// Everything the workspace thread owns. Members are released in the reverse of their order here.
class ForegroundStores {
 public:
  WorkerStores view() { return WorkerStores{}; }
};

// Opens the workspace thread's stores; the first failing step's error ends the open and whatever
// was opened before it is closed again.
Result<ForegroundStores> open_foreground_stores(const WorkspaceConfig& config, bool in_memory);

}  // namespace korvale::workspace
