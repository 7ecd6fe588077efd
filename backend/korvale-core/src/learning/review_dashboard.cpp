#include "learning/review_dashboard.hpp"

#include <limits>
#include <unordered_map>

#include "learning/store_errors.hpp"
#include "learning/study_queue.hpp"

namespace korvale::learning::repository {

namespace {

constexpr int64_t kDayMs = 86'400'000;
constexpr uint32_t kMaxRecentDays = 365;

// ?1 today start, ?2 today end.
constexpr std::string_view kTotalsSql =
    "SELECT count(*), COALESCE(sum(elapsed_ms), 0), "
    "COALESCE(sum(rating = 'AGAIN'), 0), COALESCE(sum(rating = 'HARD'), 0), "
    "COALESCE(sum(rating = 'GOOD'), 0), COALESCE(sum(rating = 'EASY'), 0) "
    "FROM active_wordbook_events "
    "WHERE COALESCE(study_day_start_ms, reviewed_at_ms) >= ?1 "
    "AND COALESCE(study_day_start_ms, reviewed_at_ms) < ?2";
constexpr std::string_view kWordsSql =
    "SELECT i.surface, i.normalized_surface, i.user_meaning, e.rating, e.base_card_revision "
    "FROM active_wordbook_events e JOIN review_cards c ON c.id = e.card_id "
    "JOIN active_wordbook_items i ON i.id = c.learning_item_id "
    "WHERE COALESCE(e.study_day_start_ms, e.reviewed_at_ms) >= ?1 "
    "AND COALESCE(e.study_day_start_ms, e.reviewed_at_ms) < ?2 "
    "ORDER BY e.reviewed_at_ms DESC, e.id DESC";
// ?1 window start, ?2 day length, ?3 window end; one sparse row per day with activity.
constexpr std::string_view kActivitySql =
    "SELECT (COALESCE(study_day_start_ms, reviewed_at_ms) - ?1) / ?2 AS day_index, count(*), "
    "COALESCE(sum(elapsed_ms), 0) FROM active_wordbook_events "
    "WHERE COALESCE(study_day_start_ms, reviewed_at_ms) >= ?1 "
    "AND COALESCE(study_day_start_ms, reviewed_at_ms) < ?3 "
    "GROUP BY day_index ORDER BY day_index";
// ?1 today start, ?2 day length, ?3 forecast end.
constexpr std::string_view kForecastSql =
    "SELECT (c.due_at_ms - ?1) / ?2 AS day_index, count(*) FROM review_cards c "
    "JOIN active_wordbook_items i ON i.id = c.learning_item_id "
    "WHERE i.state IN ('LEARNING', 'KNOWN') AND c.is_enabled = 1 "
    "AND c.due_at_ms >= ?1 AND c.due_at_ms < ?3 GROUP BY day_index ORDER BY day_index";

CoreError store_error(const char* message) {
  return CoreError::database_operation(message);
}

struct TodayTotals {
  int64_t values[6] = {};  // events, elapsed, again, hard, good, easy
};

Result<TodayTotals> read_totals(db::Connection& connection, int64_t start, int64_t end) {
  auto statement = connection.prepared(kTotalsSql);
  statement.bind(1, start).bind(2, end);
  const auto row = statement.step();
  if (!row || !*row) return fail(store_error("汇总今日复习统计失败"));
  TodayTotals totals;
  for (int i = 0; i < 6; ++i) {
    if (statement.column_type(i) != SQLITE_INTEGER)
      return fail(store_error("汇总今日复习统计失败"));
    totals.values[i] = statement.column_int64(i);
  }
  return totals;
}

Result<std::vector<ReviewWordResult>> read_words(db::Connection& connection, int64_t start,
                                                 int64_t end) {
  auto statement = connection.prepared(kWordsSql);
  if (!statement.prepared()) return fail(store_error("准备今日学习单词查询失败"));
  statement.bind(1, start).bind(2, end);
  std::vector<ReviewWordResult> words;
  std::unordered_map<std::string, size_t> position_of;
  for (bool first = true;; first = false) {
    const auto row = statement.step();
    if (!row) return fail(store_error(first ? "查询今日学习单词失败" : "读取今日学习单词失败"));
    if (!*row) return words;
    const auto& s = statement;
    if (s.column_type(0) != SQLITE_TEXT || s.column_type(1) != SQLITE_TEXT ||
        (s.column_type(2) != SQLITE_TEXT && s.column_type(2) != SQLITE_NULL) ||
        s.column_type(3) != SQLITE_TEXT || s.column_type(4) != SQLITE_INTEGER) {
      return fail(store_error("读取今日学习单词失败"));
    }
    const auto rating = parse_enum<ReviewRating>(s.column_text(3));
    if (!rating) return fail(CoreError::database_operation("今日学习单词评分无效"));
    const bool first_answer = s.column_int64(4) == 0;
    auto [it, inserted] = position_of.try_emplace(std::string(s.column_text(1)), words.size());
    if (inserted) {
      if (words.size() == kDashboardWordLimit) {
        position_of.erase(it);
        continue;
      }
      ReviewWordResult word;
      word.surface = std::string(s.column_text(0));
      word.userMeaning = s.column_optional_text(2);
      word.latestRating = *rating;
      words.push_back(std::move(word));
    }
    auto& word = words[it->second];
    word.isNew = word.isNew || first_answer;
    switch (*rating) {
      case ReviewRating::Again:
        ++word.againCount;
        break;
      case ReviewRating::Hard:
        ++word.hardCount;
        break;
      case ReviewRating::Good:
        ++word.goodCount;
        break;
      case ReviewRating::Easy:
        ++word.easyCount;
        break;
    }
  }
}

struct DayMessages {
  const char* prepare;
  const char* run;
  const char* read;
};

// Runs a day-index query into a map from day index to its columns 1 and 2.
Result<std::unordered_map<int64_t, std::pair<int64_t, int64_t>>> read_day_buckets(
    db::Connection& connection, std::string_view sql, int64_t start, int64_t end,
    const DayMessages& messages, int columns) {
  auto statement = connection.prepared(sql);
  if (!statement.prepared()) return fail(store_error(messages.prepare));
  statement.bind(1, start).bind(2, kDayMs).bind(3, end);
  std::unordered_map<int64_t, std::pair<int64_t, int64_t>> buckets;
  for (bool first = true;; first = false) {
    const auto row = statement.step();
    if (!row) return fail(store_error(first ? messages.run : messages.read));
    if (!*row) return buckets;
    for (int i = 0; i <= columns; ++i) {
      if (statement.column_type(i) != SQLITE_INTEGER) return fail(store_error(messages.read));
    }
    buckets[statement.column_int64(0)] = {statement.column_int64(1),
                                          columns > 1 ? statement.column_int64(2) : 0};
  }
}

Result<std::vector<ReviewActivityDay>> read_activity(db::Connection& connection,
                                                     int64_t today_start, int64_t today_end,
                                                     uint32_t recent_days) {
  const int64_t back = static_cast<int64_t>(recent_days - 1) * kDayMs;
  if (today_start < std::numeric_limits<int64_t>::min() + back) {
    return fail(CoreError::invalid_field("todayStartMs", "活跃日期范围超过支持范围"));
  }
  const int64_t window_start = today_start - back;
  const auto buckets = read_day_buckets(
      connection, kActivitySql, window_start, today_end,
      {"准备复习活跃日期查询失败", "查询复习活跃日期失败", "读取复习活跃日期失败"}, 2);
  if (!buckets) return fail(buckets.error());
  std::vector<ReviewActivityDay> days;
  days.reserve(recent_days);
  for (uint32_t i = 0; i < recent_days; ++i) {
    int64_t day_start = 0;
    if (__builtin_add_overflow(window_start, static_cast<int64_t>(i) * kDayMs, &day_start)) {
      return fail(store_error("活跃日期超过支持范围"));
    }
    const auto found = buckets->find(i);
    const auto [count, elapsed] =
        found == buckets->end() ? std::pair<int64_t, int64_t>{0, 0} : found->second;
    if (count < 0) return fail(store_error("复习次数无效"));
    if (elapsed < 0) return fail(store_error("复习用时无效"));
    days.push_back({day_start, static_cast<uint64_t>(count), static_cast<uint64_t>(elapsed)});
  }
  return days;
}

Result<std::vector<ReviewDueDay>> read_forecast(db::Connection& connection, int64_t today_start) {
  int64_t forecast_end = 0;
  if (__builtin_add_overflow(today_start, kDueForecastDays * kDayMs, &forecast_end)) {
    return fail(CoreError::invalid_field("todayStartMs", "到期预测范围超过支持范围"));
  }
  const auto buckets =
      read_day_buckets(connection, kForecastSql, today_start, forecast_end,
                       {"准备到期预测查询失败", "查询到期预测失败", "读取到期预测失败"}, 1);
  if (!buckets) return fail(buckets.error());
  std::vector<ReviewDueDay> days;
  days.reserve(kDueForecastDays);
  for (int i = 0; i < kDueForecastDays; ++i) {
    // Within the forecast end checked above.
    const int64_t day_start = today_start + i * kDayMs;
    const auto found = buckets->find(i);
    const int64_t count = found == buckets->end() ? 0 : found->second.first;
    if (count < 0) return fail(store_error("到期卡数量无效"));
    days.push_back({day_start, static_cast<uint64_t>(count)});
  }
  return days;
}

}  // namespace

Result<ReviewDashboard> get_review_dashboard(db::Connection& connection,
                                             const ReviewDashboardRequest& request) {
  const auto today_end = validate_study_day(request.asOfMs, request.todayStartMs);
  if (!today_end) return fail(today_end.error());
  if (request.recentDays < 1 || request.recentDays > kMaxRecentDays) {
    return fail(CoreError::invalid_field("recentDays", "最近活跃日期范围必须在 1 到 365 天之间"));
  }
  const auto totals = read_totals(connection, request.todayStartMs, *today_end);
  if (!totals) return fail(totals.error());
  const auto usage = count_daily_usage(connection, request.todayStartMs, *today_end);
  if (!usage) return fail(usage.error());

  ReviewDashboard dashboard;
  dashboard.newItemCount = static_cast<uint64_t>(usage->new_items);
  dashboard.reviewCardCount = static_cast<uint64_t>(usage->review_cards);
  auto words = read_words(connection, request.todayStartMs, *today_end);
  if (!words) return fail(words.error());
  dashboard.words = std::move(*words);
  auto counts = get_state_counts(connection);
  if (!counts) return fail(counts.error());
  dashboard.stateCounts = *counts;
  auto activity = read_activity(connection, request.todayStartMs, *today_end, request.recentDays);
  if (!activity) return fail(activity.error());
  dashboard.activityDays = std::move(*activity);
  auto forecast = read_forecast(connection, request.todayStartMs);
  if (!forecast) return fail(forecast.error());
  dashboard.dueForecast = std::move(*forecast);

  const char* messages[] = {"今日复习次数无效", "今日复习用时无效", "Again 次数无效",
                            "Hard 次数无效",    "Good 次数无效",    "Easy 次数无效"};
  uint64_t converted[6] = {};
  for (int i = 0; i < 6; ++i) {
    const auto value = checked_u64(totals->values[i], messages[i]);
    if (!value) return fail(value.error());
    converted[i] = *value;
  }
  dashboard.reviewCount = converted[0];
  dashboard.elapsedMs = converted[1];
  dashboard.ratingDistribution = {converted[2], converted[3], converted[4], converted[5]};
  return dashboard;
}

}  // namespace korvale::learning::repository
