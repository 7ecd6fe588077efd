// Received changes of state that follows the user by last writer wins: one synced user
// preference, the review preferences and a source's playback progress. The newer time wins; at
// equal times the greater event id, where local changes take part through their outbox events
// (pending or delivered). A losing change ends APPLIED with a reason and writes nothing, except
// that a losing playback change can still mark its source completed.
#include <cmath>

#include "codec/json_reader.hpp"
#include "codec/json_text.hpp"
#include "codec/record_json.hpp"
#include "learning/example_source_policy.hpp"
#include "learning/review_payloads.hpp"
#include "library/library_wire_records.hpp"
#include "library/recording_policy.hpp"
#include "library/recording_policy_records.hpp"
#include "sync/domain/appliers.hpp"
#include "sync/domain/reason_codes.hpp"
#include "sync/domain/statement_steps.hpp"
#include "sync/domain/value_rules.hpp"

namespace korvale::sync::domain {

namespace {

constexpr std::string_view kPreferencePrefix = "korvale.";
constexpr size_t kPreferenceValueLimit = 1'048'576;

// The messages of one tie query: preparing, binding or running, reading.
struct TieMessages {
  const char* prepare;
  const char* run;
  const char* read;
};

// Raises `best` to every id of the query's rows whose payload the matcher accepts. The query
// selects (id, payload text).
template <class Matches>
Status raise_best_id(db::Connection& connection, std::string_view sql,
                     std::optional<std::string_view> key, const TieMessages& messages,
                     Matches matches, std::optional<std::string>& best) {
  auto statement = connection.prepared(sql);
  if (!statement.prepared()) return fail(domain_db_error(messages.prepare));
  if (key) statement.bind(1, *key);
  bool first = true;
  while (true) {
    auto row = statement.step();
    if (!row) return fail(domain_db_error(first ? messages.run : messages.read));
    first = false;
    if (!*row) return {};
    const auto id = statement.column_text(0);
    if (best && id <= *best) continue;
    if (matches(statement.column_text(1))) best = std::string(id);
  }
}

bool valid_key_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == ':' || c == '_';
}

Result<bool> preference_tie_won(db::Connection& connection, std::string_view key, int64_t at_ms,
                                std::string_view event_id) {
  static constexpr TieMessages kMessages{"准备用户设置同步赢家查询失败", "查询用户设置同步赢家失败",
                                         "读取用户设置同步赢家失败"};
  const auto matches = [&](std::string_view text) {
    auto payload = korvale::codec::from_json_text<learning::UserPreferencePayloadV1>(text);
    return payload && payload->preference.key == key && payload->preference.updatedAtMs == at_ms;
  };
  std::optional<std::string> best;
  if (auto raised = raise_best_id(connection,
                                  "SELECT id, payload_json FROM sync_outbox"
                                  " WHERE aggregate_type = 'USER_PREFERENCE' AND aggregate_id = ?1"
                                  " AND event_type = 'USER_PREFERENCE_SAVED'",
                                  key, kMessages, matches, best);
      !raised) {
    return fail(std::move(raised.error()));
  }
  if (auto raised = raise_best_id(connection,
                                  "SELECT event_id, canonical_payload_json FROM sync_domain_events"
                                  " WHERE aggregate_type = 'USER_PREFERENCE' AND aggregate_id = ?1"
                                  " AND event_type = 'USER_PREFERENCE_SAVED' AND state = 'APPLIED'",
                                  key, kMessages, matches, best);
      !raised) {
    return fail(std::move(raised.error()));
  }
  return !best || event_id > *best;
}

Result<bool> review_preferences_tie_won(db::Connection& connection, int64_t at_ms,
                                        std::string_view event_id) {
  static constexpr TieMessages kMessages{"准备复习设置同步赢家查询失败", "查询复习设置同步赢家失败",
                                         "读取复习设置同步赢家失败"};
  const auto matches = [&](std::string_view text) {
    auto payload = korvale::codec::from_json_text<learning::ReviewPreferencesPayloadV1>(text);
    return payload && payload->preferences.updatedAtMs == at_ms;
  };
  std::optional<std::string> best;
  if (auto raised = raise_best_id(connection,
                                  "SELECT id, payload_json FROM sync_outbox"
                                  " WHERE aggregate_type = 'REVIEW_PREFERENCES' AND aggregate_id = '1'"
                                  " AND event_type = 'REVIEW_PREFERENCES_SAVED'",
                                  std::nullopt, kMessages, matches, best);
      !raised) {
    return fail(std::move(raised.error()));
  }
  if (auto raised = raise_best_id(
          connection,
          "SELECT event_id, canonical_payload_json FROM sync_domain_events"
          " WHERE aggregate_type = 'REVIEW_PREFERENCES' AND aggregate_id = '1'"
          " AND event_type = 'REVIEW_PREFERENCES_SAVED' AND state = 'APPLIED'",
          std::nullopt, kMessages, matches, best);
      !raised) {
    return fail(std::move(raised.error()));
  }
  return !best || event_id > *best;
}

// Newer by time, then by event id bytes.
bool is_newer(int64_t at_ms, std::string_view id, int64_t other_at_ms, std::string_view other_id) {
  return at_ms > other_at_ms || (at_ms == other_at_ms && id > other_id);
}

// A recording resolution waits for the binding revision it names.
Result<std::optional<ApplyOutcome>> check_recording_resolution(
    db::Connection& connection, const learning::UserPreferenceView& preference) {
  using Verdict = std::optional<ApplyOutcome>;
  if (!preference.key.starts_with(library::kResolvedAssetKeyPrefix)) return Verdict();
  if (!preference.valueJson) return Verdict(quarantined(reason::kInvalidRecordingPolicy));
  auto resolution = korvale::codec::from_json_text<library::RecordingResolution>(*preference.valueJson);
  if (!resolution || !fits_i64(resolution->binding.revision)) {
    return Verdict(quarantined(reason::kInvalidRecordingPolicy));
  }
  auto statement = connection.prepared(
      "SELECT 1 FROM asset_sync_records WHERE asset_id = ?1 AND revision = ?2");
  statement.bind(1, resolution->binding.assetId)
      .bind(2, static_cast<int64_t>(resolution->binding.revision));
  auto found = row_step(statement, "检查录音冲突处理依赖失败");
  if (!found) return fail(std::move(found.error()));
  if (!*found) return Verdict(pending(reason::kRecordingResolutionDependencyMissing));
  return Verdict();
}

}  // namespace

