// The stores of the thread that serves a lane. The workspace thread holds every store of the
// workspace; a dictionary queue thread only its own dictionary service, the video-example thread
// only its own library store. The lane routing guarantees that a command
// reaches only a thread that holds the store its arm uses; `with_store` turns a missing one into
// an internal error all the same.
#pragma once

#include <utility>

#include "error/core_error.hpp"

namespace korvale::dictionary {
class DictionaryService;
}
namespace korvale::learning {
struct CoreDatabase;
}
namespace korvale::library {
class LibraryRepository;
}
namespace korvale::sync {
class SyncRepository;
}

namespace korvale::workspace {

struct WorkerStores {
  dictionary::DictionaryService* dictionary = nullptr;
  learning::CoreDatabase* learning = nullptr;
  library::LibraryRepository* library = nullptr;
  sync::SyncRepository* sync = nullptr;
};

inline CoreError missing_store_error() {
  return CoreError::internal("工作区存储不可用");
}

// Runs `arm` with the store, or answers the internal error when this thread has none.
template <class Store, class Arm>
auto with_store(Store* store, Arm&& arm) -> decltype(std::forward<Arm>(arm)(*store)) {
  if (store == nullptr) return fail(missing_store_error());
  return std::forward<Arm>(arm)(*store);
}

}  // namespace korvale::workspace
