#include "learning/user_preferences.hpp"

#include <charconv>

#include "codec/json_reader.hpp"
#include "codec/review_payload_json.hpp"
#include "learning/example_source_policy.hpp"
#include "learning/item_writes.hpp"
#include "learning/replay_lookup.hpp"
#include "learning/request_replays.hpp"
#include "learning/store_errors.hpp"
#include "library/recording_policy.hpp"
#include "text/unicode.hpp"

namespace korvale::learning::repository {

namespace {

constexpr std::string_view kOperation = "SAVE_USER_PREFERENCE";
constexpr std::string_view kKeyPrefix = "korvale.";
constexpr size_t kMaxKeyBytes = 256;
constexpr size_t kMaxValueBytes = 1'048'576;
constexpr size_t kMaxFilterBytes = 256;

constexpr std::string_view kFindSql =
    "SELECT value_json, revision, updated_at_ms FROM user_preferences WHERE key = ?1";
constexpr std::string_view kUpsertSql =
    "INSERT INTO user_preferences (key, value_json, revision, updated_at_ms) "
    "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (key) DO UPDATE SET "
    "value_json = excluded.value_json, revision = excluded.revision, "
    "updated_at_ms = excluded.updated_at_ms";
constexpr std::string_view kListSql =
    "SELECT key, value_json, revision, updated_at_ms FROM user_preferences ORDER BY key";

// Filters: ?1 key pattern, ?5 value substring; cursor ?2 time, ?3 key; ?4 limit. With both
// filters the partial index over live keys serves the case-insensitive prefix.
constexpr std::string_view kPageSql =
    "SELECT key, value_json, revision, updated_at_ms FROM user_preferences "
    "WHERE (?1 IS NULL OR key LIKE ?1) AND (?5 IS NULL OR instr(value_json, ?5) > 0) "
    "AND (?2 IS NULL OR updated_at_ms < ?2 OR (updated_at_ms = ?2 AND key < ?3)) "
    "ORDER BY updated_at_ms DESC, key DESC LIMIT ?4";
constexpr std::string_view kPageBothFiltersSql =
    "SELECT key, value_json, revision, updated_at_ms FROM user_preferences "
    "INDEXED BY user_preferences_prefix_live "
    "WHERE value_json IS NOT NULL AND key LIKE ?1 AND instr(value_json, ?5) > 0 "
    "AND (?2 IS NULL OR updated_at_ms < ?2 OR (updated_at_ms = ?2 AND key < ?3)) "
    "ORDER BY updated_at_ms DESC, key DESC LIMIT ?4";
constexpr std::string_view kCountSql =
    "SELECT count(*) FROM user_preferences "
    "WHERE (?1 IS NULL OR key LIKE ?1) AND (?2 IS NULL OR instr(value_json, ?2) > 0)";
constexpr std::string_view kCountBothFiltersSql =
    "SELECT count(*) FROM user_preferences INDEXED BY user_preferences_prefix_live "
    "WHERE value_json IS NOT NULL AND key LIKE ?1 AND instr(value_json, ?2) > 0";

CoreError err_stored_row() {
  return CoreError::database_operation("读取用户设置同步记录失败");
}

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == ':' || c == '_';
}

// One row (key, value_json, revision, updated_at_ms) as a view; none when it does not convert.
std::optional<UserPreferenceView> map_row(const db::Statement& s) {
  const int value_type = s.column_type(1);
  if (s.column_type(0) != SQLITE_TEXT || (value_type != SQLITE_TEXT && value_type != SQLITE_NULL) ||
      s.column_type(2) != SQLITE_INTEGER || s.column_int64(2) < 0 ||
      s.column_type(3) != SQLITE_INTEGER) {
    return std::nullopt;
  }
  return UserPreferenceView{std::string(s.column_text(0)), s.column_optional_text(1),
                            static_cast<uint64_t>(s.column_int64(2)), s.column_int64(3)};
}

// Reads every row of a started query; the first row that fails ends the list with `message`.
Result<std::vector<UserPreferenceView>> read_views(db::Statement& statement, size_t limit,
                                                   std::string_view run_message,
                                                   std::string_view row_message) {
  std::vector<UserPreferenceView> views;
  for (bool first = true; views.size() < limit; first = false) {
    const auto row = statement.step();
    if (!row)
      return fail(CoreError::database_operation(std::string(first ? run_message : row_message)));
    if (!*row) break;
    auto view = map_row(statement);
    if (!view) return fail(CoreError::database_operation(std::string(row_message)));
    views.push_back(std::move(*view));
  }
  return views;
}

struct PageCursor {
  int64_t updated_at_ms = 0;
  std::string key;
};

std::optional<PageCursor> parse_page_cursor(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto number = text.substr(0, colon);
  const auto key = text.substr(colon + 1);
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  if (number.empty() || number.front() == '+' || key.empty() || key.size() > kMaxKeyBytes) {
    return std::nullopt;
  }
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size() || value < 0) return std::nullopt;
  return PageCursor{value, std::string(key)};
}

