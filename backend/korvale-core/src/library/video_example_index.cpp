#include "library/video_example_index.hpp"

#include <algorithm>
#include <set>

#include "library/video_example_text.hpp"
#include "text/unicode.hpp"

namespace korvale::library::video_examples {
namespace {

constexpr uint32_t kMaxBudget = 16;
constexpr size_t kMaxSourceIdBytes = 128;
constexpr size_t kMaxAnalysedCueBytes = 8192;
constexpr size_t kMaxDaruridBytes = 4096;
constexpr size_t kMaxTokensPerCue = 256;
constexpr size_t kMaxWordBytes = 64;
constexpr uint32_t kMaxExamples = 24;

// Every failure of the index: retryable when the database was busy or locked (the other
// connection was writing), so the caller just tries the chunk again.
CoreError index_error(int sqlite_code = SQLITE_ERROR) {
  auto error = CoreError::database_operation("本地视频例句索引操作失败");
  const int primary = sqlite_code & 0xFF;
  error.retryable = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
  return error;
}

template <class T>
Result<T> checked(db::Expected<T> value) {
  if (!value) return fail(index_error(value.error().code));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*value);
  }
}

struct TrackToIndex {
  std::string id;
  std::string content_hash;
  int64_t resume_after = 0;
  bool same_content = false;  // the index rows are of the track's current content
};

Result<std::optional<TrackToIndex>> next_track(db::Connection& connection,
                                               const std::optional<std::string>& source_id) {
  auto stmt = connection.prepared(R"sql(
SELECT st.id, st.content_hash, COALESCE(v.last_ordinal, 0), COALESCE(v.content_hash = st.content_hash, 0)
FROM subtitle_tracks st
JOIN sources s ON s.id = st.source_id
LEFT JOIN local_video_example_tracks v ON v.track_id = st.id
WHERE s.media_kind = 'VIDEO' AND st.is_active = 1
  AND EXISTS (SELECT 1 FROM subtitle_cues c WHERE c.track_id = st.id)
  AND (s.media_storage_key LIKE '/%' OR s.media_storage_key LIKE 'blobs/%')
  AND (st.language_tag IS NULL OR lower(st.language_tag) NOT LIKE 'zh%')
  AND (?1 IS NULL OR s.id = ?1)
  AND (v.track_id IS NULL OR v.ready = 0 OR v.content_hash <> st.content_hash)
ORDER BY st.id LIMIT 1)sql");
  stmt.bind(1, source_id);
  auto row = checked(stmt.step());
  if (!row) return fail(std::move(row.error()));
  if (!*row) return std::optional<TrackToIndex>();
  if (stmt.column_type(0) != SQLITE_TEXT || stmt.column_type(1) != SQLITE_TEXT) {
    return fail(index_error());
  }
  const bool same_content = stmt.column_int64(3) != 0;
  return TrackToIndex{std::string(stmt.column_text(0)), std::string(stmt.column_text(1)),
                      same_content ? stmt.column_int64(2) : 0, same_content};
}

struct AnalysedCue {
  int64_t ordinal = 0;
  bool analysed = false;
  SplitCue split;
  std::vector<std::string> tokens;
};

Result<std::vector<AnalysedCue>> read_cues(db::Connection& connection, const TrackToIndex& track,
                                           uint32_t budget) {
  auto stmt = connection.prepared(
      "SELECT ordinal,text FROM subtitle_cues WHERE track_id = ?1 AND ordinal > ?2 "
      "ORDER BY ordinal LIMIT ?3");
  stmt.bind(1, track.id).bind(2, track.resume_after).bind(3, budget);
  std::vector<AnalysedCue> cues;
  for (;;) {
    auto row = checked(stmt.step());
    if (!row) return fail(std::move(row.error()));
    if (!*row) return cues;
    if (stmt.column_type(0) != SQLITE_INTEGER || stmt.column_type(1) != SQLITE_TEXT) {
      return fail(index_error());
    }
    AnalysedCue cue;
    cue.ordinal = stmt.column_int64(0);
    const auto text = stmt.column_text(1);
    if (text.size() <= kMaxAnalysedCueBytes) {
      cue.analysed = true;
      cue.split = split_cue_text(text);
      cue.tokens = cue_tokens(cue.split.darurid);
    }
    cues.push_back(std::move(cue));
  }
}

