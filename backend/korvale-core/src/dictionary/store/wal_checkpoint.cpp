// The checkpoint after an import. The import's transaction leaves its pages in the WAL (its
// connection checkpoints nothing at that commit); copying them into the database file and syncing
// it is the slowest single step of a large import, and nothing the user waits for needs it. A job
// on the executor does it on a connection of its own while the workspace thread goes on with the
// next command. A PASSIVE checkpoint waits for no reader or writer, and an automatic checkpoint
// another connection attempts meanwhile simply finds this one running; should the job fail, the WAL
// is copied by the next automatic checkpoint of any connection instead.
#include "dictionary/store/wal_checkpoint.hpp"

#include <sqlite3.h>

namespace korvale::dictionary {

bool repository::in_wal_file(db::Connection& connection) {
  auto statement = connection.prepared("PRAGMA main.journal_mode");
  auto row = statement.step();
  return row && *row && statement.column_text(0) == "wal";
}

void repository::checkpoint_in_background(DictionaryDatabase& database,
                                          parallel::Executor* executor) {
  const char* file = sqlite3_db_filename(database.connection.raw(), "main");
  if (file == nullptr || *file == '\0') return;
  database.checkpoint = parallel::BackgroundJob::start(executor, [path = std::string(file)] {
    auto connection =
        db::Connection::open(path, db::Connection::kReadWrite | db::Connection::kNoMutex);
    if (!connection) return;
    (void)connection->set_busy_timeout(5000);
    (void)connection->exec("PRAGMA main.wal_checkpoint(PASSIVE)");
  });
}

}  // namespace korvale::dictionary
