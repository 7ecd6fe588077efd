#include "workspace/workspace_stores.hpp"

#include "workspace/workspace_handle.hpp"

namespace korvale::workspace {

Result<ForegroundStores> open_foreground_stores(const WorkspaceConfig& config,
                                                const DatabaseLocation& location) {
  if (!location.in_memory) {
    if (auto safe = refuse_unsafe_database(config.database_path); !safe) {
      return fail(std::move(safe.error()));
    }
  }
  auto learning = open_learning_store(location);
  if (!learning) return fail(std::move(learning.error()));
  auto library = open_library_store(location);
  if (!library) return fail(std::move(library.error()));
  auto sync = open_sync_store(location);
  if (!sync) return fail(std::move(sync.error()));
  return ForegroundStores(std::move(*learning), std::move(*library), std::move(*sync));
}

}  // namespace korvale::workspace