Result<bool> has_cues_after(db::Connection& connection, std::string_view track_id,
                            int64_t ordinal) {
  auto stmt = connection.prepared(
      "SELECT EXISTS(SELECT 1 FROM subtitle_cues WHERE track_id = ?1 AND ordinal > ?2)");
  stmt.bind(1, track_id).bind(2, ordinal);
  auto row = checked(stmt.step());
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(index_error());
  return stmt.column_int64(0) != 0;
}

Status write_chunk(db::Connection& connection, const TrackToIndex& track, bool restart,
                   const std::vector<AnalysedCue>& cues, int64_t last_ordinal, bool ready) {
  if (restart) {
    auto clear = connection.prepared("DELETE FROM local_video_example_cues WHERE track_id = ?1");
    clear.bind(1, track.id);
    if (auto done = checked(clear.execute()); !done) return fail(std::move(done.error()));
  }
  for (const auto& cue : cues) {
    if (!cue.analysed || cue.split.darurid.size() > kMaxDaruridBytes || cue.tokens.empty() ||
        cue.tokens.size() > kMaxTokensPerCue) {
      continue;
    }
    auto insert = connection.prepared(
        "INSERT OR IGNORE INTO local_video_example_cues(track_id,ordinal,darurid,translation) "
        "VALUES (?1,?2,?3,?4)");
    insert.bind(1, track.id)
        .bind(2, cue.ordinal)
        .bind(3, cue.split.darurid)
        .bind(4, cue.split.translation);
    if (auto done = checked(insert.execute()); !done) return fail(std::move(done.error()));
    for (const auto& token : cue.tokens) {
      auto token_row = connection.prepared(
          "INSERT OR IGNORE INTO local_video_example_tokens(token,track_id,ordinal) "
          "VALUES (?1,?2,?3)");
      token_row.bind(1, token).bind(2, track.id).bind(3, cue.ordinal);
      if (auto done = checked(token_row.execute()); !done) return fail(std::move(done.error()));
    }
  }
  auto state = connection.prepared(R"sql(
INSERT INTO local_video_example_tracks(track_id,content_hash,last_ordinal,ready)
VALUES (?1,?2,?3,?4)
ON CONFLICT (track_id) DO UPDATE SET content_hash = excluded.content_hash,
  last_ordinal = excluded.last_ordinal, ready = excluded.ready)sql");
  state.bind(1, track.id).bind(2, track.content_hash).bind(3, last_ordinal).bind(4, ready);
  if (auto done = checked(state.execute()); !done) return fail(std::move(done.error()));
  return {};
}

// The word as the index files it: trimmed and lower-cased; nullopt when it is not all letters.
std::optional<std::string> index_word(std::string_view word) {
  if (word.empty()) return std::nullopt;
  std::string lowered;
  lowered.reserve(word.size());
  for (const char c : word) {
    if (c >= 'A' && c <= 'Z') {
      lowered.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c >= 'a' && c <= 'z') {
      lowered.push_back(c);
    } else {
      return std::nullopt;
    }
  }
  return lowered;
}

}  // namespace

Result<VideoExampleIndexState> index_chunk(db::Connection& connection,
                                           const std::optional<std::string>& source_id,
                                           uint32_t budget) {
  if (budget < 1 || budget > kMaxBudget ||
      (source_id && (source_id->empty() || source_id->size() > kMaxSourceIdBytes))) {
    return fail(CoreError::make(ErrorKind::InvalidArgument, "视频例句索引参数无效"));
  }
  auto track = next_track(connection, source_id);
  if (!track) return fail(std::move(track.error()));
  if (!*track) return VideoExampleIndexState{0, true};
  const bool restart = !(*track)->same_content;
  auto cues = read_cues(connection, **track, budget);
  if (!cues) return fail(std::move(cues.error()));
  const int64_t last = cues->empty() ? (*track)->resume_after : cues->back().ordinal;
  auto more = has_cues_after(connection, (*track)->id, last);
  if (!more) return fail(std::move(more.error()));

  // Only the writes are in the transaction; a cue deleted since it was read fails the chunk
  // through its foreign key, and the next call chooses again.
  auto transaction = checked(db::Transaction::begin(connection, db::Transaction::Mode::Immediate));
  if (!transaction) return fail(std::move(transaction.error()));
  if (auto written = write_chunk(connection, **track, restart, *cues, last, !*more); !written) {
    return fail(std::move(written.error()));
  }
  if (auto committed = checked(transaction->commit()); !committed) {
    return fail(std::move(committed.error()));
  }
  return VideoExampleIndexState{static_cast<uint32_t>(cues->size()), false};
}

