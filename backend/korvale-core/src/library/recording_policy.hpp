// Applying the recording rules that users' preferences carry (see recording_policy_records.hpp):
// a removal deletes the source's recordings up to a time and sets aside the received events that
// would bring them back; a resolution settles a selected-recording conflict in favour of one
// binding. Everything runs in the caller's transaction, which rolls back on an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"

namespace korvale::library::recording_policy {

// Called after a user preference row has been written, with the stored value (none when it was
// cleared) and its stored update time. A key that carries no recording rule has no effect; a
// rule that does not read or fails a check is INVALID_ARGUMENT "录音处理规则无效"; a failed
// statement is DATABASE_OPERATION_FAILED "应用录音处理规则失败".
Status apply_preference_change(db::Connection& connection, std::string_view key,
                               const std::optional<std::string>& value_json, int64_t updated_at_ms);

}  // namespace korvale::library::recording_policy
