// The replay check of the review and preference writes: the answer stored under a client request
// id, read back as the write's own result record. The same id used by another operation is a
// client-request-id conflict; a stored answer that does not read back is "读取幂等响应失败".
#pragma once

#include <optional>
#include <string_view>

#include "codec/record_json.hpp"
#include "error/core_error.hpp"
#include "learning/request_replays.hpp"

namespace korvale::learning::repository {

template <class Record>
Result<std::optional<Record>> find_replay(db::Connection& connection, std::string_view operation,
                                          std::string_view client_request_id) {
  auto stored = find_stored_response(connection, client_request_id);
  if (!stored) return fail(stored.error());
  if (!*stored) return std::optional<Record>();
  if ((*stored)->operation != operation) {
    return fail(CoreError::client_request_id_conflict(client_request_id, (*stored)->operation));
  }
  auto record = codec::from_json_text<Record>((*stored)->response_json);
  if (!record) return fail(CoreError::database_operation("读取幂等响应失败"));
  return std::optional<Record>(std::move(*record));
}

}  // namespace korvale::learning::repository