// A filter text trimmed; none when absent or empty. Longer than 256 bytes fails.
Result<std::optional<std::string>> page_filter(const std::optional<std::string>& text,
                                               std::string_view field, const char* message) {
  if (!text) return std::optional<std::string>();
  const auto trimmed = text::trim(*text);
  if (trimmed.size() > kMaxFilterBytes) return fail(CoreError::invalid_field(field, message));
  if (trimmed.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(trimmed));
}

UserPreferenceView view_of(std::string_view key, const StoredUserPreference& stored) {
  return {std::string(key), stored.value_json, stored.revision, stored.updated_at_ms};
}

}  // namespace

Result<std::optional<StoredUserPreference>> find_user_preference(db::Connection& connection,
                                                                 std::string_view key) {
  auto statement = connection.prepared(kFindSql);
  statement.bind(1, key);
  const auto row = statement.step();
  if (!row) return fail(err_stored_row());
  if (!*row) return std::optional<StoredUserPreference>();
  const auto& s = statement;
  const int value_type = s.column_type(0);
  if ((value_type != SQLITE_TEXT && value_type != SQLITE_NULL) ||
      s.column_type(1) != SQLITE_INTEGER || s.column_int64(1) < 0 ||
      s.column_type(2) != SQLITE_INTEGER) {
    return fail(err_stored_row());
  }
  return std::optional<StoredUserPreference>(StoredUserPreference{
      s.column_optional_text(0), static_cast<uint64_t>(s.column_int64(1)), s.column_int64(2)});
}

bool user_preference_values_equal(const std::optional<std::string>& a,
                                  const std::optional<std::string>& b) {
  return a == b;
}

nlohmann::json user_preference_payload_json(std::string_view logical_operation_id,
                                            const UserPreferenceView& preference) {
  return codec::user_preference_payload_value(logical_operation_id, preference);
}

Result<std::vector<UserPreferenceView>> list_user_preferences(db::Connection& connection) {
  auto statement = connection.prepared(kListSql);
  if (!statement.prepared()) {
    return fail(CoreError::database_operation("准备用户设置同步记录查询失败"));
  }
  return read_views(statement, SIZE_MAX, "查询用户设置同步记录失败", "读取用户设置同步记录失败");
}

Result<UserPreferencePage> list_user_preferences_page(db::Connection& connection,
                                                      const UserPreferenceQuery& query) {
  if (auto valid = validate_page_size(query.pageSize, 100); !valid) return fail(valid.error());
  const auto prefix = page_filter(query.keyPrefix, "keyPrefix", "设置键前缀不能超过 256 个字符");
  if (!prefix) return fail(prefix.error());
  const auto contains = page_filter(query.valueJsonContains, "valueJsonContains",
                                    "设置值筛选内容不能超过 256 个字符");
  if (!contains) return fail(contains.error());
  std::optional<PageCursor> cursor;
  if (query.cursor) {
    cursor = parse_page_cursor(*query.cursor);
    if (!cursor) return fail(CoreError::invalid_field("cursor", "分页游标无效"));
  }
  std::optional<std::string> pattern;
  if (*prefix) pattern = **prefix + "%";
  const bool both_filters = pattern && *contains;

  UserPreferencePage page;
  {
    auto statement = connection.prepared(both_filters ? kPageBothFiltersSql : kPageSql);
    if (!statement.prepared()) {
      return fail(CoreError::database_operation("准备用户设置分页查询失败"));
    }
    statement.bind(1, pattern)
        .bind(2, cursor ? std::optional<int64_t>(cursor->updated_at_ms) : std::nullopt)
        .bind(3, cursor ? std::optional<std::string>(cursor->key) : std::nullopt)
        .bind(4, static_cast<int64_t>(query.pageSize) + 1)
        .bind(5, *contains);
    auto rows = read_views(statement, SIZE_MAX, "查询用户设置分页失败", "读取用户设置分页失败");
    if (!rows) return fail(rows.error());
    page.items = std::move(*rows);
  }
  if (page.items.size() > query.pageSize) {
    page.items.resize(query.pageSize);
    const auto& last = page.items.back();
    page.nextCursor = std::to_string(last.updatedAtMs) + ":" + last.key;
  }

  auto count = connection.prepared(both_filters ? kCountBothFiltersSql : kCountSql);
  count.bind(1, pattern).bind(2, *contains);
  const auto row = count.step();
  if (!row || !*row) return fail(CoreError::database_operation("统计用户设置数量失败"));
  const int64_t total = count.column_int64(0);
  if (total < 0) return fail(CoreError::database_operation("用户设置数量无效"));
  page.totalCount = static_cast<uint64_t>(total);
  return page;
}

