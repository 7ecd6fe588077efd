#include "library/recording_policy.hpp"

#include <algorithm>
#include <vector>

#include "codec/record_json.hpp"
#include "library/asset_bindings.hpp"
#include "library/recording_policy_records.hpp"

namespace korvale::library::recording_policy {
namespace {

// Keys no longer than this cannot name anything after either prefix.
constexpr size_t kShortestPolicyKey = 32;

CoreError statement_failed() {
  return CoreError::database_operation("应用录音处理规则失败");
}

Status run(db::Statement& stmt) {
  if (!stmt.execute()) return fail(statement_failed());
  return {};
}

Status apply_removal(db::Connection& connection, std::string_view key,
                     const std::optional<std::string>& value_json, int64_t at) {
  auto removal = read_recording_removal_rule(key, value_json, at);
  if (!removal) return fail(std::move(removal.error()));
  // Received attempts and recording manifests of the source up to the rule's time are set aside,
  // so that a later application of events does not bring the recordings back.
  auto mark = connection.prepared(R"sql(
UPDATE sync_domain_events
SET state = 'APPLIED', reason_code = 'USER_REMOVED_RECORDING',
    applied_at_ms = max(first_seen_at_ms, ?3), updated_at_ms = max(updated_at_ms, ?3)
WHERE NOT (state = 'APPLIED' AND reason_code IS 'USER_REMOVED_RECORDING')
  AND ((event_type = 'PRONUNCIATION_ATTEMPT_SAVED'
        AND json_extract(canonical_payload_json, '$.attempt.sourceId') = ?1
        AND json_extract(canonical_payload_json, '$.attempt.createdAtMs') <= ?2)
    OR (event_type = 'ASSET_MANIFEST_PUBLISHED'
        AND json_extract(canonical_payload_json, '$.binding.kind') = 'SELECTED_RECORDING'
        AND json_extract(canonical_payload_json, '$.binding.association.sourceId') = ?1
        AND json_extract(canonical_payload_json, '$.binding.createdAtMs') <= ?2)))sql");
  mark.bind(1, removal->sourceId).bind(2, removal->throughCreatedAtMs).bind(3, at);
  if (auto done = run(mark); !done) return done;
  auto remove = connection.prepared(
      "DELETE FROM pronunciation_attempts WHERE source_id = ?1 AND created_at_ms <= ?2");
  remove.bind(1, removal->sourceId).bind(2, removal->throughCreatedAtMs);
  return run(remove);
}

// The attempt's stored recording revision must not be ahead of the winning binding.
Status check_attempt_revision(db::Connection& connection, const std::string& attempt_id,
                              uint64_t winning_revision) {
  auto stmt =
      connection.prepared("SELECT recording_revision FROM pronunciation_attempts WHERE id = ?1");
  stmt.bind(1, attempt_id);
  auto row = stmt.step();
  if (!row || !*row) return fail(statement_failed());
  if (stmt.column_int64(0) > static_cast<int64_t>(winning_revision))
    return fail(invalid_recording_rule());
  return {};
}

// A winning revision already stored must point at the rule's manifest, when it names one at all.
Status check_stored_manifest(db::Connection& connection, const RecordingResolution& rule) {
  auto stmt = connection.prepared(
      "SELECT manifest_opaque_object_id FROM asset_sync_records WHERE asset_id = ?1 AND revision = "
      "?2");
  stmt.bind(1, rule.binding.assetId).bind(2, static_cast<int64_t>(rule.binding.revision));
  auto row = stmt.step();
  if (!row) return fail(statement_failed());
  if (*row && !stmt.is_null(0) && stmt.column_text(0) != rule.manifest.opaqueObjectId) {
    return fail(invalid_recording_rule());
  }
  return {};
}

Status write_resolution(db::Connection& connection, const RecordingResolution& rule, int64_t at) {
  const auto& asset_id = rule.binding.assetId;
  const auto winning = static_cast<int64_t>(rule.binding.revision);
  auto insert = connection.prepared(R"sql(
INSERT INTO asset_sync_records (asset_id, revision, kind, display_name, media_type, created_at_ms,
  content_hash, file_size_bytes, source_id, subtitle_track_id, pronunciation_attempt_id,
  dictionary_id, manifest_protocol_version, manifest_opaque_object_id, manifest_published_at_ms)
SELECT asset_id, ?3, kind, display_name, media_type, created_at_ms, content_hash, file_size_bytes,
  source_id, subtitle_track_id, pronunciation_attempt_id, dictionary_id, ?4, ?5,
  max(created_at_ms, ?6)
FROM asset_sync_records WHERE asset_id = ?1 AND revision = ?2
ON CONFLICT (asset_id, revision) DO NOTHING)sql");
  insert.bind(1, asset_id)
      .bind(2, static_cast<int64_t>(rule.previousBinding.revision))
      .bind(3, winning)
      .bind(4, rule.manifest.protocolVersion)
      .bind(5, rule.manifest.opaqueObjectId)
      .bind(6, at);
  if (auto done = run(insert); !done) return done;

  auto attempt = connection.prepared(
      "UPDATE pronunciation_attempts SET recording_revision = ?2 "
      "WHERE id = ?1 AND recording_revision <> ?2");
  attempt.bind(1, *rule.binding.association.pronunciationAttemptId).bind(2, winning);
  if (auto done = run(attempt); !done) return done;

  // Conflicts received for older revisions are overtaken by the resolution.
  auto overtaken = connection.prepared(R"sql(
UPDATE sync_domain_events
SET state = 'APPLIED', reason_code = 'SUPERSEDED_BY_LOCAL_REVISION',
    applied_at_ms = max(first_seen_at_ms, ?3), updated_at_ms = max(updated_at_ms, ?3)
WHERE aggregate_type = 'ASSET' AND aggregate_id = ?1 AND reason_code = 'ASSET_MANIFEST_CONFLICT'
  AND json_extract(canonical_payload_json, '$.binding.revision') < ?2)sql");
  overtaken.bind(1, asset_id).bind(2, winning).bind(3, at);
  if (auto done = run(overtaken); !done) return done;

  auto dirty = connection.prepared(R"sql(
DELETE FROM sync_dirty_aggregates
WHERE aggregate_type = 'ASSET' AND aggregate_id = ?1 AND reason_code = 'ASSET_MANIFEST_CONFLICT'
  AND event_id IN (SELECT event_id FROM sync_domain_events
                   WHERE reason_code = 'SUPERSEDED_BY_LOCAL_REVISION'))sql");
  dirty.bind(1, asset_id);
  return run(dirty);
}

Status apply_resolution(db::Connection& connection, std::string_view key,
                        const std::optional<std::string>& value_json, int64_t at) {
  auto rule = read_recording_resolution_rule(key, value_json);
  if (!rule) return fail(std::move(rule.error()));
  auto stored =
      assets::load_asset_binding(connection, rule->binding.assetId, rule->previousBinding.revision);
  if (!stored) return fail(std::move(stored.error()));
  if (*stored != rule->previousBinding) return fail(invalid_recording_rule());
  const auto& attempt_id = rule->binding.association.pronunciationAttemptId;
  if (!attempt_id) return fail(invalid_recording_rule());
  if (auto checked = check_attempt_revision(connection, *attempt_id, rule->binding.revision);
      !checked) {
    return checked;
  }
  if (auto checked = check_stored_manifest(connection, *rule); !checked) return checked;
  return write_resolution(connection, *rule, at);
}

bool is_removal_key(std::string_view key) {
  return key.size() > kShortestPolicyKey && key.starts_with(kRemovedSourceKeyPrefix);
}

// Applies the policy a preference carries; false when the key carries none.
Result<bool> apply_policy(db::Connection& connection, std::string_view key,
                          const std::optional<std::string>& value_json, int64_t at) {
  if (key.size() <= kShortestPolicyKey) return false;
  const bool removal = key.starts_with(kRemovedSourceKeyPrefix);
  if (!removal && !key.starts_with(kResolvedAssetKeyPrefix)) return false;
  // A rule can be replaced by a newer one but never cleared.
  if (!value_json) return fail(invalid_recording_rule());
  auto applied = removal ? apply_removal(connection, key, value_json, at)
                         : apply_resolution(connection, key, value_json, at);
  if (!applied) return fail(std::move(applied.error()));
  return true;
}

// What the events set aside by a removal had left to apply goes with them.
Status clear_removed_dirty_aggregates(db::Connection& connection) {
  auto dirty = connection.prepared(R"sql(
DELETE FROM sync_dirty_aggregates
WHERE aggregate_type IN ('ASSET', 'PRONUNCIATION_ATTEMPT')
  AND event_id IN (SELECT event_id FROM sync_domain_events WHERE reason_code = 'USER_REMOVED_RECORDING'))sql");
  return run(dirty);
}

// Every delivery of an event the policy settled takes the event's outcome.
Status settle_policy_deliveries(db::Connection& connection) {
  auto stmt = connection.prepared(R"sql(
UPDATE sync_domain_event_deliveries AS delivery
SET state = 'APPLIED', reason_code = event.reason_code
FROM sync_domain_events AS event
WHERE event.event_id = delivery.event_id
  AND event.reason_code IN ('USER_REMOVED_RECORDING', 'SUPERSEDED_BY_LOCAL_REVISION')
  AND (delivery.state <> 'APPLIED' OR delivery.reason_code IS NOT event.reason_code))sql");
  return run(stmt);
}

// The stored value of a policy preference, none when there is no row or no value.
Result<std::optional<std::string>> stored_policy_value(db::Connection& connection,
                                                       std::string_view key) {
  auto stmt = connection.prepared(
      "SELECT value_json FROM user_preferences WHERE key = ?1 AND value_json IS NOT NULL");
  stmt.bind(1, key);
  auto row = stmt.step();
  if (!row) return fail(statement_failed());
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(stmt.column_text(0));
}

}  // namespace

Status apply_preference_change(db::Connection& connection, std::string_view key,
                               const std::optional<std::string>& value_json,
                               int64_t updated_at_ms) {
  auto applied = apply_policy(connection, key, value_json, updated_at_ms);
  if (!applied) return fail(std::move(applied.error()));
  if (!*applied) return {};
  if (is_removal_key(key)) {
    if (auto cleared = clear_removed_dirty_aggregates(connection); !cleared) return cleared;
  }
  return settle_policy_deliveries(connection);
}

Status reconcile_recordings(db::Connection& connection, int64_t now_ms) {
  struct Policy {
    std::string key;
    std::string value_json;
    int64_t updated_at_ms;
  };
  std::vector<Policy> policies;
  {
    // Removals first, then resolutions, each in key order (the prefixes sort that way).
    auto stmt = connection.prepared(R"sql(
WITH policies AS MATERIALIZED (
  SELECT key, value_json, updated_at_ms FROM user_preferences
  WHERE value_json IS NOT NULL AND substr(key, 1, 33) = 'korvale.recording.removed-source.'
  UNION ALL
  SELECT key, value_json, updated_at_ms FROM user_preferences
  WHERE value_json IS NOT NULL AND substr(key, 1, 33) = 'korvale.recording.resolved-asset.')
SELECT key, value_json, updated_at_ms FROM policies ORDER BY key)sql");
    for (;;) {
      auto row = stmt.step();
      if (!row) return fail(statement_failed());
      if (!*row) break;
      policies.push_back({std::string(stmt.column_text(0)), std::string(stmt.column_text(1)),
                          stmt.column_int64(2)});
    }
  }
  bool applied_any = false;
  bool removal_applied = false;
  for (const auto& policy : policies) {
    const std::optional<std::string> value = policy.value_json;
    if (policy.key.starts_with(kResolvedAssetKeyPrefix)) {
      auto resolution = codec::from_json_text<RecordingResolution>(policy.value_json);
      if (!resolution) return fail(invalid_recording_rule());
      // A resolution waits until the record it builds on has arrived.
      auto exists = connection.prepared(
          "SELECT EXISTS(SELECT 1 FROM asset_sync_records WHERE asset_id = ?1 AND revision = ?2)");
      exists.bind(1, resolution->previousBinding.assetId)
          .bind(2, resolution->previousBinding.revision);
      auto row = exists.step();
      if (!row || !*row) return fail(statement_failed());
      if (exists.column_int64(0) == 0) continue;
    }
    auto applied =
        apply_policy(connection, policy.key, value, std::max(now_ms, policy.updated_at_ms));
    if (!applied) return fail(std::move(applied.error()));
    applied_any |= *applied;
    removal_applied |= *applied && is_removal_key(policy.key);
  }
  if (!applied_any) return {};
  if (removal_applied) {
    if (auto cleared = clear_removed_dirty_aggregates(connection); !cleared) return cleared;
  }
  return settle_policy_deliveries(connection);
}

Result<bool> read_policy_flag(db::Connection& connection, std::string_view source_id,
                              int64_t created_at_ms) {
  auto value = stored_policy_value(connection,
                                   std::string(kRemovedSourceKeyPrefix) + std::string(source_id));
  if (!value) return fail(std::move(value.error()));
  return *value && removal_covers(**value, source_id, created_at_ms);
}

Result<std::optional<RecordingResolution>> read_policy_record(db::Connection& connection,
                                                              std::string_view asset_id) {
  auto value =
      stored_policy_value(connection, std::string(kResolvedAssetKeyPrefix) + std::string(asset_id));
  if (!value) return fail(std::move(value.error()));
  if (!*value) return std::optional<RecordingResolution>();
  auto resolution = codec::from_json_text<RecordingResolution>(**value);
  if (!resolution) return fail(invalid_recording_rule());
  return std::optional(std::move(*resolution));
}

bool binding_matches(const ManagedAssetBinding& a, const ManagedAssetBinding& b) {
  auto same_revision = a;
  same_revision.revision = b.revision;
  return same_revision == b;
}

}  // namespace korvale::library::recording_policy
