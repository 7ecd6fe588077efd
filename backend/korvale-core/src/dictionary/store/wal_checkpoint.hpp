// The checkpoint after an import, run on an executor instead of the workspace thread.
#pragma once

#include "dictionary/store/repository.hpp"

namespace korvale::dictionary::repository {

// Whether the main database is a file in WAL mode (not an in-memory database).
bool in_wal_file(db::Connection& connection);
// Copies the WAL into the database file on a connection of its own, on the executor; the job is
// kept in `database.checkpoint`.
void checkpoint_in_background(DictionaryDatabase& database, parallel::Executor* executor);

}  // namespace korvale::dictionary::repository
