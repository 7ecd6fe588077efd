#include "library/video_example_schema.hpp"

namespace korvale::library::video_examples {

Status ensure_schema(db::Connection& connection) {
  // Ordinary tables, not STRICT; the token table needs no row ids.
  static constexpr std::string_view kTables = R"sql(
CREATE TABLE IF NOT EXISTS local_video_example_tracks (
  track_id TEXT PRIMARY KEY REFERENCES subtitle_tracks(id) ON DELETE CASCADE,
  content_hash TEXT NOT NULL,
  last_ordinal INTEGER NOT NULL DEFAULT 0,
  ready INTEGER NOT NULL DEFAULT 0 CHECK (ready IN (0,1))
);
CREATE TABLE IF NOT EXISTS local_video_example_cues (
  track_id TEXT NOT NULL,
  ordinal INTEGER NOT NULL,
  darurid TEXT NOT NULL,
  translation TEXT,
  PRIMARY KEY (track_id, ordinal),
  FOREIGN KEY (track_id, ordinal) REFERENCES subtitle_cues(track_id, ordinal) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS local_video_example_tokens (
  token TEXT NOT NULL,
  track_id TEXT NOT NULL,
  ordinal INTEGER NOT NULL,
  PRIMARY KEY (token, track_id, ordinal),
  FOREIGN KEY (track_id, ordinal)
    REFERENCES local_video_example_cues(track_id, ordinal) ON DELETE CASCADE
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS local_video_example_tokens_by_cue
  ON local_video_example_tokens(track_id, ordinal);
)sql";
  if (!connection.exec(kTables)) {
    return fail(CoreError::database_operation("本地视频例句索引操作失败"));
  }
  return {};
}

}  // namespace korvale::library::video_examples
