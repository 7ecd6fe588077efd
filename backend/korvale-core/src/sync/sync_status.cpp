// The sync status: this device's place in the workspace, how far every device chain has been
// received, the work and trouble outstanding, and rollback alerts when the drive shows older heads
// than this device has already seen. It reads only.
#include <map>

#include "ids/uuid.hpp"
#include "sync/domain/row_records.hpp"
#include "sync/store_checks.hpp"
#include "sync/sync_repository.hpp"

namespace korvale::sync {

namespace {

using namespace repository;

Result<std::vector<KnownSyncDeviceHead>> read_heads(db::Connection& connection,
                                                    std::string_view workspace_id) {
  auto statement = connection.prepared(
      "SELECT device_id, contiguous_sequence, contiguous_hash, high_water_sequence,"
      " high_water_hash FROM sync_known_device_heads WHERE workspace_id = ?1 ORDER BY device_id");
  if (!statement.prepared()) return fail(database_error("准备已知同步头查询失败"));
  statement.bind(1, workspace_id);
  std::vector<KnownSyncDeviceHead> heads;
  while (true) {
    auto row = statement.step();
    if (!row) return fail(database_error("查询已知同步头失败"));
    if (!*row) break;
    auto head = domain::read_device_head_row(statement);
    if (!head) return fail(database_error("读取已知同步头失败"));
    heads.push_back(std::move(*head));
  }
  return heads;
}

// The observations by canonical device id, checked in request order.
Result<std::map<std::string, ProviderDeviceHeadObservation>> checked_observations(
    std::vector<ProviderDeviceHeadObservation> remote_heads) {
  std::map<std::string, ProviderDeviceHeadObservation> observed;
  for (auto& head : remote_heads) {
    const auto device = ids::parse_uuid(head.device_id);
    if (!device) return fail(field_error("remoteHeads.deviceId", "网盘设备标识无效"));
    if (ids::uuid_version(*device) != 7 ||
        head.sequence_number > static_cast<uint64_t>(INT64_MAX)) {
      return fail(field_error("remoteHeads", "网盘同步头设备或序号无效"));
    }
    if (head.envelope_hash_hex.has_value() != (head.sequence_number > 0)) {
      return fail(
          field_error("remoteHeads.envelopeHashHex", "零序号必须无哈希，正序号必须包含哈希"));
    }
    if (head.envelope_hash_hex && !parse_hash_hex(*head.envelope_hash_hex)) {
      return fail(field_error("envelopeHashHex", "同步段哈希必须是 64 位小写十六进制"));
    }
    auto canonical = ids::format_uuid(*device);
    if (observed.contains(canonical)) {
      return fail(field_error("remoteHeads", "网盘同步头包含重复设备"));
    }
    head.device_id = canonical;
    observed.emplace(std::move(canonical), std::move(head));
  }
  return observed;
}

std::vector<SyncRollbackAlert> rollback_alerts(
    const std::vector<KnownSyncDeviceHead>& heads,
    const std::map<std::string, ProviderDeviceHeadObservation>& observed) {
  std::vector<SyncRollbackAlert> alerts;
  for (const auto& head : heads) {
    const uint64_t high_water = head.high_water_sequence;
    if (high_water == 0) continue;
    const auto found = observed.find(head.device_id);
    if (found == observed.end()) {
      alerts.push_back({head.device_id, SyncRollbackReason::DeviceHeadMissing, high_water, {}});
      continue;
    }
    const auto& observation = found->second;
    if (observation.sequence_number < high_water) {
      alerts.push_back({head.device_id, SyncRollbackReason::SequenceRegressed, high_water,
                        observation.sequence_number});
    } else if (observation.sequence_number == high_water &&
               observation.envelope_hash_hex != head.high_water_hash_hex) {
      alerts.push_back(
          {head.device_id, SyncRollbackReason::HashChangedAtHighWater, high_water, high_water});
    }
  }
  return alerts;
}

}  // namespace

Result<SyncStatus> SyncRepository::get_sync_status(
    std::vector<ProviderDeviceHeadObservation> remote_heads) {
  auto unlocked = require_unlocked();
  if (!unlocked) return fail(std::move(unlocked.error()));
  const UnlockedWorkspaceState& state = **unlocked;
  SyncStatus status;
  status.workspace_id = ids::format_uuid(state.workspace_id);
  status.device_id = ids::format_uuid(state.device_id);
  status.assurance = state.assurance;
  auto heads = read_heads(connection_, status.workspace_id);
  if (!heads) return fail(std::move(heads.error()));
  status.heads = std::move(*heads);
  auto observed = checked_observations(std::move(remote_heads));
  if (!observed) return fail(std::move(observed.error()));
  if (state.assurance == SyncCompletenessAssurance::ExistingDeviceHighWaterProtected) {
    status.rollback_alerts = rollback_alerts(status.heads, *observed);
  }

  struct Count {
    const char* sql;
    uint64_t SyncStatus::*field;
    bool domain;
  };
  static constexpr Count kCounts[] = {
      {"SELECT COUNT(*) FROM sync_pending_gaps WHERE workspace_id = ?1",
       &SyncStatus::pending_gap_count, false},
      {"SELECT COUNT(*) FROM sync_invalid_objects", &SyncStatus::invalid_object_count, false},
      {"SELECT COUNT(*) FROM sync_conflicts WHERE workspace_id = ?1 AND state = 'OPEN'",
       &SyncStatus::open_conflict_count, false},
      {"SELECT COUNT(*) FROM sync_domain_events WHERE state = 'DEPENDENCY_PENDING'",
       &SyncStatus::pending_domain_event_count, true},
      {"SELECT COUNT(*) FROM sync_domain_events WHERE state = 'UNSUPPORTED'",
       &SyncStatus::unsupported_domain_event_count, true},
      {"SELECT COUNT(*) FROM sync_domain_events WHERE state = 'QUARANTINED'",
       &SyncStatus::quarantined_domain_event_count, true},
      {"SELECT COUNT(*) FROM sync_domain_event_collisions", &SyncStatus::collision_count, true},
      {"SELECT COUNT(*) FROM sync_dirty_aggregates", &SyncStatus::dirty_aggregate_count, true},
  };
  for (const auto& count : kCounts) {
    auto value = count.domain ? count_rows(connection_, count.sql, status.workspace_id,
                                           "统计同步领域状态失败", "同步领域状态计数无效")
                              : count_rows(connection_, count.sql, status.workspace_id,
                                           "统计同步状态失败", "同步状态计数无效");
    if (!value) return fail(std::move(value.error()));
    status.*count.field = *value;
  }
  return status;
}

}  // namespace korvale::sync
