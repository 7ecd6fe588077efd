#include "sync/domain/dispatch.hpp"

#include "sync/domain/appliers.hpp"
#include "sync/domain/identity.hpp"
#include "sync/domain/reason_codes.hpp"
#include "sync/domain/statement_steps.hpp"

namespace korvale::sync::domain {

namespace {

// Statements, not a savepoint object: they run once per event, so they come from the statement
// cache instead of being parsed each time.
constexpr std::string_view kOpenSavepoint = "SAVEPOINT sync_domain_event_apply";
constexpr std::string_view kReleaseSavepoint = "RELEASE sync_domain_event_apply";
constexpr std::string_view kRollbackSavepoint = "ROLLBACK TO sync_domain_event_apply";

Status run_savepoint_statement(db::Connection& connection, std::string_view sql,
                               std::string_view message) {
  auto statement = connection.prepared(sql);
  if (auto done = execute_step(statement, message); !done) return fail(std::move(done.error()));
  return {};
}

Applier route(std::string_view type) {
  if (type == "LEARNING_ITEM_COLLECTED" || type == "LEARNING_ITEM_REENCOUNTERED" ||
      type == "LEARNING_ITEM_UPDATED") {
    return apply_learning_item_event;
  }
  if (type == "LEARNING_ITEM_ARCHIVED") return apply_learning_item_archived;
  if (type == "REVIEW_SUBMITTED") return apply_review_payload_v2;
  if (type == "USER_PREFERENCE_SAVED") return apply_user_preference_payload_v1;
  if (type == "REVIEW_PREFERENCES_SAVED") return apply_review_preferences_payload_v1;
  if (type == "PLAYBACK_PROGRESS_SAVED") return apply_playback_payload_v1;
  if (type == "LEARNING_RESOURCE_DIRECTORY_IMPORTED") return apply_resource_import_v2;
  if (type == "PRONUNCIATION_ATTEMPT_SAVED") return apply_pronunciation_saved;
  if (type == "ASSET_MANIFEST_PUBLISHED") return apply_asset_manifest_published;
  return nullptr;
}

}  // namespace

Result<bool> is_aggregate_dirty(db::Connection& connection, std::string_view aggregate_type,
                                std::string_view aggregate_id) {
  auto statement = connection.prepared(
      "SELECT EXISTS (SELECT 1 FROM sync_dirty_aggregates"
      " WHERE aggregate_type = ?1 AND aggregate_id = ?2)");
  statement.bind(1, aggregate_type).bind(2, aggregate_id);
  auto value = integer_step(statement, "检查同步聚合风险状态失败");
  if (!value) return fail(std::move(value.error()));
  return value->value_or(0) != 0;
}

Result<std::string> canonical_aggregate_id(db::Connection& connection,
                                           std::string_view aggregate_type,
                                           std::string_view aggregate_id) {
  if (aggregate_type == "LEARNING_ITEM") {
    return resolve_alias_chain(connection, aggregate_id, AliasTable::LearningItems);
  }
  if (aggregate_type == "REVIEW_CARD") {
    return resolve_alias_chain(connection, aggregate_id, AliasTable::ReviewCards);
  }
  return std::string(aggregate_id);
}

Result<std::optional<ApplyOutcome>> check_logical_operation(db::Connection& connection,
                                                            const PreparedSyncEvent& event) {
  using Verdict = std::optional<ApplyOutcome>;
  if (!event.logical_operation_id) return Verdict();
  std::string canonical_event_id;
  {
    auto statement = connection.prepared(
        "SELECT canonical_event_id FROM sync_domain_logical_operations"
        " WHERE event_type = ?1 AND logical_operation_id = ?2");
    statement.bind(1, event.event_type).bind(2, *event.logical_operation_id);
    auto found = text_step(statement, "读取同步逻辑操作归属失败");
    if (!found) return fail(std::move(found.error()));
    if (!*found) return Verdict();
    canonical_event_id = std::move(**found);
  }
  if (canonical_event_id == event.event_id) return Verdict();
  auto statement =
      connection.prepared("SELECT state, reason_code FROM sync_domain_events WHERE event_id = ?1");
  statement.bind(1, canonical_event_id);
  auto state = text_step(statement, "读取同步逻辑操作规范事件失败");
  if (!state) return fail(std::move(state.error()));
  if (!*state) return fail(domain_db_error("读取同步逻辑操作规范事件失败"));
  if (**state == "APPLIED") return Verdict(applied(reason::kLogicalOperationAlreadyApplied));
  if (**state == "QUARANTINED") return Verdict(quarantined(reason::kLogicalOperationQuarantined));
  if (**state == "UNSUPPORTED") return Verdict(unsupported(reason::kLogicalOperationUnsupported));
  return Verdict(pending(reason::kLogicalOperationPending));
}

Result<ApplyOutcome> dispatch_event(db::Connection& connection, const PreparedSyncEvent& event) {
  if (auto verdict = gate_event(event)) return *verdict;
  const Applier applier = route(event.event_type);
  if (!applier || !event.payload) return unsupported(reason::kUnknownEventType);
  return applier(connection, event, *event.payload);
}

Result<ApplyOutcome> apply_prepared_event(db::Connection& connection,
                                          const PreparedSyncEvent& event) {
  if (event.initial_outcome) return *event.initial_outcome;
  auto canonical = canonical_aggregate_id(connection, event.aggregate_type, event.aggregate_id);
  if (!canonical) return fail(std::move(canonical.error()));
  auto dirty = is_aggregate_dirty(connection, event.aggregate_type, event.aggregate_id);
  if (!dirty) return fail(std::move(dirty.error()));
  if (*dirty) return quarantined(reason::kAggregateDirty);
  if (*canonical != event.aggregate_id) {
    auto canonical_dirty = is_aggregate_dirty(connection, event.aggregate_type, *canonical);
    if (!canonical_dirty) return fail(std::move(canonical_dirty.error()));
    if (*canonical_dirty) return quarantined(reason::kAggregateDirty);
  }
  auto operation = check_logical_operation(connection, event);
  if (!operation) return fail(std::move(operation.error()));
  if (*operation) return **operation;

  if (auto opened = run_savepoint_statement(connection, kOpenSavepoint, "创建同步领域事件保存点失败");
      !opened) {
    return fail(std::move(opened.error()));
  }
  // An error leaves the savepoint open: the apply call abandons its whole transaction.
  auto outcome = dispatch_event(connection, event);
  if (!outcome) return outcome;
  if (outcome->applied()) {
    if (auto released =
            run_savepoint_statement(connection, kReleaseSavepoint, "提交同步领域事件保存点失败");
        !released) {
      return fail(std::move(released.error()));
    }
    return outcome;
  }
  if (auto rolled_back = run_savepoint_statement(connection, kRollbackSavepoint,
                                                 "回滚同步领域事件保存点失败");
      !rolled_back) {
    return fail(std::move(rolled_back.error()));
  }
  if (auto released =
          run_savepoint_statement(connection, kReleaseSavepoint, "回滚同步领域事件保存点失败");
      !released) {
    return fail(std::move(released.error()));
  }
  return outcome;
}

}  // namespace korvale::sync::domain
