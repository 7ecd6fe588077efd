#include "learning/request_replays.hpp"

#include "ids/uuid.hpp"
#include "learning/item_json.hpp"

namespace korvale::learning::repository {
namespace {

// Every receiving device sets aside an event whose payload text is longer than this, and the
// sync store refuses to seal one; a write that would queue such an event is refused instead, so
// it never blocks the sync of everything queued after it.
constexpr size_t kMaxPayloadBytes = 2'097'152;

struct OutboxRow {
  std::string_view aggregate_type;
  std::string_view aggregate_id;
  std::string_view event_type;
  std::string_view operation;
};

Status append_event(db::Connection& connection, const OutboxRow& row,
                    std::string_view client_request_id, const nlohmann::json& payload,
                    const std::string& response_json, int64_t created_at_ms) {
  const std::string payload_json = json_text(payload);
  if (payload_json.size() > kMaxPayloadBytes) {
    return fail(CoreError::invalid_field("payload", "内容超过允许长度")
                    .with_details({{"field", "payload"}, {"reason", "EVENT_PAYLOAD_TOO_LARGE"}}));
  }
  if (auto replay = insert_request_replay(connection, row.operation, client_request_id,
                                          response_json, created_at_ms);
      !replay) {
    return replay;
  }
  auto stmt = connection.prepared(
      "INSERT INTO sync_outbox (id, aggregate_type, aggregate_id, event_type, operation, "
      "client_request_id, payload_json, response_json, state, attempt_count, created_at_ms, "
      "delivered_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'PENDING', 0, ?9, NULL)");
  stmt.bind(1, ids::new_uuid_v7())
      .bind(2, row.aggregate_type)
      .bind(3, row.aggregate_id)
      .bind(4, row.event_type)
      .bind(5, row.operation)
      .bind(6, client_request_id)
      .bind(7, payload_json)
      .bind(8, response_json)
      .bind(9, created_at_ms);
  if (!stmt.execute()) return fail(CoreError::database_operation("写入同步发件箱失败"));
  return {};
}

Result<std::optional<StoredResponse>> read_stored(db::Connection& connection, std::string_view sql,
                                                  std::string_view client_request_id,
                                                  const char* message) {
  auto stmt = connection.prepared(sql);
  stmt.bind(1, client_request_id);
  auto row = stmt.step();
  if (!row) return fail(CoreError::database_operation(message));
  if (!*row) return std::optional<StoredResponse>();
  if (stmt.column_type(0) != SQLITE_TEXT || stmt.column_type(1) != SQLITE_TEXT) {
    return fail(CoreError::database_operation(message));
  }
  return StoredResponse{std::string(stmt.column_text(0)), std::string(stmt.column_text(1))};
}

}  // namespace

Result<std::optional<StoredResponse>> find_stored_response(db::Connection& connection,
                                                           std::string_view client_request_id) {
  auto replay = read_stored(
      connection,
      "SELECT operation, response_json FROM request_replays WHERE client_request_id = ?1",
      client_request_id, "读取幂等请求记录失败");
  if (!replay || *replay) return replay;
  return read_stored(
      connection, "SELECT operation, response_json FROM sync_outbox WHERE client_request_id = ?1",
      client_request_id, "读取幂等请求失败");
}

Result<std::optional<LearningItemView>> find_request_replay(db::Connection& connection,
                                                            std::string_view operation,
                                                            std::string_view client_request_id) {
  auto stored = find_stored_response(connection, client_request_id);
  if (!stored) return fail(std::move(stored.error()));
  if (!*stored) return std::optional<LearningItemView>();
  if ((*stored)->operation != operation) {
    return fail(CoreError::client_request_id_conflict(client_request_id, (*stored)->operation));
  }
  auto view = parse_view_response((*stored)->response_json);
  if (!view) return fail(CoreError::database_operation("读取幂等响应失败"));
  return view;
}

Status insert_request_replay(db::Connection& connection, std::string_view operation,
                             std::string_view client_request_id, std::string_view response_json,
                             int64_t created_at_ms) {
  auto stmt = connection.prepared(
      "INSERT INTO request_replays (client_request_id, operation, response_json, created_at_ms) "
      "VALUES (?1, ?2, ?3, ?4)");
  stmt.bind(1, client_request_id).bind(2, operation).bind(3, response_json).bind(4, created_at_ms);
  if (!stmt.execute()) return fail(CoreError::database_operation("写入幂等请求记录失败"));
  return {};
}

Status record_learning_item_response(db::Connection& connection, std::string_view operation,
                                     std::string_view client_request_id,
                                     const LearningItemView& view, int64_t created_at_ms) {
  return insert_request_replay(connection, operation, client_request_id, response_text(view),
                               created_at_ms);
}

Status record_user_preference_response(db::Connection& connection,
                                       std::string_view client_request_id,
                                       const UserPreferenceView& preference,
                                       int64_t created_at_ms) {
  return insert_request_replay(connection, "SAVE_USER_PREFERENCE", client_request_id,
                               response_text(preference), created_at_ms);
}

Status enqueue_review_submitted(db::Connection& connection, std::string_view card_id,
                                std::string_view client_request_id, const nlohmann::json& payload,
                                const ReviewOutcome& outcome, int64_t created_at_ms) {
  return append_event(connection, {"REVIEW_CARD", card_id, "REVIEW_SUBMITTED", "SUBMIT_REVIEW"},
                      client_request_id, payload, response_text(outcome), created_at_ms);
}

Status enqueue_learning_item_event(db::Connection& connection, std::string_view item_id,
                                   std::string_view event_type, std::string_view operation,
                                   std::string_view client_request_id,
                                   const nlohmann::json& payload, const LearningItemView& view,
                                   int64_t created_at_ms) {
  return append_event(connection, {"LEARNING_ITEM", item_id, event_type, operation},
                      client_request_id, payload, response_text(view), created_at_ms);
}

Status enqueue_review_preferences_saved(db::Connection& connection, std::string_view operation,
                                        std::string_view client_request_id,
                                        const nlohmann::json& payload,
                                        const ReviewPreferences& preferences,
                                        int64_t created_at_ms) {
  return append_event(connection,
                      {"REVIEW_PREFERENCES", "1", "REVIEW_PREFERENCES_SAVED", operation},
                      client_request_id, payload, response_text(preferences), created_at_ms);
}

Status enqueue_user_preference_saved(db::Connection& connection, std::string_view key,
                                     std::string_view client_request_id,
                                     const nlohmann::json& payload,
                                     const UserPreferenceView& preference, int64_t created_at_ms) {
  return append_event(connection,
                      {"USER_PREFERENCE", key, "USER_PREFERENCE_SAVED", "SAVE_USER_PREFERENCE"},
                      client_request_id, payload, response_text(preference), created_at_ms);
}

}  // namespace korvale::learning::repository
