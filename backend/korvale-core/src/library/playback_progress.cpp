#include "library/playback_progress.hpp"

#include <limits>

#include "codec/json_text.hpp"
#include "codec/library_payload_json.hpp"
#include "codec/record_json.hpp"
#include "learning/store_errors.hpp"
#include "library/library_errors.hpp"
#include "library/library_outbox.hpp"
#include "library/row_readers.hpp"

namespace korvale::library::repository {
namespace {

using learning::repository::checked_i64;

constexpr int64_t kSignedMax = std::numeric_limits<int64_t>::max();

Status validate(const SavePlaybackProgressRequest& request, int64_t now_ms) {
  if (auto id = require_client_request_id(request.clientRequestId); !id) return id;
  if (auto id = require_uuid(request.sourceId, "sourceId"); !id) return id;
  if (request.occurredAtMs < 0) return fail(invalid_field("occurredAtMs", "进度时间不能为负数"));
  if (now_ms > kSignedMax - kProgressClockSkewMs)
    return fail(CoreError::database_operation("系统时间超过支持范围"));
  if (request.occurredAtMs > now_ms + kProgressClockSkewMs) {
    return fail(invalid_field("occurredAtMs", "进度时间超过本机时钟允许范围"));
  }
  if (request.durationMs) {
    if (*request.durationMs == 0) return fail(invalid_field("durationMs", "媒体时长必须大于零"));
    if (request.positionMs > *request.durationMs) {
      return fail(invalid_field("positionMs", "播放位置不能超过媒体时长"));
    }
    if (*request.durationMs > static_cast<uint64_t>(kSignedMax)) {
      return fail(CoreError::database_operation("media duration"));
    }
  }
  if (request.positionMs > static_cast<uint64_t>(kSignedMax)) {
    return fail(CoreError::database_operation("playback position"));
  }
  return {};
}

struct ProgressVersion {
  uint64_t revision = 0;  // 0 without a row
  int64_t updated_at_ms = 0;
  bool is_completed = false;
  bool exists = false;
};

Result<ProgressVersion> read_progress_revision(db::Connection& connection,
                                               std::string_view source_id) {
  auto stmt = connection.prepared(
      "SELECT revision, updated_at_ms, is_completed FROM playback_progress WHERE source_id = ?1");
  stmt.bind(1, source_id);
  auto row = stmt.step();
  if (!row) return fail(CoreError::database_operation("读取播放进度版本失败"));
  if (!*row) return ProgressVersion{};
  const int64_t revision = stmt.column_int64(0);
  return ProgressVersion{
      revision < 0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(revision),
      stmt.column_int64(1), stmt.column_int64(2) == 1, true};
}

Result<PlaybackProgressView> read_progress(db::Connection& connection, std::string_view source_id) {
  auto stmt = connection.prepared(
      "SELECT position_ms, duration_ms, is_completed, revision, updated_at_ms FROM"
      " playback_progress WHERE source_id = ?1");
  stmt.bind(1, source_id);
  auto row = stmt.step();
  if (!row) return fail(CoreError::database_operation("读取播放进度失败"));
  if (!*row) return fail(CoreError::database_operation("读取已保存播放进度失败"));
  const int64_t position = stmt.column_int64(0);
  const auto duration = stmt.column_optional_int64(1);
  const int64_t revision = stmt.column_int64(3);
  if (position < 0 || (duration && *duration < 0) || revision < 0) {
    return fail(CoreError::database_operation("读取播放进度失败"));
  }
  PlaybackProgressView view;
  view.sourceId = std::string(source_id);
  view.positionMs = static_cast<uint64_t>(position);
  if (duration) view.durationMs = static_cast<uint64_t>(*duration);
  view.isCompleted = stmt.column_int64(2) == 1;
  view.revision = static_cast<uint64_t>(revision);
  view.updatedAtMs = stmt.column_int64(4);
  return view;
}

// The guarded upsert: it changes a stored row only while its revision is the expected one.
Result<bool> write_progress(db::Connection& connection, const SavePlaybackProgressRequest& request,
                            bool completed, uint64_t revision, int64_t updated_at_ms) {
  auto position = checked_i64(request.positionMs, "playback position");
  if (!position) return fail(std::move(position.error()));
  std::optional<int64_t> duration;
  if (request.durationMs) {
    auto checked = checked_i64(*request.durationMs, "media duration");
    if (!checked) return fail(std::move(checked.error()));
    duration = *checked;
  }
  auto new_revision = checked_i64(revision, "playback revision");
  if (!new_revision) return fail(std::move(new_revision.error()));
  auto expected = checked_i64(request.expectedRevision, "expected playback revision");
  if (!expected) return fail(std::move(expected.error()));
  auto stmt = connection.prepared(R"sql(
INSERT INTO playback_progress (source_id, position_ms, duration_ms, is_completed, revision,
  updated_at_ms)
VALUES (?1, ?2, ?3, ?4, ?5, ?6)
ON CONFLICT (source_id) DO UPDATE SET position_ms = excluded.position_ms,
  duration_ms = excluded.duration_ms, revision = excluded.revision,
  updated_at_ms = excluded.updated_at_ms,
  is_completed = max(playback_progress.is_completed, excluded.is_completed)
WHERE playback_progress.revision = ?7)sql");
  stmt.bind(1, request.sourceId)
      .bind(2, *position)
      .bind(3, duration)
      .bind(4, completed)
      .bind(5, *new_revision)
      .bind(6, updated_at_ms)
      .bind(7, *expected);
  auto changed = stmt.execute();
  if (!changed) return fail(CoreError::database_operation("写入播放进度失败"));
  return *changed > 0;
}

Status write_sync_winner(db::Connection& connection, std::string_view source_id,
                         int64_t updated_at_ms, std::string_view event_id) {
  auto stmt = connection.prepared(R"sql(
INSERT INTO playback_progress_sync_projection (source_id, winner_updated_at_ms, winner_event_id)
VALUES (?1, ?2, ?3)
ON CONFLICT (source_id) DO UPDATE SET winner_updated_at_ms = excluded.winner_updated_at_ms,
  winner_event_id = excluded.winner_event_id)sql");
  stmt.bind(1, source_id).bind(2, updated_at_ms).bind(3, event_id);
  if (!stmt.execute()) return fail(CoreError::database_operation("写入播放进度同步赢家失败"));
  return {};
}

Result<std::string> enqueue_playback_progress_saved(db::Connection& connection,
                                                    const SavePlaybackProgressRequest& request,
                                                    const PlaybackProgressView& view) {
  auto payload = event_payload_text(codec::playback_payload_value(view));
  if (!payload) return fail(std::move(payload.error()));
  auto response = stored_answer_text(view);
  if (!response) return fail(std::move(response.error()));
  return insert_outbox_event(
      connection, {"SOURCE", request.sourceId, "PLAYBACK_PROGRESS_SAVED", kSaveProgressOperation,
                   request.clientRequestId, *payload, *response, view.updatedAtMs});
}

}  // namespace

Result<PlaybackProgressView> save_playback_progress(db::Connection& connection,
                                                    const SavePlaybackProgressRequest& request,
                                                    int64_t now_ms) {
  if (auto valid = validate(request, now_ms); !valid) return fail(std::move(valid.error()));
  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(CoreError::database_operation("无法开始播放进度事务"));

  auto replay = find_outbox_replay(connection, request.clientRequestId, kSaveProgressOperation);
  if (!replay) return fail(std::move(replay.error()));
  if (*replay) {
    auto stored = codec::from_json_text<PlaybackProgressView>(**replay);
    if (!stored) return fail(stored_response_error());
    return std::move(*stored);
  }
  if (auto exists = require_source(connection, request.sourceId); !exists) {
    return fail(std::move(exists.error()));
  }
  auto current = read_progress_revision(connection, request.sourceId);
  if (!current) return fail(std::move(current.error()));
  if (current->revision != request.expectedRevision) {
    return fail(CoreError::revision_conflict("PLAYBACK_PROGRESS", request.sourceId,
                                             request.expectedRevision, current->revision));
  }
  if (current->revision == std::numeric_limits<uint64_t>::max()) {
    return fail(CoreError::database_operation("播放进度版本超过支持范围"));
  }
  int64_t updated_at_ms = request.occurredAtMs;
  bool completed = request.isCompleted;
  if (current->exists) {
    const int64_t after_stored =
        current->updated_at_ms == kSignedMax ? kSignedMax : current->updated_at_ms + 1;
    updated_at_ms = std::max(updated_at_ms, after_stored);
    completed = completed || current->is_completed;
  }
  auto written =
      write_progress(connection, request, completed, current->revision + 1, updated_at_ms);
  if (!written) return fail(std::move(written.error()));
  if (!*written) {
    auto now = read_progress_revision(connection, request.sourceId);
    if (!now) return fail(std::move(now.error()));
    return fail(CoreError::revision_conflict("PLAYBACK_PROGRESS", request.sourceId,
                                             request.expectedRevision, now->revision));
  }
  auto view = read_progress(connection, request.sourceId);
  if (!view) return fail(std::move(view.error()));
  auto event_id = enqueue_playback_progress_saved(connection, request, *view);
  if (!event_id) return fail(std::move(event_id.error()));
  if (auto winner = write_sync_winner(connection, request.sourceId, view->updatedAtMs, *event_id);
      !winner) {
    return fail(std::move(winner.error()));
  }
  if (!transaction->commit()) return fail(CoreError::database_operation("提交播放进度事务失败"));
  return view;
}

}  // namespace korvale::library::repository
