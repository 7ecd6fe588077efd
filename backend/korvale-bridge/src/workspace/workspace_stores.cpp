#include "workspace/workspace_stores.hpp"

#include "workspace/workspace_handle.hpp"

namespace korvale::workspace {

Result<ForegroundStores> open_foreground_stores(const WorkspaceConfig& config,
                                                const DatabaseLocation& location,
                                                parallel::Executor* executor) {
  if (!location.in_memory) {
    if (auto safe = refuse_unsafe_database(config.database_path); !safe) {
      return fail(std::move(safe.error()));
    }
  }
  auto dictionary = open_dictionary_store(location, config.builtin_dictionary_database_path);
  if (!dictionary) return fail(std::move(dictionary.error()));
  if (auto bound = bind_app_dictionary_directory(*dictionary, config.app_dictionary_directory);
      !bound) {
    return fail(std::move(bound.error()));
  }
  dictionary::DictionaryService dictionary_service(std::move(*dictionary), executor);
  auto learning = open_learning_store(location);
  if (!learning) return fail(std::move(learning.error()));
  auto library = open_library_store(location);
  if (!library) return fail(std::move(library.error()));
  auto sync = open_sync_store(location);
  if (!sync) return fail(std::move(sync.error()));
  return ForegroundStores(std::move(dictionary_service), std::move(*learning), std::move(*library),
                          std::move(*sync));
}

}  // namespace korvale::workspace