Result<std::vector<VideoStudyExample>> list_study_examples(db::Connection& connection,
                                                           std::string_view word, uint32_t limit) {
  const auto trimmed = text::trim(word);
  if (trimmed.size() > kMaxWordBytes || limit < 1 || limit > kMaxExamples) {
    return fail(CoreError::make(ErrorKind::InvalidArgument, "视频例句查询参数无效"));
  }
  const auto normalized = index_word(trimmed);
  if (!normalized) return std::vector<VideoStudyExample>();
  std::vector<std::string> query_words{*normalized};
  for (auto& form : word_forms(*normalized)) query_words.push_back(std::move(form));

  std::vector<VideoStudyExample> examples;
  std::set<std::string> taken;
  for (const auto& query_word : query_words) {
    auto stmt = connection.prepared(R"sql(
SELECT s.id, s.title, t.id, c.ordinal, c.start_ms, c.end_ms, v.darurid,
  COALESCE(v.translation, (
    SELECT zc.text FROM subtitle_cues zc JOIN subtitle_tracks zt ON zt.id = zc.track_id
    WHERE zt.source_id = s.id AND zt.is_active = 1 AND lower(zt.language_tag) LIKE 'zh%'
      AND zc.start_ms BETWEEN c.start_ms - 1500 AND c.end_ms AND zc.end_ms > c.start_ms
    ORDER BY min(zc.end_ms, c.end_ms) - max(zc.start_ms, c.start_ms) DESC, zt.id ASC,
      zc.ordinal ASC
    LIMIT 1))
FROM local_video_example_tokens k
JOIN local_video_example_cues v ON v.track_id = k.track_id AND v.ordinal = k.ordinal
JOIN subtitle_cues c ON c.track_id = k.track_id AND c.ordinal = k.ordinal
JOIN subtitle_tracks t ON t.id = k.track_id
JOIN sources s ON s.id = t.source_id
WHERE k.token = ?1 AND t.is_active = 1 AND s.media_kind = 'VIDEO'
  AND (s.media_storage_key LIKE '/%' OR s.media_storage_key LIKE 'blobs/%')
ORDER BY k.track_id, k.ordinal LIMIT ?2)sql");
    stmt.bind(1, query_word).bind(2, limit);
    for (;;) {
      auto row = checked(stmt.step());
      if (!row) return fail(std::move(row.error()));
      if (!*row) break;
      for (const int column : {0, 1, 2, 6}) {
        if (stmt.column_type(column) != SQLITE_TEXT) return fail(index_error());
      }
      const int64_t ordinal = stmt.column_int64(3);
      const int64_t start = stmt.column_int64(4);
      const int64_t end = stmt.column_int64(5);
      if (start < 0 || end < 0 || ordinal < 0 || ordinal > UINT32_MAX ||
          (!stmt.is_null(7) && stmt.column_type(7) != SQLITE_TEXT)) {
        return fail(index_error());
      }
      std::string key(stmt.column_text(6));
      std::transform(key.begin(), key.end(), key.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      });
      if (!taken.insert(std::move(key)).second) continue;
      VideoStudyExample example;
      example.sourceId = stmt.column_text(0);
      example.sourceTitle = stmt.column_text(1);
      example.subtitleTrackId = stmt.column_text(2);
      example.cueOrdinal = static_cast<uint32_t>(ordinal);
      example.startMs = static_cast<uint64_t>(start);
      example.endMs = static_cast<uint64_t>(end);
      example.darurid = stmt.column_text(6);
      if (!stmt.is_null(7)) example.translation = clean_translation(stmt.column_text(7));
      examples.push_back(std::move(example));
      if (examples.size() == limit) return examples;
    }
  }
  return examples;
}

}  // namespace korvale::library::video_examples
