#include "learning/review_preferences.hpp"

#include <cmath>
#include <limits>

#include "codec/review_payload_json.hpp"
#include "learning/item_writes.hpp"
#include "learning/replay_lookup.hpp"
#include "learning/request_replays.hpp"
#include "learning/store_errors.hpp"

namespace korvale::learning::repository {

namespace {

constexpr std::string_view kLoadSql =
    "SELECT daily_new_limit, daily_review_limit, desired_retention, max_interval_days, "
    "queue_order, bury_siblings, leech_threshold, revision, updated_at_ms "
    "FROM review_preferences WHERE singleton_id = 1";

CoreError err_load() {
  return CoreError::database_operation("读取复习设置失败");
}

}  // namespace

std::optional<ReviewQueueOrder> parse_queue_order_column(std::string_view text) {
  return parse_enum<ReviewQueueOrder>(text);
}

Result<ReviewPreferences> load_review_preferences(db::Connection& connection) {
  auto statement = connection.prepared(kLoadSql);
  const auto row = statement.step();
  if (!row || !*row) return fail(err_load());
  // STRICT columns: the types are as declared; only the ranges need checking.
  const auto daily_new = column_u32(statement, 0);
  const auto daily_review = column_u32(statement, 1);
  const auto max_interval = column_u32(statement, 3);
  const auto leech = column_u32(statement, 6);
  const auto revision = column_u64(statement, 7);
  const auto order = statement.column_type(4) == SQLITE_TEXT
                         ? parse_queue_order_column(statement.column_text(4))
                         : std::nullopt;
  if (!daily_new || !daily_review || !max_interval || !leech || !order || !revision) {
    return fail(err_load());
  }
  return ReviewPreferences{*daily_new,    *daily_review, statement.column_double(2),
                           *max_interval, *order,        statement.column_int64(5) == 1,
                           *leech,        *revision,     statement.column_int64(8)};
}

nlohmann::json review_preferences_json(std::string_view logical_operation_id,
                                       const ReviewPreferences& preferences) {
  return codec::review_preferences_payload_value(logical_operation_id, preferences);
}

Status validate_review_preferences_request(const SaveReviewPreferencesRequest& request) {
  if (request.dailyNewLimit > 10'000) {
    return fail(CoreError::invalid_field("dailyNewLimit", "每日新卡上限不能超过 10000"));
  }
  if (request.dailyReviewLimit > 100'000) {
    return fail(CoreError::invalid_field("dailyReviewLimit", "每日复习上限不能超过 100000"));
  }
  const double retention = request.desiredRetention;
  if (!std::isfinite(retention) || retention < 0.7 || retention > 0.99) {
    return fail(
        CoreError::invalid_field("desiredRetention", "目标记忆保持率必须在 0.70 到 0.99 之间"));
  }
  if (request.maxIntervalDays < 1 || request.maxIntervalDays > 36'500) {
    return fail(
        CoreError::invalid_field("maxIntervalDays", "最大复习间隔必须在 1 到 36500 天之间"));
  }
  if (request.leechThreshold < 1 || request.leechThreshold > 1'000) {
    return fail(CoreError::invalid_field("leechThreshold", "高频遗忘阈值必须在 1 到 1000 之间"));
  }
  if (request.updatedAtMs < 0) {
    return fail(CoreError::invalid_field("updatedAtMs", "设置更新时间不能为负数"));
  }
  return {};
}

Result<ReviewPreferences> get_review_preferences(db::Connection& connection) {
  return load_review_preferences(connection);
}

}  // namespace korvale::learning::repository

namespace korvale::learning::repository {

namespace {

constexpr std::string_view kSaveOperation = "SAVE_REVIEW_PREFERENCES";
constexpr std::string_view kUpdateSql =
    "UPDATE review_preferences SET daily_new_limit = ?1, daily_review_limit = ?2, "
    "desired_retention = ?3, max_interval_days = ?4, queue_order = ?5, bury_siblings = ?6, "
    "leech_threshold = ?7, revision = ?8, updated_at_ms = ?9 "
    "WHERE singleton_id = 1 AND revision = ?10";

}  // namespace

Result<ReviewPreferences> save_review_preferences(db::Connection& connection,
                                                  const SaveReviewPreferencesRequest& request) {
  if (auto valid = check_client_request_id(request.clientRequestId); !valid) {
    return fail(valid.error());
  }
  const auto expected_revision = checked_i64(request.expectedRevision, "expected revision");
  if (!expected_revision) return fail(expected_revision.error());
  if (auto valid = validate_review_preferences_request(request); !valid) return fail(valid.error());

  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(CoreError::database_operation("无法开始复习设置事务"));

  auto replay = find_replay<ReviewPreferences>(connection, kSaveOperation, request.clientRequestId);
  if (!replay) return fail(replay.error());
  if (*replay) return std::move(**replay);

  const auto stored = load_review_preferences(connection);
  if (!stored) return fail(stored.error());
  const auto conflict = [&] {
    return CoreError::revision_conflict("REVIEW_PREFERENCES", "1", request.expectedRevision,
                                        stored->revision);
  };
  if (stored->revision != request.expectedRevision) return fail(conflict());
  // The stored revision fits a signed value, so the increment cannot wrap; it may leave the range.
  const auto new_revision = checked_i64(stored->revision + 1, "review preferences revision");
  if (!new_revision) return fail(new_revision.error());
  const int64_t updated_at_ms = std::max(stored->updatedAtMs, request.updatedAtMs);
  {
    auto update = connection.prepared(kUpdateSql);
    update.bind(1, request.dailyNewLimit)
        .bind(2, request.dailyReviewLimit)
        .bind(3, request.desiredRetention)
        .bind(4, request.maxIntervalDays)
        .bind(5, to_text(request.queueOrder))
        .bind(6, request.burySiblings)
        .bind(7, request.leechThreshold)
        .bind(8, *new_revision)
        .bind(9, updated_at_ms)
        .bind(10, *expected_revision);
    const auto changed = update.execute();
    if (!changed) return fail(CoreError::database_operation("保存复习设置失败"));
    if (*changed != 1) {
      return fail(CoreError::revision_conflict("REVIEW_PREFERENCES", "1", stored->revision,
                                               stored->revision));
    }
  }
  const auto saved = load_review_preferences(connection);
  if (!saved) return fail(saved.error());
  const auto payload = review_preferences_json(request.clientRequestId, *saved);
  if (auto queued = enqueue_review_preferences_saved(
          connection, kSaveOperation, request.clientRequestId, payload, *saved, updated_at_ms);
      !queued) {
    return fail(queued.error());
  }
  if (!transaction->commit()) return fail(CoreError::database_operation("提交复习设置事务失败"));
  return *saved;
}

}  // namespace korvale::learning::repository