bool is_valid_user_preference(const learning::UserPreferenceView& preference) {
  const auto& key = preference.key;
  if (key.size() < 8 || key.size() > 256 || !key.starts_with(kPreferencePrefix)) return false;
  if (!std::all_of(key.begin(), key.end(), valid_key_character)) return false;
  if (!time_in_range(preference.updatedAtMs)) return false;
  if (!preference.valueJson) return true;
  if (text::trim(*preference.valueJson).size() > kPreferenceValueLimit) return false;
  return korvale::codec::parse_json(*preference.valueJson).has_value();
}

Result<ApplyOutcome> apply_user_preference_payload_v1(db::Connection& connection,
                                                      const PreparedSyncEvent& event,
                                                      const nlohmann::json& payload) {
  auto decoded = korvale::codec::from_json_value<learning::UserPreferencePayloadV1>(payload);
  if (!decoded) return quarantined(reason::kMalformedUserPreferenceV1);
  if (decoded->schemaVersion != 1) return quarantined(reason::kSchemaVersionMismatch);
  const auto& preference = decoded->preference;
  // The stored value must fit the table: a text of more than 1 MiB characters is refused there.
  if (event.aggregate_type != "USER_PREFERENCE" || event.aggregate_id != preference.key ||
      !is_uuid_v7_text(decoded->logicalOperationId) ||
      event.logical_operation_id != decoded->logicalOperationId || preference.revision == 0 ||
      !fits_i64(preference.revision) || !is_valid_user_preference(preference) ||
      (preference.valueJson && preference.valueJson->size() > kPreferenceValueLimit) ||
      preference.updatedAtMs != event.event_time_ms) {
    return quarantined(reason::kInvalidUserPreference);
  }
  std::optional<std::pair<int64_t, int64_t>> stored;  // (revision, updated_at_ms)
  {
    auto statement = connection.prepared(
        "SELECT revision, updated_at_ms FROM user_preferences WHERE key = ?1");
    statement.bind(1, preference.key);
    auto row = row_step(statement, "读取本地用户设置同步记录失败");
    if (!row) return fail(std::move(row.error()));
    if (*row) stored.emplace(statement.column_int64(0), statement.column_int64(1));
  }
  if (stored) {
    if (preference.updatedAtMs < stored->second) return applied(reason::kStaleUserPreference);
    if (preference.updatedAtMs == stored->second) {
      auto won = preference_tie_won(connection, preference.key, preference.updatedAtMs,
                                    event.event_id);
      if (!won) return fail(std::move(won.error()));
      if (!*won) return applied(reason::kStaleUserPreference);
    }
  }
  auto resolution = check_recording_resolution(connection, preference);
  if (!resolution) return fail(std::move(resolution.error()));
  if (*resolution) return **resolution;
  {
    auto statement = connection.prepared(
        "INSERT INTO user_preferences (key, value_json, revision, updated_at_ms)"
        " VALUES (?1, ?2, ?3, ?4) ON CONFLICT (key) DO UPDATE SET value_json = excluded.value_json,"
        " revision = max(revision, excluded.revision), updated_at_ms = excluded.updated_at_ms");
    statement.bind(1, preference.key)
        .bind(2, preference.valueJson)
        .bind(3, static_cast<int64_t>(preference.revision))
        .bind(4, preference.updatedAtMs);
    if (auto done = execute_step(statement, "应用同步用户设置失败"); !done) {
      return fail(std::move(done.error()));
    }
  }
  if (auto policy = library::recording_policy::apply_preference_change(
          connection, preference.key, preference.valueJson, preference.updatedAtMs);
      !policy) {
    if (policy.error().kind == ErrorKind::InvalidArgument) {
      return quarantined(reason::kInvalidRecordingPolicy);
    }
    return fail(std::move(policy.error()));
  }
  if (auto policy = learning::example_source_policy::parse_removed_source_rule(
          connection, preference.key, preference.valueJson, preference.updatedAtMs);
      !policy) {
    if (policy.error().kind == ErrorKind::InvalidArgument) {
      return quarantined(reason::kInvalidExampleSourcePolicy);
    }
    return fail(std::move(policy.error()));
  }
  return applied();
}

