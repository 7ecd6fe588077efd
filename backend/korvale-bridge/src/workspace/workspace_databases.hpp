// Opening the workspace database, once per store and each time on a connection of its own.
//
// Every store opens `database_path` itself, except the library store, which opens the same file
// under its canonical folder and keeps its managed files beside it. In in-memory mode every store
// opens one shared in-memory database named for this workspace, so they all see the same rows,
// and nothing on disk is touched.
#pragma once

#include <string>

#include "dictionary/store/service.hpp"
#include "error/core_error.hpp"
#include "learning/core_database.hpp"
#include "library/library_repository.hpp"
#include "sync/sync_repository.hpp"

namespace korvale::workspace {

// Where the stores of one workspace open their connections.
struct DatabaseLocation {
  std::string path;  // as the caller gave it, or the shared in-memory database's URI
  bool in_memory = false;
};

// A location of its own for an in-memory workspace: SQLite's memdb VFS shares a database among
// the connections that open the same name, for as long as one of them is open.
DatabaseLocation in_memory_location();

// Refuses, before any store opens, migrates or writes anything: a database folder or file that is
// a symbolic link (the library store's link errors), and a file written by a newer version (the
// learning store's refusal). A file that cannot be read here is left to the stores' own opens.
Status refuse_unsafe_database(const std::string& database_path);

// The dictionary store with its catalogue views over the built-in dictionary (attached read-only
// when a path is given). A folder or connection failure is DATABASE_OPEN_FAILED
// "无法打开霁岚英语本地数据库" with the path.
Result<dictionary::DictionaryDatabase> open_dictionary_store(
    const DatabaseLocation& location, const std::optional<std::string>& builtin_database_path);
// With an application dictionary folder, dictionaries whose source lies outside it are removed;
// without one, dictionaries whose source file is gone are disabled. A folder that is missing, not
// a directory, a link or not canonicalisable is INVALID_ARGUMENT
// "应用词典目录不可访问，请重新打开应用" with the folder as given.
Status bind_app_dictionary_directory(dictionary::DictionaryDatabase& database,
                                     const std::optional<std::string>& app_dictionary_directory);

Result<learning::CoreDatabase> open_learning_store(const DatabaseLocation& location);
Result<library::LibraryRepository> open_library_store(const DatabaseLocation& location);
Result<sync::SyncRepository> open_sync_store(const DatabaseLocation& location);

}  // namespace korvale::workspace
