// The library's idempotent writes and their sync events. Every accepted write adds one PENDING
// row to `sync_outbox` that carries both the event for other devices and the stored answer, kept
// under the caller's client request id: a repeated request gets the stored answer back, and the
// same id used for another operation is refused.
#pragma once

#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "codec/record_json.hpp"
#include "database/connection.hpp"
#include "error/core_error.hpp"

namespace korvale::library::repository {

struct OutboxEvent {
  std::string_view aggregate_type;
  std::string_view aggregate_id;
  std::string_view event_type;
  std::string_view operation;
  std::string_view client_request_id;
  std::string_view payload_json;
  std::string_view response_json;
  int64_t created_at_ms = 0;
};

// The event's payload as JSON text; "序列化同步事件失败" when it cannot be written.
Result<std::string> event_payload_text(const nlohmann::json& payload);

// The answer a repeated request gets back, as JSON text; "序列化幂等响应失败" when it cannot be
// written.
template <class Answer>
Result<std::string> stored_answer_text(const Answer& answer) {
  try {
    return codec::to_json_text(answer);
  } catch (const std::exception&) {
    return fail(CoreError::database_operation("序列化幂等响应失败"));
  }
}

// Appends the event with a new version-7 id and returns that id. "写入同步发件箱失败"; a payload
// over 2 MiB, which no device would accept, is refused (reason EVENT_PAYLOAD_TOO_LARGE).
Result<std::string> insert_outbox_event(db::Connection& connection, const OutboxEvent& event);

// The stored answer of an earlier request with this id and operation, or none. The id taken by
// another operation: CLIENT_REQUEST_ID_CONFLICT; a failed look-up: "读取幂等请求失败".
Result<std::optional<std::string>> find_outbox_replay(db::Connection& connection,
                                                      std::string_view client_request_id,
                                                      std::string_view operation);

}  // namespace korvale::library::repository
