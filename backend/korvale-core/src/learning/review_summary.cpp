#include "learning/review_summary.hpp"

#include "ids/uuid.hpp"
#include "learning/card_schedule_state.hpp"
#include "learning/review_preferences.hpp"
#include "learning/wordbook_scope.hpp"

namespace korvale::learning::repository {

namespace {

// An item is introduced once one of its cards has a last review and either an answer other than
// AGAIN, no stored answer at all, or imported history (answers starting above revision 0). It is
// worked out only for the items with counted cards. Both card scans go through the
// (learning_item_id, is_enabled, due_at_ms, ...) index by name.
constexpr std::string_view kSummarySql = R"sql(
WITH base AS MATERIALIZED (
  SELECT c.learning_item_id AS item_id, c.last_reviewed_at_ms AS last_reviewed_at_ms,
         c.stability AS stability
  FROM active_wordbook_items i
  JOIN review_cards c INDEXED BY review_cards_book_snapshot ON c.learning_item_id = i.id
  WHERE i.state IN ('LEARNING', 'KNOWN') AND c.is_enabled = 1 AND c.due_at_ms <= ?1
    AND NOT EXISTS (
      SELECT 1 FROM review_day_plan_items r
      JOIN review_day_plans p ON p.wordbook_id = r.wordbook_id AND p.day_start_ms = r.day_start_ms
      WHERE r.wordbook_id = i.wordbook_id AND r.normalized_surface = i.normalized_surface
        AND p.is_complete = 0 AND p.expires_at_ms > ?1 AND p.day_start_ms < ?1 - 86399999)
),
introduced AS MATERIALIZED (
  SELECT DISTINCT c.learning_item_id AS item_id
  FROM (SELECT DISTINCT item_id FROM base) b
  JOIN review_cards c INDEXED BY review_cards_book_snapshot ON c.learning_item_id = b.item_id
  WHERE c.last_reviewed_at_ms IS NOT NULL AND (
    EXISTS (SELECT 1 FROM review_events e WHERE e.card_id = c.id AND e.rating != 'AGAIN')
    OR NOT EXISTS (SELECT 1 FROM review_events e WHERE e.card_id = c.id)
    OR (SELECT min(e.base_card_revision) FROM review_events e WHERE e.card_id = c.id) > 0)
),
counted AS MATERIALIZED (
  SELECT item_id, last_reviewed_at_ms, stability,
         item_id IN (SELECT item_id FROM introduced) AS introduced
  FROM base
)
SELECT
  (SELECT count(DISTINCT item_id) FROM counted
   WHERE NOT introduced AND last_reviewed_at_ms IS NULL),
  (SELECT count(*) FROM counted
   WHERE last_reviewed_at_ms IS NOT NULL AND (NOT introduced OR stability < 1.0)),
  (SELECT count(*) FROM counted
   WHERE introduced AND (last_reviewed_at_ms IS NULL OR stability IS NULL OR stability >= 1.0))
)sql";

CoreError store_error(const char* message) {
  return CoreError::database_operation(message);
}

}  // namespace

Result<TodayReviewSummary> get_today_review_summary(db::Connection& connection,
                                                    int64_t due_before_ms) {
  if (due_before_ms < 0) {
    return fail(CoreError::invalid_field("dueBeforeMs", "复习截止时间不能为负数"));
  }
  auto statement = connection.prepared(kSummarySql);
  statement.bind(1, due_before_ms);
  const auto row = statement.step();
  if (!row || !*row) return fail(store_error("汇总今日复习计划失败"));
  const char* messages[] = {"今日新卡数量无效", "今日学习中数量无效", "今日到期数量无效"};
  uint64_t counts[3] = {};
  for (int i = 0; i < 3; ++i) {
    if (statement.column_type(i) != SQLITE_INTEGER)
      return fail(store_error("汇总今日复习计划失败"));
    const int64_t count = statement.column_int64(i);
    if (count < 0) return fail(store_error(messages[i]));
    counts[i] = static_cast<uint64_t>(count);
  }
  return TodayReviewSummary{counts[0], counts[1], counts[2]};
}

Result<ReviewIntervalPreview> preview_interval(const IntervalPreviewInputs& inputs,
                                               ReviewRating rating) {
  const auto scheduled =
      schedule_review(*inputs.model, inputs.memory, rating, inputs.elapsed_days,
                      inputs.reviewed_at_ms, inputs.desired_retention, inputs.max_interval_days);
  if (!scheduled) return fail(scheduled.error());
  return ReviewIntervalPreview{rating, scheduled->interval_days, scheduled->due_at_ms};
}

Result<ReviewIntervalPreviews> preview_review_intervals(db::Connection& connection,
                                                        const FsrsModel& model,
                                                        std::string_view card_id,
                                                        int64_t reviewed_at_ms) {
  if (!ids::parse_uuid(card_id)) return fail(CoreError::invalid_field("cardId", "必须是 UUID"));
  if (reviewed_at_ms < 0) {
    return fail(CoreError::invalid_field("reviewedAtMs", "复习时间不能为负数"));
  }
  if (auto in_scope = card_in_wordbook_scope(connection, card_id); !in_scope) {
    return fail(in_scope.error());
  }
  const auto card = load_card_schedule_state(connection, card_id);
  if (!card) return fail(card.error());
  if (card->last_reviewed_at_ms && reviewed_at_ms < *card->last_reviewed_at_ms) {
    return fail(CoreError::invalid_field("reviewedAtMs", "复习时间早于该卡片上一次复习时间"));
  }
  const auto preferences = load_review_preferences(connection);
  if (!preferences) return fail(preferences.error());

  const IntervalPreviewInputs inputs{&model,
                                     card_memory_state(card->stability, card->difficulty),
                                     elapsed_review_days(card->last_reviewed_at_ms, reviewed_at_ms),
                                     reviewed_at_ms,
                                     preferences->desiredRetention,
                                     preferences->maxIntervalDays};
  ReviewIntervalPreviews previews;
  const std::pair<ReviewRating, ReviewIntervalPreview*> slots[] = {
      {ReviewRating::Again, &previews.again},
      {ReviewRating::Hard, &previews.hard},
      {ReviewRating::Good, &previews.good},
      {ReviewRating::Easy, &previews.easy}};
  for (const auto& [rating, slot] : slots) {
    auto preview = preview_interval(inputs, rating);
    if (!preview) return fail(preview.error());
    *slot = *preview;
  }
  return previews;
}

}  // namespace korvale::learning::repository
