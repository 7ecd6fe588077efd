#include "learning/day_plans.hpp"

#include <limits>

#include "codec/json_reader.hpp"
#include "learning/store_errors.hpp"

namespace korvale::learning::day_plans {

namespace {

constexpr int64_t kDayMs = 86'400'000;
constexpr uint32_t kMaxTotalCount = 110'000;
constexpr size_t kMaxItemIds = 10'000;
constexpr size_t kMaxStateJsonBytes = 8'388'608;

constexpr std::string_view kLoadSql =
    "SELECT day_start_ms, expires_at_ms, state_json, completed_count, total_count, is_complete, "
    "revision FROM review_day_plans WHERE wordbook_id = ?1 AND day_start_ms = ?2 "
    "AND (is_complete = 1 OR expires_at_ms > ?3)";
constexpr std::string_view kDeleteExpiredSql =
    "DELETE FROM review_day_plans WHERE is_complete = 0 AND expires_at_ms <= ?1";
// expires_at_ms is fixed when the row is created.
constexpr std::string_view kUpsertSql =
    "INSERT INTO review_day_plans (wordbook_id, day_start_ms, expires_at_ms, state_json, "
    "completed_count, total_count, is_complete, revision) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
    "ON CONFLICT (wordbook_id, day_start_ms) DO UPDATE SET state_json = excluded.state_json, "
    "completed_count = excluded.completed_count, total_count = excluded.total_count, "
    "is_complete = excluded.is_complete, revision = excluded.revision";
constexpr std::string_view kItemSurfaceSql =
    "SELECT normalized_surface FROM learning_items "
    "WHERE id = ?1 AND wordbook_id = ?2 AND state != 'ARCHIVED'";
constexpr std::string_view kSurfaceHeldSql =
    "SELECT EXISTS (SELECT 1 FROM review_day_plan_items i JOIN review_day_plans p "
    "ON p.wordbook_id = i.wordbook_id AND p.day_start_ms = i.day_start_ms "
    "WHERE i.wordbook_id = ?1 AND i.normalized_surface = ?2 AND i.day_start_ms != ?3 "
    "AND p.is_complete = 0 AND p.expires_at_ms > ?4)";
constexpr std::string_view kReserveSql =
    "INSERT OR IGNORE INTO review_day_plan_items (wordbook_id, day_start_ms, learning_item_id, "
    "normalized_surface) VALUES (?1, ?2, ?3, ?4)";
// A reserved word is unfinished while one of its unarchived items has no card answered other
// than AGAIN for the plan's day.
constexpr std::string_view kUnfinishedSql =
    "SELECT EXISTS (SELECT 1 FROM review_day_plan_items r JOIN learning_items li "
    "ON li.wordbook_id = r.wordbook_id AND li.normalized_surface = r.normalized_surface "
    "AND li.state != 'ARCHIVED' "
    "WHERE r.wordbook_id = ?1 AND r.day_start_ms = ?2 AND NOT EXISTS ("
    "SELECT 1 FROM review_cards c JOIN review_events e ON e.card_id = c.id "
    "WHERE c.learning_item_id = li.id AND e.rating != 'AGAIN' "
    "AND COALESCE(e.study_day_start_ms, e.reviewed_at_ms) >= ?2 "
    "AND COALESCE(e.study_day_start_ms, e.reviewed_at_ms) < ?3))";
constexpr std::string_view kReleaseSql =
    "DELETE FROM review_day_plan_items WHERE wordbook_id = ?1 AND day_start_ms = ?2";
constexpr std::string_view kReservedIdsSql =
    "SELECT DISTINCT li.id FROM review_day_plans p JOIN review_day_plan_items i "
    "ON i.wordbook_id = p.wordbook_id AND i.day_start_ms = p.day_start_ms "
    "JOIN learning_items li ON li.wordbook_id = i.wordbook_id "
    "AND li.normalized_surface = i.normalized_surface "
    "WHERE p.wordbook_id = ?1 AND p.is_complete = 0 AND p.expires_at_ms > ?2";
constexpr std::string_view kCalendarSql =
    "SELECT day_start_ms, expires_at_ms, completed_count, total_count, is_complete "
    "FROM review_day_plans WHERE wordbook_id = ?1 AND day_start_ms >= ?2 AND day_start_ms <= ?3 "
    "AND (is_complete = 1 OR expires_at_ms > ?4) ORDER BY day_start_ms LIMIT 33";
constexpr std::string_view kCardInOpenPlanSql =
    "SELECT EXISTS (SELECT 1 FROM review_day_plans p JOIN review_day_plan_items i "
    "ON i.wordbook_id = p.wordbook_id AND i.day_start_ms = p.day_start_ms "
    "JOIN learning_items li ON li.wordbook_id = i.wordbook_id "
    "AND li.normalized_surface = i.normalized_surface "
    "JOIN review_cards c ON c.learning_item_id = li.id "
    "WHERE p.wordbook_id = ?1 AND p.day_start_ms = ?2 AND p.is_complete = 0 "
    "AND p.expires_at_ms > ?3 AND c.id = ?4)";

CoreError store_error(const char* message) {
  return CoreError::database_operation(message);
}

CoreError err_plan_arguments() {
  return CoreError::invalid_field("dayPlan", "该日期已超过七天补卡期限，或计划参数无效");
}

// The plan tables are not STRICT, so the type is checked before the range.
std::optional<uint32_t> read_u32(const db::Statement& s, int index) {
  if (s.column_type(index) != SQLITE_INTEGER) return std::nullopt;
  const auto value = repository::column_u32(s, index);
  return value ? std::optional<uint32_t>(*value) : std::nullopt;
}

int64_t saturating_difference(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return a > b ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

Status validate_request(const SaveReviewDayPlanRequest& r) {
  const int64_t window = saturating_difference(r.expiresAtMs, r.dayStartMs);
  const bool valid = r.dayStartMs >= 0 && r.dayStartMs <= r.nowMs && window >= kMinWindowMs &&
                     window <= kMaxWindowMs && r.nowMs < r.expiresAtMs && r.totalCount >= 1 &&
                     r.totalCount <= kMaxTotalCount && r.completedCount <= r.totalCount &&
                     r.learningItemIds.size() <= kMaxItemIds &&
                     r.stateJson.size() <= kMaxStateJsonBytes;
  if (!valid) return fail(err_plan_arguments());
  codec::JsonReader reader(r.stateJson);
  const auto token = reader.peek();
  if (!token || *token != codec::JsonReader::Token::Object || !reader.skip_value() ||
      !reader.finish()) {
    return fail(CoreError::invalid_field("stateJson", "学习进度必须是有效记录"));
  }
  return {};
}

bool same_content(const ReviewDayPlan& stored, const SaveReviewDayPlanRequest& r) {
  return stored.stateJson == r.stateJson && stored.completedCount == r.completedCount &&
         stored.totalCount == r.totalCount && stored.isComplete == r.isComplete;
}

Result<bool> query_flag(db::Statement& statement, const char* message) {
  const auto row = statement.step();
  if (!row || !*row) return fail(store_error(message));
  return statement.column_int64(0) != 0;
}

// The revision the save writes, or why the save is refused.
Result<uint64_t> next_revision(const std::optional<ReviewDayPlan>& stored,
                               const SaveReviewDayPlanRequest& r) {
  if (!stored) {
    if (r.expectedRevision) {
      return fail(CoreError::invalid_field("dayPlan", "补卡计划已失效，请刷新"));
    }
    if (r.learningItemIds.empty() || r.isComplete) {
      return fail(CoreError::invalid_field("dayPlan", "必须先生成有效题目并完成学习，才能补卡"));
    }
    return 1;
  }
  if (!r.expectedRevision || stored->isComplete || *r.expectedRevision != stored->revision) {
    return fail(CoreError::revision_conflict("REVIEW_DAY_PLAN", std::to_string(r.dayStartMs),
                                             r.expectedRevision.value_or(0), stored->revision));
  }
  return stored->revision + 1;
}

Status reserve_items(db::Connection& connection, std::string_view wordbook_id,
                     const SaveReviewDayPlanRequest& r) {
  for (const auto& item_id : r.learningItemIds) {
    const auto surface = read_plan_item_surface(connection, item_id, wordbook_id);
    if (!surface) return fail(surface.error());
    if (!*surface) {
      return fail(CoreError::invalid_field("learningItemIds", "补卡题目已移出当前单词本，请刷新"));
    }
    const auto held =
        is_surface_held_by_plan(connection, wordbook_id, **surface, r.dayStartMs, r.nowMs);
    if (!held) return fail(held.error());
    if (*held) {
      return fail(
          CoreError::invalid_field("learningItemIds", "题目已保留在其他日期，请刷新学习计划"));
    }
    auto insert = connection.prepared(kReserveSql);
    insert.bind(1, wordbook_id).bind(2, r.dayStartMs).bind(3, item_id).bind(4, **surface);
    if (!insert.execute()) return fail(store_error("保留补卡题目失败"));
  }
  return {};
}

Status complete_plan(db::Connection& connection, std::string_view wordbook_id,
                     const SaveReviewDayPlanRequest& r) {
  auto check = connection.prepared(kUnfinishedSql);
  check.bind(1, wordbook_id).bind(2, r.dayStartMs).bind(3, r.dayStartMs + kDayMs);
  const auto unfinished = query_flag(check, "核对补卡完成情况失败");
  if (!unfinished) return fail(unfinished.error());
  if (r.completedCount != r.totalCount || *unfinished) {
    return fail(CoreError::invalid_field("completion", "仍有未完成题目，不能补卡"));
  }
  auto release = connection.prepared(kReleaseSql);
  release.bind(1, wordbook_id).bind(2, r.dayStartMs);
  if (!release.execute()) return fail(store_error("释放已完成补卡题目失败"));
  return {};
}

}  // namespace

Result<std::optional<ReviewDayPlan>> load_day_plan(db::Connection& connection,
                                                   std::string_view wordbook_id,
                                                   int64_t day_start_ms, int64_t now_ms) {
  const auto err_read = [] { return store_error("读取补卡进度失败"); };
  auto statement = connection.prepared(kLoadSql);
  statement.bind(1, wordbook_id).bind(2, day_start_ms).bind(3, now_ms);
  const auto row = statement.step();
  if (!row) return fail(err_read());
  if (!*row) return std::optional<ReviewDayPlan>();
  const auto& s = statement;
  const auto completed = read_u32(s, 3);
  const auto total = read_u32(s, 4);
  if (s.column_type(0) != SQLITE_INTEGER || s.column_type(1) != SQLITE_INTEGER ||
      s.column_type(2) != SQLITE_TEXT || !completed || !total ||
      s.column_type(5) != SQLITE_INTEGER || s.column_type(6) != SQLITE_INTEGER ||
      s.column_int64(6) < 0) {
    return fail(err_read());
  }
  return std::optional<ReviewDayPlan>(
      ReviewDayPlan{s.column_int64(0), s.column_int64(1), std::string(s.column_text(2)), *completed,
                    *total, s.column_int64(5) != 0, static_cast<uint64_t>(s.column_int64(6))});
}

Result<ReviewDayPlan> save_review_day_plan(db::Connection& connection, std::string_view wordbook_id,
                                           const SaveReviewDayPlanRequest& request) {
  if (auto valid = validate_request(request); !valid) return fail(valid.error());
  // Immediate: the plan read below must still hold when the write lock is taken.
  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(store_error("无法保存补卡进度"));

  const auto stored = load_day_plan(connection, wordbook_id, request.dayStartMs, request.nowMs);
  if (!stored) return fail(stored.error());
  if (*stored && same_content(**stored, request)) return **stored;
  const auto revision = next_revision(*stored, request);
  if (!revision) return fail(revision.error());

  {
    auto drop = connection.prepared(kDeleteExpiredSql);
    drop.bind(1, request.nowMs);
    if (!drop.execute()) return fail(store_error("释放过期补卡题目失败"));
  }
  const auto stored_revision = repository::checked_i64(*revision, "day plan revision");
  if (!stored_revision) return fail(stored_revision.error());
  {
    auto upsert = connection.prepared(kUpsertSql);
    upsert.bind(1, wordbook_id)
        .bind(2, request.dayStartMs)
        .bind(3, request.expiresAtMs)
        .bind(4, request.stateJson)
        .bind(5, request.completedCount)
        .bind(6, request.totalCount)
        .bind(7, request.isComplete)
        .bind(8, *stored_revision);
    if (!upsert.execute()) return fail(store_error("保存补卡题目失败"));
  }
  if (auto reserved = reserve_items(connection, wordbook_id, request); !reserved) {
    return fail(reserved.error());
  }
  if (request.isComplete) {
    if (auto completed = complete_plan(connection, wordbook_id, request); !completed) {
      return fail(completed.error());
    }
  }
  const auto saved = load_day_plan(connection, wordbook_id, request.dayStartMs, request.nowMs);
  if (!saved) return fail(saved.error());
  if (!*saved) return fail(CoreError::database_operation("补卡进度保存后不可读"));
  if (!transaction->commit()) return fail(store_error("提交补卡进度失败"));
  return **saved;
}

Result<std::vector<std::string>> get_reserved_review_item_ids(db::Connection& connection,
                                                              std::string_view wordbook_id,
                                                              int64_t now_ms) {
  auto statement = connection.prepared(kReservedIdsSql);
  if (!statement.prepared()) return fail(store_error("准备保留题目查询失败"));
  statement.bind(1, wordbook_id).bind(2, now_ms);
  std::vector<std::string> ids;
  while (true) {
    const auto row = statement.step();
    if (!row || (*row && statement.column_type(0) != SQLITE_TEXT)) {
      return fail(store_error("读取保留题目失败"));
    }
    if (!*row) return ids;
    ids.emplace_back(statement.column_text(0));
  }
}

Result<std::vector<ReviewDayPlanSummary>> list_review_day_plans(db::Connection& connection,
                                                                std::string_view wordbook_id,
                                                                int64_t first_day_start_ms,
                                                                int64_t last_day_start_ms,
                                                                int64_t now_ms) {
  if (first_day_start_ms < 0 || last_day_start_ms < first_day_start_ms ||
      saturating_difference(last_day_start_ms, first_day_start_ms) > kMaxCalendarRangeMs) {
    return fail(CoreError::invalid_field("dateRange", "补卡日历查询范围无效"));
  }
  auto statement = connection.prepared(kCalendarSql);
  if (!statement.prepared()) return fail(store_error("准备补卡日历失败"));
  statement.bind(1, wordbook_id)
      .bind(2, first_day_start_ms)
      .bind(3, last_day_start_ms)
      .bind(4, now_ms);
  std::vector<ReviewDayPlanSummary> plans;
  while (true) {
    const auto row = statement.step();
    if (!row) return fail(store_error("读取补卡日历记录失败"));
    if (!*row) return plans;
    const auto& s = statement;
    const auto completed = read_u32(s, 2);
    const auto total = read_u32(s, 3);
    if (s.column_type(0) != SQLITE_INTEGER || s.column_type(1) != SQLITE_INTEGER || !completed ||
        !total || s.column_type(4) != SQLITE_INTEGER) {
      return fail(store_error("读取补卡日历记录失败"));
    }
    plans.push_back(
        {s.column_int64(0), s.column_int64(1), *completed, *total, s.column_int64(4) != 0});
  }
}

Result<bool> is_card_in_open_plan(db::Connection& connection, std::string_view wordbook_id,
                                  int64_t day_start_ms, int64_t reviewed_at_ms,
                                  std::string_view card_id) {
  auto statement = connection.prepared(kCardInOpenPlanSql);
  statement.bind(1, wordbook_id).bind(2, day_start_ms).bind(3, reviewed_at_ms).bind(4, card_id);
  return query_flag(statement, "检查补卡题目保留期失败");
}

Result<std::optional<std::string>> read_plan_item_surface(db::Connection& connection,
                                                          std::string_view item_id,
                                                          std::string_view wordbook_id) {
  auto statement = connection.prepared(kItemSurfaceSql);
  statement.bind(1, item_id).bind(2, wordbook_id);
  const auto row = statement.step();
  if (!row || (*row && statement.column_type(0) != SQLITE_TEXT)) {
    return fail(store_error("检查补卡题目失败"));
  }
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(std::string(statement.column_text(0)));
}

Result<bool> is_surface_held_by_plan(db::Connection& connection, std::string_view wordbook_id,
                                     std::string_view normalized_surface, int64_t day_start_ms,
                                     int64_t now_ms) {
  auto statement = connection.prepared(kSurfaceHeldSql);
  statement.bind(1, wordbook_id).bind(2, normalized_surface).bind(3, day_start_ms).bind(4, now_ms);
  return query_flag(statement, "检查补卡保留题目失败");
}

}  // namespace korvale::learning::day_plans
