// User preferences: named JSON values that follow the user from device to device, one row per key
// in user_preferences. A save is idempotent under its client request id, raises the key's
// revision only when the value text changes, never moves the key's time back, runs the policy
// hooks of keys that carry rules and queues a sync event, all in one immediate transaction.
// Cleared preferences stay as rows without a value.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/views.hpp"

namespace korvale::learning::repository {

// One stored preference as the save sees it; the key is the caller's.
struct StoredUserPreference {
  std::optional<std::string> value_json;  // none: a cleared preference
  uint64_t revision = 0;
  int64_t updated_at_ms = 0;
};

// Absent when the key has no row; "读取用户设置同步记录失败" on any failure.
Result<std::optional<StoredUserPreference>> find_user_preference(db::Connection& connection,
                                                                 std::string_view key);

// Both absent, or both present with the same bytes.
bool user_preference_values_equal(const std::optional<std::string>& a,
                                  const std::optional<std::string>& b);

// UserPreferencePayloadV1: {"logicalOperationId", "preference", "schemaVersion": 1}, key-ordered.
nlohmann::json user_preference_payload_json(std::string_view logical_operation_id,
                                            const UserPreferenceView& preference);

struct SaveUserPreferenceRequest {
  std::string clientRequestId;
  std::string key;
  std::optional<std::string> valueJson;  // absent clears the preference
  int64_t updatedAtMs = 0;
};

struct UserPreferenceQuery {
  std::optional<std::string> keyPrefix;
  std::optional<std::string> valueJsonContains;
  uint32_t pageSize = 0;
  std::optional<std::string> cursor;
};

struct UserPreferencePage {
  std::vector<UserPreferenceView> items;
  std::optional<std::string> nextCursor;
  uint64_t totalCount = 0;
};

// Every row in byte order of the key, cleared ones included.
Result<std::vector<UserPreferenceView>> list_user_preferences(db::Connection& connection);

// Newest first, keyset-paged on (updated_at_ms, key); the total counts every row that passes the
// filters. The key prefix is a LIKE pattern (ASCII case-insensitive; "_" and "%" are wildcards).
Result<UserPreferencePage> list_user_preferences_page(db::Connection& connection,
                                                      const UserPreferenceQuery& query);

// The key and value checks of a save, in their order.
Status validate_user_preference_key(std::string_view key);
Status validate_user_preference_value(const std::optional<std::string>& value_json);

Result<UserPreferenceView> save_user_preference(db::Connection& connection,
                                                const SaveUserPreferenceRequest& request);

}  // namespace korvale::learning::repository
