// The stores the workspace thread owns, opened in a fixed order on the workspace database, and the
// store a queue thread owns.
#pragma once

#include <optional>

#include "dictionary/store/service.hpp"
#include "error/core_error.hpp"
#include "learning/core_database.hpp"
#include "library/library_repository.hpp"
#include "sync/sync_repository.hpp"
#include "workspace/worker_stores.hpp"
#include "workspace/workspace_databases.hpp"

namespace korvale::workspace {

struct WorkspaceConfig;

// Members are released in the reverse of their order here: sync, library, learning, dictionary.
class ForegroundStores {
 public:
  ForegroundStores(dictionary::DictionaryService dictionary, learning::CoreDatabase learning,
                   library::LibraryRepository library, sync::SyncRepository sync)
      : dictionary_(std::move(dictionary)),
        learning_(std::move(learning)),
        library_(std::move(library)),
        sync_(std::move(sync)) {}

  WorkerStores view() { return WorkerStores{&dictionary_, &learning_, &library_, &sync_}; }

 private:
  dictionary::DictionaryService dictionary_;
  learning::CoreDatabase learning_;
  library::LibraryRepository library_;
  sync::SyncRepository sync_;
};

// Refuses a linked or newer database first (file mode), then opens the dictionary store, binds
// the application's dictionary folder, and opens the learning, library and sync stores, in this
// order. The first failing step's error ends the open; whatever was opened
// before it is closed again.
// The dictionary service gets `executor` for the work it can spread over other threads.
Result<ForegroundStores> open_foreground_stores(const WorkspaceConfig& config,
                                                const DatabaseLocation& location,
                                                parallel::Executor* executor);

// What one queue thread owns; released when the thread answers Close or its lane closes.
struct QueueStores {
  std::optional<dictionary::DictionaryService> dictionary;
  std::optional<library::LibraryRepository> library;

  WorkerStores view() {
    return WorkerStores{dictionary ? &*dictionary : nullptr, nullptr, library ? &*library : nullptr,
                        nullptr};
  }
  void release() {
    dictionary.reset();
    library.reset();
  }
};

}  // namespace korvale::workspace