Status validate_user_preference_key(std::string_view key) {
  if (text::trim(key) != key || !key.starts_with(kKeyPrefix)) {
    return fail(CoreError::invalid_field("key", "用户设置键名无效"));
  }
  if (key.size() > kMaxKeyBytes) return fail(CoreError::invalid_field("key", "内容超过允许长度"));
  for (const char c : key) {
    if (!is_key_char(c)) return fail(CoreError::invalid_field("key", "用户设置键名包含非法字符"));
  }
  return {};
}

Status validate_user_preference_value(const std::optional<std::string>& value_json) {
  if (!value_json) return {};
  if (text::trim(*value_json).size() > kMaxValueBytes) {
    return fail(CoreError::invalid_field("valueJson", "内容超过允许长度"));
  }
  codec::JsonReader reader(*value_json);
  if (!reader.skip_value() || !reader.finish()) {
    return fail(CoreError::invalid_field("valueJson", "用户设置值必须是 JSON"));
  }
  return {};
}

Result<UserPreferenceView> save_user_preference(db::Connection& connection,
                                                const SaveUserPreferenceRequest& request) {
  if (auto valid = check_client_request_id(request.clientRequestId); !valid) {
    return fail(valid.error());
  }
  if (auto valid = validate_user_preference_key(request.key); !valid) return fail(valid.error());
  if (auto valid = validate_user_preference_value(request.valueJson); !valid) {
    return fail(valid.error());
  }
  if (request.updatedAtMs < 0) {
    return fail(CoreError::invalid_field("updatedAtMs", "用户设置更新时间不能为负数"));
  }

  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(CoreError::database_operation("无法开始用户设置同步事务"));

  auto replay = find_replay<UserPreferenceView>(connection, kOperation, request.clientRequestId);
  if (!replay) return fail(replay.error());
  if (*replay) return std::move(**replay);

  const auto stored = find_user_preference(connection, request.key);
  if (!stored) return fail(stored.error());

  if (*stored && user_preference_values_equal((*stored)->value_json, request.valueJson)) {
    const auto view = view_of(request.key, **stored);
    const int64_t at = std::max(request.updatedAtMs, (*stored)->updated_at_ms);
    if (auto recorded =
            record_user_preference_response(connection, request.clientRequestId, view, at);
        !recorded) {
      return fail(recorded.error());
    }
    if (!transaction->commit()) {
      return fail(CoreError::database_operation("提交用户设置同步事务失败"));
    }
    return view;
  }

  const uint64_t revision = *stored ? (*stored)->revision + 1 : 1;
  const int64_t updated_at_ms =
      *stored ? std::max((*stored)->updated_at_ms, request.updatedAtMs) : request.updatedAtMs;
  const auto stored_revision = checked_i64(revision, "user preference revision");
  if (!stored_revision) return fail(stored_revision.error());
  {
    auto upsert = connection.prepared(kUpsertSql);
    upsert.bind(1, request.key)
        .bind(2, request.valueJson)
        .bind(3, *stored_revision)
        .bind(4, updated_at_ms);
    if (!upsert.execute()) return fail(CoreError::database_operation("保存用户设置同步记录失败"));
  }
  const auto written = find_user_preference(connection, request.key);
  if (!written) return fail(written.error());
  if (!*written) return fail(err_stored_row());
  const auto view = view_of(request.key, **written);

  if (auto applied = library::recording_policy::apply_preference_change(
          connection, view.key, view.valueJson, view.updatedAtMs);
      !applied) {
    return fail(applied.error());
  }
  auto payload = user_preference_payload_json(request.clientRequestId, view);
  if (auto applied = learning::example_source_policy::parse_removed_source_rule(
          connection, view.key, view.valueJson, view.updatedAtMs);
      !applied) {
    return fail(applied.error());
  }
  if (auto queued = enqueue_user_preference_saved(connection, view.key, request.clientRequestId,
                                                  payload, view, view.updatedAtMs);
      !queued) {
    return fail(queued.error());
  }
  if (!transaction->commit()) {
    return fail(CoreError::database_operation("提交用户设置同步事务失败"));
  }
  return view;
}

}  // namespace korvale::learning::repository