Result<ApplyOutcome> apply_review_preferences_payload_v1(db::Connection& connection,
                                                         const PreparedSyncEvent& event,
                                                         const nlohmann::json& payload) {
  auto decoded = korvale::codec::from_json_value<learning::ReviewPreferencesPayloadV1>(payload);
  if (!decoded) return quarantined(reason::kMalformedReviewPreferencesV1);
  if (decoded->schemaVersion != 1) return quarantined(reason::kSchemaVersionMismatch);
  const auto& preferences = decoded->preferences;
  const double retention = preferences.desiredRetention;
  if (event.aggregate_type != "REVIEW_PREFERENCES" || event.aggregate_id != "1" ||
      !is_uuid_v7_text(decoded->logicalOperationId) ||
      event.logical_operation_id != decoded->logicalOperationId || preferences.revision == 0 ||
      !fits_i64(preferences.revision) || preferences.dailyNewLimit > 10'000 ||
      preferences.dailyReviewLimit > 100'000 || !(retention >= 0.70 && retention <= 0.99) ||
      preferences.maxIntervalDays < 1 || preferences.maxIntervalDays > 36'500 ||
      preferences.leechThreshold < 1 || preferences.leechThreshold > 1'000 ||
      !time_in_range(preferences.updatedAtMs) || preferences.updatedAtMs != event.event_time_ms) {
    return quarantined(reason::kInvalidReviewPreferences);
  }
  int64_t stored_at_ms = 0;
  {
    auto statement = connection.prepared(
        "SELECT revision, updated_at_ms FROM review_preferences WHERE singleton_id = 1");
    auto row = row_step(statement, "读取本地复习设置失败");
    if (!row) return fail(std::move(row.error()));
    if (!*row) return fail(domain_db_error("读取本地复习设置失败"));
    stored_at_ms = statement.column_int64(1);
  }
  if (preferences.updatedAtMs < stored_at_ms) return applied(reason::kStaleReviewPreferences);
  if (preferences.updatedAtMs == stored_at_ms) {
    auto won = review_preferences_tie_won(connection, preferences.updatedAtMs, event.event_id);
    if (!won) return fail(std::move(won.error()));
    if (!*won) return applied(reason::kStaleReviewPreferences);
  }
  auto statement = connection.prepared(
      "UPDATE review_preferences SET daily_new_limit = ?1, daily_review_limit = ?2,"
      " desired_retention = ?3, max_interval_days = ?4, queue_order = ?5, bury_siblings = ?6,"
      " leech_threshold = ?7, revision = max(revision, ?8), updated_at_ms = ?9"
      " WHERE singleton_id = 1");
  statement.bind(1, preferences.dailyNewLimit)
      .bind(2, preferences.dailyReviewLimit)
      .bind(3, retention)
      .bind(4, preferences.maxIntervalDays)
      .bind(5, to_text(preferences.queueOrder))
      .bind(6, preferences.burySiblings)
      .bind(7, preferences.leechThreshold)
      .bind(8, static_cast<int64_t>(preferences.revision))
      .bind(9, preferences.updatedAtMs);
  if (auto done = execute_step(statement, "应用同步复习设置失败"); !done) {
    return fail(std::move(done.error()));
  }
  return applied();
}

