#include "library/library_outbox.hpp"

#include "codec/json_text.hpp"
#include "ids/uuid.hpp"

namespace korvale::library::repository {
namespace {

// Every receiving device sets aside an event whose payload text is longer than this and the sync
// store refuses to seal one, so a write that would queue such an event is refused instead: it must
// never block the sync of everything queued after it.
constexpr size_t kMaxPayloadBytes = 2'097'152;

}  // namespace

Result<std::string> event_payload_text(const nlohmann::json& payload) {
  try {
    return codec::write_json(payload);
  } catch (const std::exception&) {
    return fail(CoreError::database_operation("序列化同步事件失败"));
  }
}

Result<std::string> insert_outbox_event(db::Connection& connection, const OutboxEvent& event) {
  if (event.payload_json.size() > kMaxPayloadBytes) {
    return fail(CoreError::invalid_field("payload", "内容超过允许长度")
                    .with_details({{"field", "payload"}, {"reason", "EVENT_PAYLOAD_TOO_LARGE"}}));
  }
  std::string id = ids::new_uuid_v7();
  auto insert = connection.prepared(R"sql(
INSERT INTO sync_outbox (id, aggregate_type, aggregate_id, event_type, operation,
  client_request_id, payload_json, response_json, state, attempt_count, created_at_ms,
  delivered_at_ms)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'PENDING', 0, ?9, NULL))sql");
  insert.bind(1, id)
      .bind(2, event.aggregate_type)
      .bind(3, event.aggregate_id)
      .bind(4, event.event_type)
      .bind(5, event.operation)
      .bind(6, event.client_request_id)
      .bind(7, event.payload_json)
      .bind(8, event.response_json)
      .bind(9, event.created_at_ms);
  if (!insert.execute()) return fail(CoreError::database_operation("写入同步发件箱失败"));
  return id;
}

Result<std::optional<std::string>> find_outbox_replay(db::Connection& connection,
                                                      std::string_view client_request_id,
                                                      std::string_view operation) {
  auto stmt = connection.prepared(
      "SELECT operation, response_json FROM sync_outbox WHERE client_request_id = ?1");
  stmt.bind(1, client_request_id);
  auto row = stmt.step();
  if (!row) return fail(CoreError::database_operation("读取幂等请求失败"));
  if (!*row) return std::optional<std::string>();
  if (stmt.column_type(0) != SQLITE_TEXT || stmt.column_type(1) != SQLITE_TEXT) {
    return fail(CoreError::database_operation("读取幂等请求失败"));
  }
  if (stmt.column_text(0) != operation) {
    return fail(CoreError::client_request_id_conflict(client_request_id, stmt.column_text(0)));
  }
  return std::optional<std::string>(stmt.column_text(1));
}

}  // namespace korvale::library::repository
