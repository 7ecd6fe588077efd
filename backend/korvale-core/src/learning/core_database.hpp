// The learning database korvale.db as the workspace thread holds it, and its opening.
//
// `open_database` fixes the connection's settings, refuses a file written by a newer build,
// brings the schema to version 28 (creating it in a new file) and applies the default wordbook
// scope. The workspace opens the file this way three times, on three connections: for the
// learning store, the library store and the sync store; the last two release the wordbook
// projections and keep the plain connection.
#pragma once

#include <string>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/review_scheduling.hpp"

namespace korvale::learning {

// Owned by the one thread that opened it; dropping it closes the connection.
struct CoreDatabase {
  // The active wordbook; "" is the default wordbook. Changed only by a successful scope change.
  std::string wordbook_scope;
  // Busy timeout 5 s, WAL, foreign keys on, trusted_schema off; transactions default to deferred.
  db::Connection connection;
  // Built with the default parameters at open, read-only afterwards.
  repository::FsrsModel scheduler_model;
};

}  // namespace korvale::learning

namespace korvale::learning::repository {

// Takes ownership of an open connection. On failure the connection is closed and the file stays
// at the last schema version that committed; a file of a newer version fails with
// DATABASE_OPEN_FAILED "本地数据库来自更新版本的霁岚英语" and details {"currentVersion",
// "supportedVersion"}, and gets no schema or data change.
Result<CoreDatabase> open_database(db::Connection connection);

// The refusal of a file written by a newer build, for callers that read the version before
// opening (the workspace checks it before any store touches the file).
CoreError newer_version_error(int64_t current_version);

// Drops the connection-local wordbook projections and hands back the plain connection. A failed
// drop is an INTERNAL error; the connection is then closed, never returned half released.
Result<db::Connection> release_wordbook_projections(CoreDatabase database);

}  // namespace korvale::learning::repository
