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
#include "library/recording_policy_records.hpp"

namespace korvale::library::recording_policy {

// Called after a user preference row has been written, with the stored value (none when it was
// cleared) and its stored update time. A key that carries no recording rule has no effect; a
// rule that does not read or fails a check is INVALID_ARGUMENT "录音处理规则无效"; a failed
// statement is DATABASE_OPERATION_FAILED "应用录音处理规则失败".
Status apply_preference_change(db::Connection& connection, std::string_view key,
                               const std::optional<std::string>& value_json, int64_t updated_at_ms);

// Applies every stored rule again (removals first, each kind in key order), at the later of `now`
// and the rule's own update time; a resolution whose earlier revision has not arrived yet waits.
// Run while received sync events are applied, in their transaction.
Status reconcile_recordings(db::Connection& connection, int64_t now_ms);

// Whether a stored removal covers an attempt of the source created at that time; a stored value
// that does not read counts as no rule.
Result<bool> read_policy_flag(db::Connection& connection, std::string_view source_id,
                              int64_t created_at_ms);
// The stored resolution of an asset as it reads, without the checks of its application; a value
// that does not read is "录音处理规则无效".
Result<std::optional<RecordingResolution>> read_policy_record(db::Connection& connection,
                                                              std::string_view asset_id);
// Whether two bindings are equal in every member but the revision.
bool binding_matches(const ManagedAssetBinding& a, const ManagedAssetBinding& b);

}  // namespace korvale::library::recording_policy
