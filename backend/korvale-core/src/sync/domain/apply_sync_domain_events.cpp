#include "sync/domain/apply_sync_domain_events.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "codec/record_json.hpp"
#include "digest/digest.hpp"
#include "ids/uuid.hpp"
#include "learning/choice_neighbors.hpp"
#include "learning/example_source_policy.hpp"
#include "library/library_wire_records.hpp"
#include "library/recording_policy.hpp"
#include "performance/phase_timer.hpp"
#include "sync/domain/batch_scheduling.hpp"
#include "sync/domain/dispatch.hpp"
#include "sync/domain/event_log.hpp"
#include "sync/domain/fork_merge.hpp"
#include "sync/domain/learning_repair.hpp"
#include "sync/domain/prepared_event.hpp"
#include "sync/domain/reason_codes.hpp"
#include "sync/domain/resource_import.hpp"
#include "sync/domain/row_records.hpp"
#include "sync/domain/statement_steps.hpp"
#include "sync/domain/value_rules.hpp"
#include "sync/row_mapping.hpp"
#include "sync/sync_repository.hpp"

namespace korvale::sync::domain {

namespace {

using PhaseTimer = performance::PhaseTimer<14>;
using Watermark = std::pair<int64_t, int64_t>;

constexpr uint64_t kCounterLimit = UINT32_MAX;

void add_saturating(uint32_t& counter, uint64_t amount = 1) {
  counter = static_cast<uint32_t>(std::min<uint64_t>(counter + amount, kCounterLimit));
}

// One event of a selected batch at its place in the batch. The state is what this call last
// knew of its delivery; only unsettled positions are read again.
struct Position {
  PreparedSyncEvent event;
  digest::Digest32 origin{};
  uint32_t ordinal = 0;
  int priority_class = 0;
  bool settled_at_registration = false;
  SyncDeliveryState state = SyncDeliveryState::DependencyPending;
};

// The sets kept for the length of one call.
struct CallState {
  std::unordered_set<std::string> unsupported_attempts;
  std::unordered_set<std::string> collision_events;
  std::unordered_set<std::string> applied_events;
};

// --- maintenance -----------------------------------------------------------------------------

// Recording events an earlier version accepted without storing the attempt (its source, track or
// cue was missing here) go back to pending, with their batches, so the applier stores them now.
Result<bool> requeue_legacy_recordings(db::Connection& connection, std::string_view workspace_id,
                                       int64_t applied_at_ms) {
  std::vector<std::string> event_ids;
  {
    auto statement = connection.prepared(
        "SELECT e.event_id FROM sync_domain_events AS e"
        " INDEXED BY sync_domain_pronunciation_recovery"
        " WHERE e.state = 'APPLIED' AND e.event_type = 'PRONUNCIATION_ATTEMPT_SAVED'"
        "   AND e.reason_code IN ('DEVICE_LOCAL_PRONUNCIATION_SOURCE_MISSING',"
        "     'DEVICE_LOCAL_PRONUNCIATION_TRACK_MISSING', 'DEVICE_LOCAL_PRONUNCIATION_CUE_MISSING')"
        "   AND NOT EXISTS (SELECT 1 FROM pronunciation_attempts AS p WHERE p.id = e.aggregate_id)"
        "   AND EXISTS (SELECT 1 FROM sync_domain_event_deliveries AS d"
        "     JOIN sync_received_segments AS s ON s.envelope_hash = d.origin_envelope_hash"
        "     WHERE d.event_id = e.event_id AND s.workspace_id = ?1)"
        " ORDER BY e.first_seen_at_ms, e.event_id LIMIT 1000");
    if (!statement.prepared()) return fail(domain_db_error("准备历史跟读记录恢复失败"));
    statement.bind(1, workspace_id);
    bool first = true;
    while (true) {
      auto row = statement.step();
      if (!row) {
        return fail(domain_db_error(first ? "查询历史跟读记录恢复失败" : "读取历史跟读记录恢复失败"));
      }
      first = false;
      if (!*row) break;
      event_ids.emplace_back(statement.column_text(0));
    }
  }
  for (const auto& event_id : event_ids) {
    auto requeue = connection.prepared(
        "UPDATE sync_received_segments SET domain_state = 'PENDING', domain_applied_at_ms = NULL"
        " WHERE workspace_id = ?1 AND envelope_hash IN (SELECT origin_envelope_hash"
        "   FROM sync_domain_event_deliveries WHERE event_id = ?2)");
    requeue.bind(1, workspace_id).bind(2, event_id);
    if (auto done = execute_step(requeue, "重新安排历史跟读同步批次失败"); !done) {
      return fail(std::move(done.error()));
    }
    if (auto set = set_event_and_delivery_state(
            connection, event_id, pending(reason::kPronunciationLocalImportPending), applied_at_ms);
        !set) {
      return fail(std::move(set.error()));
    }
  }
  return event_ids.empty();
}

// --- choice fingerprint ----------------------------------------------------------------------

void hash_u64(digest::Blake3& hasher, uint64_t value, bool big_endian) {
  std::array<uint8_t, 8> bytes{};
  for (size_t i = 0; i < 8; ++i) {
    bytes[big_endian ? 7 - i : i] = static_cast<uint8_t>(value >> (8 * i));
  }
  hasher.update(bytes);
}

Result<digest::Digest32> learning_choice_fingerprint(db::Connection& connection) {
  auto statement = connection.prepared(
      "SELECT id, surface, user_meaning, updated_at_ms FROM learning_items"
      " WHERE state <> 'ARCHIVED' AND trim(surface) <> '' AND user_meaning IS NOT NULL"
      "   AND trim(user_meaning) <> '' ORDER BY id");
  if (!statement.prepared()) return fail(domain_db_error("读取选项候选版本失败"));
  digest::Blake3 hasher;
  bool first = true;
  while (true) {
    auto row = statement.step();
    if (!row) return fail(domain_db_error(first ? "查询选项候选版本失败" : "读取选项候选版本失败"));
    first = false;
    if (!*row) break;
    for (int column = 0; column < 3; ++column) {
      const auto text = statement.column_text(column);
      hash_u64(hasher, text.size(), true);
      hasher.update(text);
    }
    hash_u64(hasher, 8, true);
    hash_u64(hasher, static_cast<uint64_t>(statement.column_int64(3)), false);
  }
  return hasher.finish();
}

// --- collision marks -------------------------------------------------------------------------

Status mark(db::Connection& connection, std::string_view type, std::string_view id,
            std::string_view reason_code, const PreparedSyncEvent& event, int64_t at_ms) {
  return mark_aggregate_dirty(connection, type, id, reason_code, event.event_id, at_ms);
}

// Marks the import's own sources or tracks; false when the payload does not read.
Result<bool> mark_import_collision(db::Connection& connection, const PreparedSyncEvent& event,
                                   std::string_view reason_code, int64_t at_ms) {
  if (!event.payload) return false;
  auto import = korvale::codec::from_json_value<library::ResourceImportV2Wire>(*event.payload);
  if (!import) return false;
  bool marked_any = false;
  for (const auto& source : import->sources) {
    if (reason_code == reason::kSourceIdCollision) {
      auto statement = connection.prepared(
          "SELECT media_kind, title, content_hash, file_size_bytes FROM sources WHERE id = ?1");
      statement.bind(1, source.sourceId);
      auto row = row_step(statement, "读取学习资源碰撞状态失败");
      if (!row) return fail(std::move(row.error()));
      if (!*row) continue;
      const int64_t size = statement.column_int64(3);
      const bool differs = statement.column_text(0) != source.mediaKind ||
                           statement.column_text(1) != source.title ||
                           statement.column_text(2) != source.contentHash || size < 0 ||
                           static_cast<uint64_t>(size) != source.fileSizeBytes;
      if (!differs) continue;
      if (auto done = mark(connection, "SOURCE", source.sourceId, reason_code, event, at_ms);
          !done) {
        return fail(std::move(done.error()));
      }
      marked_any = true;
      continue;
    }
    for (const auto& track : source.subtitles) {
      auto collides = subtitle_track_id_collides(connection, source.sourceId, track);
      if (!collides) return fail(std::move(collides.error()));
      if (!*collides) continue;
      if (auto done = mark(connection, "SUBTITLE_TRACK", track.trackId, reason_code, event, at_ms);
          !done) {
        return fail(std::move(done.error()));
      }
      marked_any = true;
    }
  }
  if (marked_any) return true;
  for (const auto& source : import->sources) {
    if (reason_code == reason::kSourceIdCollision) {
      if (auto done = mark(connection, "SOURCE", source.sourceId, reason_code, event, at_ms);
          !done) {
        return fail(std::move(done.error()));
      }
      continue;
    }
    for (const auto& track : source.subtitles) {
      if (auto done = mark(connection, "SUBTITLE_TRACK", track.trackId, reason_code, event, at_ms);
          !done) {
        return fail(std::move(done.error()));
      }
    }
  }
  return true;
}

Status mark_collision_aggregates(db::Connection& connection, const PreparedSyncEvent& event,
                                 std::string_view reason_code, int64_t at_ms) {
  if (event.event_type == "LEARNING_RESOURCE_DIRECTORY_IMPORTED" &&
      (reason_code == reason::kSourceIdCollision ||
       reason_code == reason::kSubtitleTrackIdCollision)) {
    auto marked = mark_import_collision(connection, event, reason_code, at_ms);
    if (!marked) return fail(std::move(marked.error()));
    if (*marked) return {};
  }
  auto canonical = canonical_aggregate_id(connection, event.aggregate_type, event.aggregate_id);
  if (!canonical) return fail(std::move(canonical.error()));
  return mark(connection, event.aggregate_type, *canonical, reason_code, event, at_ms);
}

Result<uint64_t> count_dirty_aggregates(db::Connection& connection) {
  auto statement = connection.prepared("SELECT count(*) FROM sync_dirty_aggregates");
  auto count = integer_step(statement, "统计同步领域状态失败");
  if (!count) return fail(std::move(count.error()));
  if (count->value_or(0) < 0) return fail(domain_db_error("同步领域状态数量无效"));
  return static_cast<uint64_t>(count->value_or(0));
}

// --- the steps of one call -------------------------------------------------------------------

Result<std::vector<Position>> register_batches(db::Connection& connection,
                                               std::vector<SelectedBatch>& batches,
                                               int64_t applied_at_ms, uint32_t& collision_count) {
  std::vector<Position> positions;
  for (auto& batch : batches) {
    for (size_t i = 0; i < batch.events.size(); ++i) {
      if (i > UINT32_MAX) return fail(domain_db_error("同步领域事件序号超过支持范围"));
      Position position;
      position.event = prepare_sync_event(batch.events[i]);
      position.origin = batch.envelope_hash;
      position.ordinal = static_cast<uint32_t>(i);
      position.priority_class = repository::is_deferred_event(position.event.aggregate_type,
                                                              position.event.aggregate_id)
                                    ? 1
                                    : 0;
      auto registration = register_received_event(connection, position.origin, position.ordinal,
                                                  position.event, applied_at_ms);
      if (!registration) return fail(std::move(registration.error()));
      position.settled_at_registration = registration->already_settled;
      position.state = registration->state;
      if (registration->collision_recorded) add_saturating(collision_count);
      positions.push_back(std::move(position));
    }
    batch.events.clear();  // the prepared events hold what is needed now
  }
  std::stable_sort(positions.begin(), positions.end(), [](const Position& a, const Position& b) {
    return a.priority_class < b.priority_class;
  });
  return positions;
}

// Visits the unsettled positions until a pass changes nothing (at most N + 1 passes).
Status run_apply_passes(db::Connection& connection, std::vector<Position>& positions,
                        CallState& call, int64_t applied_at_ms, uint32_t& collision_count) {
  const size_t passes = positions.size() + 1;
  for (size_t pass = 0; pass < passes; ++pass) {
    bool progress = false;
    for (auto& position : positions) {
      if (is_settled(position.state)) continue;  // settled positions never leave that state
      auto stored = read_delivery_state(connection, position.origin, position.ordinal);
      if (!stored) return fail(std::move(stored.error()));
      position.state = stored->state;
      if (is_settled(stored->state)) continue;
      const auto& event = position.event;
      if (stored->state == SyncDeliveryState::Unsupported &&
          !call.unsupported_attempts.insert(event.event_id).second) {
        continue;
      }
      auto outcome = apply_prepared_event(connection, event);
      if (!outcome) return fail(std::move(outcome.error()));
      if (auto set = set_event_and_delivery_state(connection, event.event_id, *outcome,
                                                  applied_at_ms);
          !set) {
        return set;
      }
      position.state = outcome->state;
      if (outcome->reason && reason::is_collision_reason(*outcome->reason)) {
        if (call.collision_events.insert(event.event_id).second) add_saturating(collision_count);
        if (auto marked =
                mark_collision_aggregates(connection, event, *outcome->reason, applied_at_ms);
            !marked) {
          return marked;
        }
      }
      if (outcome->applied() && outcome->reason != reason::kLogicalOperationAlreadyApplied) {
        call.applied_events.insert(event.event_id);
      }
      const bool same_reason =
          outcome->reason.has_value() == stored->reason.has_value() &&
          (!outcome->reason || *outcome->reason == *stored->reason);
      if (outcome->state != stored->state || !same_reason) progress = true;
    }
    if (!progress) break;
  }
  return {};
}

Result<ApplySyncDomainEventsReport> build_report(db::Connection& connection,
                                                 const std::vector<Position>& positions,
                                                 const CallState& call) {
  ApplySyncDomainEventsReport report;
  report.events.reserve(positions.size());
  for (const auto& position : positions) {
    auto statement = connection.prepared(
        "SELECT d.event_id, e.event_type, d.state, d.reason_code"
        " FROM sync_domain_event_deliveries AS d JOIN sync_domain_events AS e"
        "   ON e.event_id = d.event_id"
        " WHERE d.origin_envelope_hash = ?1 AND d.origin_ordinal = ?2");
    statement.bind_blob(1, position.origin).bind(2, position.ordinal);
    auto row = row_step(statement, "读取同步领域应用详情失败");
    if (!row) return fail(std::move(row.error()));
    if (!*row) return fail(domain_db_error("读取同步领域应用详情失败"));
    auto state = delivery_state_from_str(statement.column_text(2));
    if (!state) return fail(std::move(state.error()));
    SyncDomainEventDetail detail;
    detail.event_id = statement.column_text(0);
    detail.origin_envelope_hash = hash_hex(position.origin);
    detail.origin_ordinal = position.ordinal;
    detail.event_type = statement.column_text(1);
    detail.state = *state;
    detail.reason_code = statement.column_optional_text(3);
    switch (*state) {
      case SyncDeliveryState::Applied:
        if (position.settled_at_registration || call.applied_events.contains(detail.event_id)) {
          add_saturating(report.applied_deliveries);
        }
        break;
      case SyncDeliveryState::DependencyPending:
        add_saturating(report.dependency_pending_deliveries);
        break;
      case SyncDeliveryState::Quarantined:
        add_saturating(report.quarantined_deliveries);
        break;
      case SyncDeliveryState::Unsupported:
        add_saturating(report.unsupported_deliveries);
        break;
    }
    report.events.push_back(std::move(detail));
  }
  return report;
}

}  // namespace

Result<ApplySyncDomainEventsReport> apply_sync_domain_events(SyncRepository& repository,
                                                             uint32_t limit,
                                                             int64_t applied_at_ms) {
  PhaseTimer timer("ApplySyncDomainEvents.apply");
  if (limit < 1 || limit > kMaxApplyBatches) {
    return fail(CoreError::invalid_field("limit", "批次数量必须在 1 到 1000 之间"));
  }
  if (applied_at_ms < 0 || applied_at_ms >= kTimeBoundMs) {
    return fail(CoreError::invalid_field("appliedAtMs", "时间超出协议支持范围"));
  }
  if (!repository.is_unlocked()) {
    return fail(CoreError::make(ErrorKind::InvalidArgument, "同步工作区尚未解锁")
                    .with_details({{"reason", "SYNC_WORKSPACE_LOCKED"}}));
  }
  const std::string workspace_id =
      ids::format_uuid((*repository.require_unlocked())->workspace_id);
  auto& connection = repository.connection();
  const std::optional<Watermark> taken = std::exchange(repository.maintenance_watermark(),
                                                       std::nullopt);

  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(domain_db_error("无法开始同步领域事件应用事务"));
  auto start = repository.read_data_version();
  if (!start) return fail(std::move(start.error()));
  timer.mark("begin");

  const bool maintenance = !taken || *taken != *start;
  bool requeued_none = true;
  if (maintenance) {
    auto none = requeue_legacy_recordings(connection, workspace_id, applied_at_ms);
    if (!none) return fail(std::move(none.error()));
    requeued_none = *none;
    timer.mark("legacy_recordings");
    if (auto reconciled = library::recording_policy::reconcile_recordings(connection, applied_at_ms);
        !reconciled) {
      return fail(std::move(reconciled.error()));
    }
    timer.mark("recording_policy");
    if (auto purged =
            learning::example_source_policy::purge_removed_sources(connection, applied_at_ms);
        !purged) {
      return fail(std::move(purged.error()));
    }
  }
  timer.mark("maintenance");

  auto prefer_unregistered = read_prefer_unregistered(connection);
  if (!prefer_unregistered) return fail(std::move(prefer_unregistered.error()));
  auto batches =
      select_pending_batches(connection, workspace_id, limit, *prefer_unregistered);
  if (!batches) return fail(std::move(batches.error()));
  for (const auto& batch : *batches) {
    if (batch.received_at_ms > applied_at_ms) {
      return fail(CoreError::invalid_field("appliedAtMs", "应用时间不能早于同步段接收时间"));
    }
  }
  if (!batches->empty()) {
    auto mixed = backlog_is_mixed(connection, workspace_id);
    if (!mixed) return fail(std::move(mixed.error()));
    if (*mixed) {
      if (auto rotated = rotate_prefer_unregistered(connection, *prefer_unregistered); !rotated) {
        return fail(std::move(rotated.error()));
      }
    }
    if (auto recorded = record_batch_attempts(connection, *batches, applied_at_ms); !recorded) {
      return fail(std::move(recorded.error()));
    }
    timer.mark("batches");
  }

  uint32_t collision_count = 0;
  auto positions = register_batches(connection, *batches, applied_at_ms, collision_count);
  if (!positions) return fail(std::move(positions.error()));
  const auto touches_learning = [&](const auto& predicate) {
    return std::any_of(positions->begin(), positions->end(), [&](const Position& position) {
      return position.event.aggregate_type == "LEARNING_ITEM" && predicate(position);
    });
  };
  std::optional<digest::Digest32> fingerprint_before;
  if (touches_learning([](const Position&) { return true; })) {
    auto fingerprint = learning_choice_fingerprint(connection);
    if (!fingerprint) return fail(std::move(fingerprint.error()));
    fingerprint_before = *fingerprint;
  }
  timer.mark("register");

  CallState call;
  if (auto passes = run_apply_passes(connection, *positions, call, applied_at_ms, collision_count);
      !passes) {
    return fail(std::move(passes.error()));
  }
  timer.mark("apply");

  if (touches_learning(
          [&](const Position& p) { return call.applied_events.contains(p.event.event_id); })) {
    auto fingerprint = learning_choice_fingerprint(connection);
    if (!fingerprint) return fail(std::move(fingerprint.error()));
    if (!fingerprint_before || *fingerprint_before != *fingerprint) {
      if (auto refreshed = learning::repository::refresh_choice_neighbors(connection, applied_at_ms);
          !refreshed) {
        return fail(std::move(refreshed.error()));
      }
    }
  }

  // A call that changed nothing and skipped maintenance has nothing to repair or purge.
  const auto unchanged = [&] {
    return !maintenance && sqlite3_total_changes64(connection.raw()) == start->second;
  };
  LearningRepairResult repair;
  if (!unchanged()) {
    auto repaired = repair_applied_learning_events(connection);
    if (!repaired) return fail(std::move(repaired.error()));
    repair = *repaired;
  }
  timer.mark("repair");

  auto completed = mark_terminal_batches(connection, applied_at_ms);
  if (!completed) return fail(std::move(completed.error()));
  timer.mark("terminal_batches");
  if (auto merged = merge_fork_conflicts(connection, workspace_id); !merged) {
    return fail(std::move(merged.error()));
  }
  timer.mark("fork_conflicts");
  auto pending_count = count_pending_batches(connection, workspace_id);
  if (!pending_count) return fail(std::move(pending_count.error()));
  timer.mark("pending_count");

  auto dirty_count = count_dirty_aggregates(connection);
  if (!dirty_count) return fail(std::move(dirty_count.error()));
  auto report = build_report(connection, *positions, call);
  if (!report) return fail(std::move(report.error()));
  report->applied_events = static_cast<uint32_t>(std::min<uint64_t>(
      call.applied_events.size() + static_cast<uint64_t>(repair.repaired), kCounterLimit));
  report->collision_count = collision_count;
  report->completed_batches = *completed;
  report->pending_batch_count = *pending_count;
  report->dirty_aggregate_count = *dirty_count;
  timer.mark("finalize");

  if (!unchanged()) {
    if (auto purged =
            learning::example_source_policy::purge_removed_sources(connection, applied_at_ms);
        !purged) {
      return fail(std::move(purged.error()));
    }
  }
  timer.mark("policy");

  const int64_t changes = sqlite3_total_changes64(connection.raw());
  if (!transaction->commit()) return fail(domain_db_error("提交同步领域事件应用失败"));
  timer.mark("commit");
  if (repair.repaired == 0 && repair.finished && (!maintenance || requeued_none)) {
    repository.maintenance_watermark() = Watermark{start->first, changes};
  }
  return std::move(*report);
}

}  // namespace korvale::sync::domain