Status ensure_playback_winner(db::Connection& connection, std::string_view source_id) {
  {
    auto statement = connection.prepared(
        "SELECT 1 FROM playback_progress_sync_projection WHERE source_id = ?1");
    statement.bind(1, source_id);
    auto found = row_step(statement, "检查同步播放进度赢家失败");
    if (!found) return fail(std::move(found.error()));
    if (*found) return {};
  }
  std::optional<int64_t> local_at;
  {
    auto statement =
        connection.prepared("SELECT updated_at_ms FROM playback_progress WHERE source_id = ?1");
    statement.bind(1, source_id);
    auto value = integer_step(statement, "读取本地播放进度时间失败");
    if (!value) return fail(std::move(value.error()));
    local_at = *value;
  }
  if (!local_at) return {};
  std::optional<std::string> winner;
  {
    auto statement = connection.prepared(
        "SELECT id, payload_json FROM sync_outbox WHERE event_type = 'PLAYBACK_PROGRESS_SAVED'"
        " AND aggregate_id = ?1 ORDER BY id COLLATE BINARY");
    if (!statement.prepared()) return fail(domain_db_error("准备本地播放进度赢家推断失败"));
    statement.bind(1, source_id);
    bool first = true;
    while (true) {
      auto row = statement.step();
      if (!row) {
        return fail(domain_db_error(first ? "查询本地播放进度赢家失败" : "读取本地播放进度赢家失败"));
      }
      first = false;
      if (!*row) break;
      auto parsed = korvale::codec::parse_json(statement.column_text(1));
      if (!parsed || !parsed->is_object()) continue;
      const auto progress = parsed->find("progress");
      if (progress == parsed->end() || !progress->is_object()) continue;
      const auto at = progress->find("updatedAtMs");
      if (at == progress->end() || !at->is_number_integer()) continue;
      const bool equal = at->is_number_unsigned()
                             ? *local_at >= 0 && at->get<uint64_t>() == static_cast<uint64_t>(*local_at)
                             : at->get<int64_t>() == *local_at;
      if (equal) winner = std::string(statement.column_text(0));
    }
  }
  if (!winner) {
    auto diagnostic = connection.prepared(
        "INSERT INTO sync_domain_diagnostics (event_id, origin_envelope_hash, origin_ordinal,"
        " severity, code, details_json, created_at_ms)"
        " VALUES (NULL, NULL, NULL, 'WARNING', 'PLAYBACK_WINNER_INFERRED', ?1, ?2)");
    nlohmann::json details = {{"sourceId", std::string(source_id)}};
    diagnostic.bind(1, korvale::codec::write_json(details)).bind(2, *local_at);
    if (auto done = execute_step(diagnostic, "记录播放进度赢家推断诊断失败"); !done) {
      return fail(std::move(done.error()));
    }
  }
  auto insert = connection.prepared(
      "INSERT INTO playback_progress_sync_projection (source_id, winner_updated_at_ms,"
      " winner_event_id) VALUES (?1, ?2, ?3)");
  insert.bind(1, source_id)
      .bind(2, *local_at)
      .bind(3, winner ? *winner : "~legacy-local:" + std::string(source_id));
  if (auto done = execute_step(insert, winner ? "保存本地播放进度赢家失败" : "保存推断播放进度赢家失败");
      !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

Result<ApplyOutcome> apply_playback_payload_v1(db::Connection& connection,
                                               const PreparedSyncEvent& event,
                                               const nlohmann::json& payload) {
  auto decoded = korvale::codec::from_json_value<library::PlaybackPayloadV1>(payload);
  if (!decoded) return quarantined(reason::kMalformedPlaybackProgressV1);
  if (decoded->schemaVersion != 1) return quarantined(reason::kSchemaVersionMismatch);
  const auto& progress = decoded->progress;
  if (event.aggregate_type != "SOURCE" || event.aggregate_id != progress.sourceId ||
      !is_uuid_text(progress.sourceId) || !time_in_range(progress.updatedAtMs) ||
      !fits_i64(progress.positionMs) || !fits_i64(progress.revision) || progress.revision == 0 ||
      (progress.durationMs &&
       (*progress.durationMs == 0 || !fits_i64(*progress.durationMs) ||
        progress.positionMs > *progress.durationMs))) {
    return quarantined(reason::kInvalidPlaybackProgress);
  }
  {
    auto statement = connection.prepared("SELECT 1 FROM sources WHERE id = ?1");
    statement.bind(1, progress.sourceId);
    auto found = row_step(statement, "检查同步播放进度资源依赖失败");
    if (!found) return fail(std::move(found.error()));
    if (!*found) return pending(reason::kSourceMissing);
  }
  if (auto ensured = ensure_playback_winner(connection, progress.sourceId); !ensured) {
    return fail(std::move(ensured.error()));
  }
  std::optional<std::pair<int64_t, std::string>> winner;
  {
    auto statement = connection.prepared(
        "SELECT winner_updated_at_ms, winner_event_id FROM playback_progress_sync_projection"
        " WHERE source_id = ?1");
    statement.bind(1, progress.sourceId);
    auto row = row_step(statement, "读取同步播放进度赢家失败");
    if (!row) return fail(std::move(row.error()));
    if (*row) winner.emplace(statement.column_int64(0), std::string(statement.column_text(1)));
  }
  if (winner &&
      !is_newer(progress.updatedAtMs, event.event_id, winner->first, winner->second)) {
    if (progress.isCompleted) {
      auto statement = connection.prepared(
          "UPDATE playback_progress SET is_completed = 1 WHERE source_id = ?1 AND is_completed = 0");
      statement.bind(1, progress.sourceId);
      if (auto done = execute_step(statement, "恢复同步播放完成状态失败"); !done) {
        return fail(std::move(done.error()));
      }
    }
    return applied(reason::kLwwOlderEvent);
  }
  {
    auto statement = connection.prepared(
        "INSERT INTO playback_progress (source_id, position_ms, duration_ms, is_completed,"
        " revision, updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
        " ON CONFLICT (source_id) DO UPDATE SET position_ms = excluded.position_ms,"
        " duration_ms = excluded.duration_ms, revision = excluded.revision,"
        " updated_at_ms = excluded.updated_at_ms,"
        " is_completed = max(is_completed, excluded.is_completed)");
    statement.bind(1, progress.sourceId)
        .bind(2, progress.positionMs)
        .bind(3, progress.durationMs)
        .bind(4, progress.isCompleted)
        .bind(5, progress.revision)
        .bind(6, progress.updatedAtMs);
    if (auto done = execute_step(statement, "写入同步播放进度失败"); !done) {
      return fail(std::move(done.error()));
    }
  }
  auto statement = connection.prepared(
      "INSERT INTO playback_progress_sync_projection (source_id, winner_updated_at_ms,"
      " winner_event_id) VALUES (?1, ?2, ?3) ON CONFLICT (source_id) DO UPDATE SET"
      " winner_updated_at_ms = excluded.winner_updated_at_ms,"
      " winner_event_id = excluded.winner_event_id");
  statement.bind(1, progress.sourceId).bind(2, progress.updatedAtMs).bind(3, event.event_id);
  if (auto done = execute_step(statement, "更新同步播放进度赢家失败"); !done) {
    return fail(std::move(done.error()));
  }
  return applied();
}

}  // namespace korvale::sync::domain
