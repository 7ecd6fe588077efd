#include "sync/domain/event_log.hpp"

#include <algorithm>

#include "codec/json_text.hpp"
#include "sync/domain/reason_codes.hpp"
#include "sync/domain/statement_steps.hpp"
#include "sync/domain/value_rules.hpp"
#include "sync/row_mapping.hpp"

namespace korvale::sync::domain {

namespace {

int64_t stored_schema_version(const std::optional<uint64_t>& version) {
  if (!version || *version > static_cast<uint64_t>(INT64_MAX)) return INT64_MAX;
  return static_cast<int64_t>(*version);
}

std::optional<std::string_view> optional_view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// Registers the event's logical operation; a second payload for one operation is a collision.
Result<bool> register_logical_operation(db::Connection& connection, const PreparedSyncEvent& event,
                                        const digest::Digest32& origin_envelope_hash,
                                        uint32_t origin_ordinal, int64_t now_ms) {
  const auto& operation_id = *event.logical_operation_id;
  if (!is_uuid_v7_text(operation_id)) {
    if (auto set = set_event_state(connection, event.event_id,
                                   quarantined(reason::kInvalidLogicalOperationId), now_ms);
        !set) {
      return fail(std::move(set.error()));
    }
    return false;
  }
  auto insert = connection.prepared(
      "INSERT INTO sync_domain_logical_operations (event_type, logical_operation_id,"
      " canonical_event_id, payload_hash, created_at_ms) VALUES (?1, ?2, ?3, ?4, ?5)"
      " ON CONFLICT (event_type, logical_operation_id) DO NOTHING");
  insert.bind(1, event.event_type)
      .bind(2, operation_id)
      .bind(3, event.event_id)
      .bind_blob(4, event.payload_hash)
      .bind(5, now_ms);
  if (auto done = execute_step(insert, "登记同步逻辑操作失败"); !done) {
    return fail(std::move(done.error()));
  }

  std::string canonical_event_id;
  std::optional<digest::Digest32> canonical_hash;
  std::string canonical_type;
  std::string canonical_id;
  {
    auto read = connection.prepared(
        "SELECT o.canonical_event_id, o.payload_hash, e.aggregate_type, e.aggregate_id"
        " FROM sync_domain_logical_operations AS o"
        " JOIN sync_domain_events AS e ON e.event_id = o.canonical_event_id"
        " WHERE o.event_type = ?1 AND o.logical_operation_id = ?2");
    read.bind(1, event.event_type).bind(2, operation_id);
    auto row = row_step(read, "读取同步逻辑操作失败");
    if (!row) return fail(std::move(row.error()));
    if (*row) canonical_hash = read_hash32(read, 1);
    if (!canonical_hash) return fail(domain_db_error("读取同步逻辑操作失败"));
    canonical_event_id = read.column_text(0);
    canonical_type = read.column_text(2);
    canonical_id = read.column_text(3);
  }
  if (canonical_event_id == event.event_id || *canonical_hash == event.payload_hash) return false;

  if (auto recorded =
          record_event_collision(connection, event, *canonical_hash, origin_envelope_hash,
                                 origin_ordinal, reason::kLogicalOperationCollision, now_ms);
      !recorded) {
    return fail(std::move(recorded.error()));
  }
  if (auto marked = mark_aggregate_dirty(connection, canonical_type, canonical_id,
                                         reason::kLogicalOperationCollision, canonical_event_id,
                                         now_ms);
      !marked) {
    return fail(std::move(marked.error()));
  }
  return true;
}

}  // namespace

std::optional<digest::Digest32> read_hash32(const db::Statement& row, int column) {
  auto hash = row_mapping::hash32_from_blob(row, column);
  if (!hash) return std::nullopt;
  return *hash;
}

Result<EventRegistration> register_received_event(db::Connection& connection,
                                                  const digest::Digest32& origin_envelope_hash,
                                                  uint32_t origin_ordinal,
                                                  const PreparedSyncEvent& event, int64_t now_ms) {
  struct StoredEvent {
    digest::Digest32 payload_hash{};
    SyncDeliveryState state = SyncDeliveryState::DependencyPending;
    std::optional<std::string> reason;
    std::string aggregate_type;
    std::string aggregate_id;
  };
  std::optional<StoredEvent> stored;
  {
    auto read = connection.prepared(
        "SELECT payload_hash, state, reason_code, aggregate_type, aggregate_id"
        " FROM sync_domain_events WHERE event_id = ?1");
    read.bind(1, event.event_id);
    auto row = row_step(read, "读取同步领域事件幂等状态失败");
    if (!row) return fail(std::move(row.error()));
    if (*row) {
      auto hash = read_hash32(read, 0);
      if (!hash) return fail(domain_db_error("读取同步领域事件幂等状态失败"));
      auto state = delivery_state_from_str(read.column_text(1));
      if (!state) return fail(std::move(state.error()));
      stored = StoredEvent{*hash, *state, read.column_optional_text(2),
                           std::string(read.column_text(3)), std::string(read.column_text(4))};
    }
  }

  if (stored && stored->payload_hash == event.payload_hash) {
    EventRegistration flags;
    flags.already_settled = is_settled(stored->state);
    return upsert_event_delivery(connection, origin_envelope_hash, origin_ordinal, event,
                                 stored->state, optional_view(stored->reason), now_ms, flags);
  }

  if (stored) {
    if (auto recorded =
            record_event_collision(connection, event, stored->payload_hash, origin_envelope_hash,
                                   origin_ordinal, reason::kEventIdCollision, now_ms);
        !recorded) {
      return fail(std::move(recorded.error()));
    }
    if (auto marked = mark_aggregate_dirty(connection, stored->aggregate_type,
                                           stored->aggregate_id, reason::kEventIdCollision,
                                           event.event_id, now_ms);
        !marked) {
      return fail(std::move(marked.error()));
    }
    EventRegistration flags;
    flags.collision_recorded = true;
    return upsert_event_delivery(connection, origin_envelope_hash, origin_ordinal, event,
                                 SyncDeliveryState::Quarantined, reason::kEventIdCollision, now_ms,
                                 flags);
  }

  const ApplyOutcome initial = event.initial_outcome.value_or(pending(reason::kNotAttempted));
  {
    auto insert = connection.prepared(
        "INSERT INTO sync_domain_events (event_id, aggregate_type, aggregate_id, event_type,"
        " schema_version, logical_operation_id, canonical_payload_json, payload_hash,"
        " first_origin_envelope_hash, first_origin_ordinal, state, reason_code,"
        " first_seen_at_ms, updated_at_ms, applied_at_ms)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13, NULL)");
    insert.bind(1, event.event_id)
        .bind(2, event.aggregate_type)
        .bind(3, event.aggregate_id)
        .bind(4, event.event_type)
        .bind(5, stored_schema_version(event.schema_version))
        .bind(6, event.logical_operation_id)
        .bind(7, event.canonical_payload_json)
        .bind_blob(8, event.payload_hash)
        .bind_blob(9, origin_envelope_hash)
        .bind(10, origin_ordinal)
        .bind(11, state_name(initial.state))
        .bind(12, initial.reason)
        .bind(13, now_ms);
    if (auto done = execute_step(insert, "登记同步领域事件失败"); !done) {
      return fail(std::move(done.error()));
    }
  }

  EventRegistration flags;
  if (event.logical_operation_id) {
    auto collided = register_logical_operation(connection, event, origin_envelope_hash,
                                               origin_ordinal, now_ms);
    if (!collided) return fail(std::move(collided.error()));
    flags.collision_recorded = *collided;
  }

  auto read = connection.prepared(
      "SELECT state, reason_code FROM sync_domain_events WHERE event_id = ?1");
  read.bind(1, event.event_id);
  auto row = row_step(read, "读取新同步领域事件状态失败");
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(domain_db_error("读取新同步领域事件状态失败"));
  auto state = delivery_state_from_str(read.column_text(0));
  if (!state) return fail(std::move(state.error()));
  const auto reason_code = read.column_optional_text(1);
  return upsert_event_delivery(connection, origin_envelope_hash, origin_ordinal, event, *state,
                               optional_view(reason_code), now_ms, flags);
}

Status record_event_collision(db::Connection& connection, const PreparedSyncEvent& event,
                              const digest::Digest32& canonical_payload_hash,
                              const digest::Digest32& origin_envelope_hash,
                              uint32_t origin_ordinal, std::string_view collision_kind,
                              int64_t now_ms) {
  {
    auto insert = connection.prepared(
        "INSERT INTO sync_domain_event_collisions (event_id, canonical_payload_hash,"
        " colliding_payload_hash, origin_envelope_hash, origin_ordinal, collision_kind,"
        " detected_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"
        " ON CONFLICT (event_id, canonical_payload_hash, colliding_payload_hash,"
        " origin_envelope_hash, origin_ordinal, collision_kind) DO NOTHING");
    insert.bind(1, event.event_id)
        .bind_blob(2, canonical_payload_hash)
        .bind_blob(3, event.payload_hash)
        .bind_blob(4, origin_envelope_hash)
        .bind(5, origin_ordinal)
        .bind(6, collision_kind)
        .bind(7, now_ms);
    if (auto done = execute_step(insert, "保存同步领域事件碰撞失败"); !done) {
      return fail(std::move(done.error()));
    }
  }
  {
    std::string details = "{\"aggregateId\":";
    korvale::codec::append_json_string(details, event.aggregate_id);
    details += ",\"aggregateType\":";
    korvale::codec::append_json_string(details, event.aggregate_type);
    details += ",\"canonicalPayloadHash\":\"" + hash_hex(canonical_payload_hash) +
               "\",\"collidingPayloadHash\":\"" + hash_hex(event.payload_hash) + "\"}";
    auto insert = connection.prepared(
        "INSERT INTO sync_domain_diagnostics (event_id, origin_envelope_hash, origin_ordinal,"
        " severity, code, details_json, created_at_ms) VALUES (?1, ?2, ?3, 'ERROR', ?4, ?5, ?6)");
    insert.bind(1, event.event_id)
        .bind_blob(2, origin_envelope_hash)
        .bind(3, origin_ordinal)
        .bind(4, collision_kind)
        .bind(5, details)
        .bind(6, now_ms);
    if (auto done = execute_step(insert, "记录同步领域事件碰撞诊断失败"); !done) {
      return fail(std::move(done.error()));
    }
  }
  if (auto marked = mark_aggregate_dirty(connection, event.aggregate_type, event.aggregate_id,
                                         collision_kind, event.event_id, now_ms);
      !marked) {
    return fail(std::move(marked.error()));
  }
  if (auto set = set_event_state(connection, event.event_id, quarantined(collision_kind), now_ms);
      !set) {
    return fail(std::move(set.error()));
  }
  auto deliveries = connection.prepared(
      "UPDATE sync_domain_event_deliveries SET state = 'QUARANTINED', reason_code = ?2,"
      " updated_at_ms = ?3 WHERE event_id = ?1");
  deliveries.bind(1, event.event_id).bind(2, collision_kind).bind(3, now_ms);
  if (auto done = execute_step(deliveries, "隔离碰撞事件投递失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

Status mark_aggregate_dirty(db::Connection& connection, std::string_view aggregate_type,
                            std::string_view aggregate_id, std::string_view reason_code,
                            std::string_view event_id, int64_t now_ms) {
  auto statement = connection.prepared(
      "INSERT INTO sync_dirty_aggregates (aggregate_type, aggregate_id, reason_code, event_id,"
      " marked_at_ms) VALUES (?1, ?2, ?3, ?4, ?5)"
      " ON CONFLICT (aggregate_type, aggregate_id) DO UPDATE SET"
      " reason_code = excluded.reason_code, event_id = excluded.event_id,"
      " marked_at_ms = max(marked_at_ms, excluded.marked_at_ms)");
  statement.bind(1, aggregate_type)
      .bind(2, aggregate_id)
      .bind(3, reason_code)
      .bind(4, event_id)
      .bind(5, now_ms);
  if (auto done = execute_step(statement, "标记同步聚合需要重建失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

Result<EventRegistration> upsert_event_delivery(db::Connection& connection,
                                                const digest::Digest32& origin_envelope_hash,
                                                uint32_t origin_ordinal,
                                                const PreparedSyncEvent& event,
                                                SyncDeliveryState state,
                                                std::optional<std::string_view> reason,
                                                int64_t now_ms, EventRegistration flags) {
  auto statement = connection.prepared(
      "INSERT INTO sync_domain_event_deliveries (origin_envelope_hash, origin_ordinal, event_id,"
      " payload_hash, state, reason_code, first_seen_at_ms, updated_at_ms)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)"
      " ON CONFLICT (origin_envelope_hash, origin_ordinal) DO UPDATE SET"
      " state = excluded.state, reason_code = excluded.reason_code,"
      " updated_at_ms = max(updated_at_ms, excluded.updated_at_ms)");
  statement.bind_blob(1, origin_envelope_hash)
      .bind(2, origin_ordinal)
      .bind(3, event.event_id)
      .bind_blob(4, event.payload_hash)
      .bind(5, state_name(state))
      .bind(6, reason)
      .bind(7, now_ms);
  if (auto done = execute_step(statement, "登记同步领域事件投递失败"); !done) {
    return fail(std::move(done.error()));
  }
  flags.state = state;
  flags.reason = reason ? std::optional<std::string>(*reason) : std::nullopt;
  return flags;
}

Status set_event_state(db::Connection& connection, std::string_view event_id,
                       const ApplyOutcome& outcome, int64_t now_ms) {
  auto statement = connection.prepared(
      "UPDATE sync_domain_events SET state = ?2, reason_code = ?3, updated_at_ms = ?4,"
      " applied_at_ms = CASE WHEN ?2 = 'APPLIED' THEN ?4 END WHERE event_id = ?1");
  statement.bind(1, event_id)
      .bind(2, state_name(outcome.state))
      .bind(3, outcome.reason)
      .bind(4, now_ms);
  if (auto done = execute_step(statement, "更新同步领域事件状态失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

Status set_event_and_delivery_state(db::Connection& connection, std::string_view event_id,
                                    const ApplyOutcome& outcome, int64_t now_ms) {
  if (auto set = set_event_state(connection, event_id, outcome, now_ms); !set) return set;
  auto statement = connection.prepared(
      "UPDATE sync_domain_event_deliveries SET state = ?2, reason_code = ?3, updated_at_ms = ?4"
      " WHERE event_id = ?1"
      "   AND payload_hash = (SELECT payload_hash FROM sync_domain_events WHERE event_id = ?1)");
  statement.bind(1, event_id)
      .bind(2, state_name(outcome.state))
      .bind(3, outcome.reason)
      .bind(4, now_ms);
  if (auto done = execute_step(statement, "更新同步领域事件投递状态失败"); !done) {
    return fail(std::move(done.error()));
  }
  return {};
}

Result<StoredDeliveryState> read_delivery_state(db::Connection& connection,
                                                const digest::Digest32& origin_envelope_hash,
                                                uint32_t origin_ordinal) {
  auto statement = connection.prepared(
      "SELECT state, reason_code FROM sync_domain_event_deliveries"
      " WHERE origin_envelope_hash = ?1 AND origin_ordinal = ?2");
  statement.bind_blob(1, origin_envelope_hash).bind(2, origin_ordinal);
  auto row = row_step(statement, "读取同步领域事件投递状态失败");
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(domain_db_error("读取同步领域事件投递状态失败"));
  auto state = delivery_state_from_str(statement.column_text(0));
  if (!state) return fail(std::move(state.error()));
  return StoredDeliveryState{*state, statement.column_optional_text(1)};
}

}  // namespace korvale::sync::domain
