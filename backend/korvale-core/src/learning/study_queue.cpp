#include "learning/study_queue.hpp"

#include <algorithm>
#include <limits>

#include "learning/review_cards.hpp"
#include "learning/review_preferences.hpp"
#include "learning/store_errors.hpp"
#include "learning/study_card_selection.hpp"
#include "performance/phase_timer.hpp"

namespace korvale::learning::repository {

namespace {

constexpr int64_t kDayMs = 86'400'000;
// A missed day may be made up until 194 hours after its start.
constexpr int64_t kMakeupWindowMs = 698'399'999;
constexpr uint32_t kMaxPageSize = 100;
constexpr uint64_t kFetchPerAllowance = 8;
constexpr uint64_t kMaxFetch = 2000;

constexpr std::string_view kAnySuccessOnDaySql =
    "SELECT EXISTS (SELECT 1 FROM review_events "
    "WHERE COALESCE(study_day_start_ms, reviewed_at_ms) >= ?1 "
    "AND COALESCE(study_day_start_ms, reviewed_at_ms) < ?2 AND rating != 'AGAIN')";

// An item counts as introduced before the day when one of its cards was answered other than
// AGAIN before the day, was reviewed without any stored event, or carries imported history (its
// events start above revision 0).
constexpr std::string_view kDailyUsageSql = R"sql(
WITH completed AS MATERIALIZED (
  SELECT DISTINCT e.card_id AS card_id, c.learning_item_id AS item_id
  FROM review_events e
  JOIN review_cards c ON c.id = e.card_id
  JOIN active_wordbook_items i ON i.id = c.learning_item_id
  WHERE COALESCE(e.study_day_start_ms, e.reviewed_at_ms) >= ?1
    AND COALESCE(e.study_day_start_ms, e.reviewed_at_ms) < ?2
    AND e.rating != 'AGAIN'
),
completed_items AS MATERIALIZED (SELECT DISTINCT item_id FROM completed),
introduced_before AS MATERIALIZED (
  SELECT ci.item_id FROM completed_items ci
  WHERE EXISTS (
    SELECT 1 FROM review_cards c2 WHERE c2.learning_item_id = ci.item_id AND (
      EXISTS (SELECT 1 FROM review_events e2 WHERE e2.card_id = c2.id AND e2.rating != 'AGAIN'
              AND COALESCE(e2.study_day_start_ms, e2.reviewed_at_ms) < ?1)
      OR (c2.last_reviewed_at_ms IS NOT NULL
          AND NOT EXISTS (SELECT 1 FROM review_events e3 WHERE e3.card_id = c2.id))
      OR (SELECT min(e4.base_card_revision) FROM review_events e4 WHERE e4.card_id = c2.id) > 0))
)
SELECT
  (SELECT count(*) FROM completed_items WHERE item_id NOT IN (SELECT item_id FROM introduced_before)),
  (SELECT count(*) FROM completed)
)sql";

// ?1 now, ?2 day start, ?3 day end, ?4 bury siblings, ?5 new fetch, ?6 review fetch.
//
// Only cards due now are looked at (through the two partial due indexes), and every item fact is
// worked out once per item of those cards, so the cost follows the due set, not the wordbook:
// - an item is introduced once one of its studied cards (last_reviewed_at_ms set) was answered
//   other than AGAIN, has no stored answer, or carries imported history (answers starting above
//   revision 0). A KNOWN item is settled by its studied due card when that card qualifies; a
//   LEARNING item needs every studied card, for the first study time that orders it;
// - a card gets its answers only together with last_reviewed_at_ms, so among the cards of an
//   item not introduced, "tried" (the item has an answer) is "has a studied card", and "this card
//   has an answer" is "this card is studied";
// - the one pass over an item's studied cards gives both facts: first_study is the first study
//   time (never negative, the columns forbid it), -1 when the item has studied cards but is not
//   introduced (tried), NULL when it has none;
// - the due cards are read once, by the grouping, straight from the two index scans (a compound
//   common table expression would otherwise be copied into a temporary table first);
// - items are looked up by primary key (the unary + keeps the planner off the wider
//   wordbook-and-state index, which costs two probes per item, one per state);
// - the eligible cards of an item are read again from the card index by item instead of joining
//   the due set, which would build a temporary index over it on every call; each stage reads the
//   cards of its own items only;
// - the totals come from the items: an item not yet introduced counts when it offers a card (it
//   was not tried, or one of its studied cards is due), and an introduced item offers all of its
//   due cards;
// - sort keys, burial and make-up reservations are looked at only when a wordbook order, the
//   sibling rule or an open plan of another day asks for them.
constexpr std::string_view kCandidatesSql = R"sql(

WITH settings AS MATERIALIZED (
  SELECT
    CASE WHEN json_valid(value_json) THEN json_extract(value_json, '$.order') END AS word_order,
    CASE WHEN json_valid(value_json) THEN
      CASE WHEN json_type(value_json, '$.morphemeWords') = 'array'
           THEN json_extract(value_json, '$.morphemeWords') END
    END AS morpheme_words
  FROM user_preferences
  WHERE key = 'korvale.wordbook.settings.v1.'
              || COALESCE(NULLIF((SELECT id FROM active_wordbook_scope), ''), 'vocabulary')
              || '.record'
),
ranks AS MATERIALIZED (
  SELECT j.value AS word, min(j.key) AS rank
  FROM settings s, json_each(s.morpheme_words) j
  WHERE j.type = 'text'
  GROUP BY j.value
),
open_plans AS MATERIALIZED (
  SELECT EXISTS (SELECT 1 FROM review_day_plans
                 WHERE is_complete = 0 AND expires_at_ms > ?1 AND day_start_ms != ?2) AS any_open
),
due_cards AS NOT MATERIALIZED (
  SELECT id AS card_id, learning_item_id AS item_id, kind, due_at_ms, 0 AS studied
  FROM review_cards INDEXED BY review_cards_study_new
  WHERE is_enabled = 1 AND last_reviewed_at_ms IS NULL AND due_at_ms <= ?1
  UNION ALL
  SELECT id, learning_item_id, kind, due_at_ms, 1
  FROM review_cards INDEXED BY review_cards_study_review
  WHERE is_enabled = 1 AND last_reviewed_at_ms IS NOT NULL AND due_at_ms <= ?1
),
due_items AS (
  SELECT g.item_id AS item_id, i.state AS state, i.importance AS importance,
         g.studied_card AS studied_card, g.due_count AS due_count
  FROM (SELECT item_id, max(CASE WHEN studied THEN card_id END) AS studied_card,
               count(*) AS due_count
        FROM due_cards GROUP BY item_id) g
  CROSS JOIN learning_items i ON i.id = g.item_id
  WHERE +i.wordbook_id = (SELECT id FROM active_wordbook_scope)
    AND +i.state IN ('LEARNING', 'KNOWN')
),
buried AS MATERIALIZED (
  SELECT DISTINCT c.learning_item_id AS item_id
  FROM review_events e JOIN review_cards c ON c.id = e.card_id
  WHERE ?4 AND e.rating != 'AGAIN'
    AND COALESCE(e.study_day_start_ms, e.reviewed_at_ms) >= ?2
    AND COALESCE(e.study_day_start_ms, e.reviewed_at_ms) < ?3
),
item_study AS MATERIALIZED (
  SELECT d.item_id AS item_id, d.state AS state, d.importance AS importance,
         d.studied_card IS NOT NULL AS studied_due, d.due_count AS due_count,
         CASE d.state
           WHEN 'LEARNING' THEN (
             SELECT CASE WHEN count(*) = 0 THEN NULL ELSE COALESCE(min(
               (SELECT CASE WHEN count(*) = 0 THEN c.last_reviewed_at_ms
                            WHEN max(e.rating != 'AGAIN') OR min(e.base_card_revision) > 0
                            THEN min(e.reviewed_at_ms) END
                FROM review_events e WHERE e.card_id = c.id)), -1) END
             FROM review_cards c INDEXED BY review_cards_book_snapshot
             WHERE c.learning_item_id = d.item_id AND c.last_reviewed_at_ms IS NOT NULL)
           ELSE CASE WHEN d.studied_card IS NOT NULL AND (
             SELECT count(*) = 0 OR max(e.rating != 'AGAIN') OR min(e.base_card_revision) > 0
             FROM review_events e WHERE e.card_id = d.studied_card) THEN 0 ELSE (
             SELECT CASE WHEN count(*) = 0 THEN NULL WHEN max(
               (SELECT count(*) = 0 OR max(e.rating != 'AGAIN') OR min(e.base_card_revision) > 0
                FROM review_events e WHERE e.card_id = c.id)) THEN 0 ELSE -1 END
             FROM review_cards c INDEXED BY review_cards_book_snapshot
             WHERE c.learning_item_id = d.item_id AND c.last_reviewed_at_ms IS NOT NULL) END
         END AS first_study
  FROM due_items d
  WHERE d.item_id NOT IN (SELECT item_id FROM buried)
),
item_keys AS MATERIALIZED (
  SELECT s.item_id AS item_id, s.importance AS importance,
         COALESCE(s.first_study < 0, 1) AS is_new,
         CASE WHEN s.state = 'LEARNING' OR COALESCE(s.first_study < 0, 1) THEN 0 ELSE 1 END
           AS review_priority,
         CASE WHEN s.state = 'LEARNING' AND s.first_study >= 0 THEN s.first_study ELSE 0 END
           AS introduced_at,
         CASE WHEN (SELECT word_order FROM settings) IN ('alphabetical', 'random', 'morpheme') THEN (
           SELECT CASE (SELECT word_order FROM settings)
                    WHEN 'alphabetical' THEN li.normalized_surface
                    WHEN 'random' THEN printf('%020lld', random())
                    ELSE printf('%010d', COALESCE(
                        (SELECT r.rank FROM ranks r WHERE r.word = li.normalized_surface),
                        2147483647)) || li.normalized_surface END
           FROM learning_items li WHERE li.id = s.item_id)
         ELSE '' END AS sort_key,
         COALESCE(s.first_study < 0, 0) AS tried,
         s.studied_due AS studied_due, s.due_count AS due_count,
         CASE WHEN (SELECT any_open FROM open_plans) THEN (
           SELECT EXISTS (
             SELECT 1 FROM review_day_plan_items r
             JOIN review_day_plans p ON p.wordbook_id = r.wordbook_id AND p.day_start_ms = r.day_start_ms
             WHERE r.wordbook_id = li.wordbook_id AND r.normalized_surface = li.normalized_surface
               AND r.day_start_ms != ?2 AND p.is_complete = 0 AND p.expires_at_ms > ?1)
           FROM learning_items li WHERE li.id = s.item_id)
         ELSE 0 END AS reserved
  FROM item_study s
),
item_cards AS (
  SELECT c.id AS card_id, k.item_id AS item_id, c.kind AS kind, k.importance AS importance,
         c.due_at_ms AS due_at_ms, k.is_new AS is_new, k.review_priority AS review_priority,
         k.introduced_at AS introduced_at, k.sort_key AS sort_key
  FROM item_keys k
  CROSS JOIN review_cards c INDEXED BY review_cards_book_snapshot
    ON c.learning_item_id = k.item_id AND c.is_enabled = 1 AND c.due_at_ms <= ?1
  WHERE NOT k.reserved AND (NOT k.tried OR c.last_reviewed_at_ms IS NOT NULL)
)
SELECT 0 AS stage,
       (SELECT count(*) FROM item_keys
        WHERE is_new AND NOT reserved AND (NOT tried OR studied_due)) AS total_new,
       (SELECT COALESCE(sum(due_count), 0) FROM item_keys WHERE NOT is_new AND NOT reserved)
         AS total_review,
       NULL AS card_id, NULL AS item_id, NULL AS kind, 0 AS review_priority, 0 AS introduced_at,
       '' AS sort_key, 0 AS importance, 0 AS due_at_ms
UNION ALL
SELECT * FROM (
  SELECT 1, NULL, NULL, card_id, item_id, kind,
         review_priority, introduced_at, sort_key, importance, due_at_ms
  FROM (SELECT * FROM item_cards WHERE is_new
        ORDER BY sort_key, importance DESC, due_at_ms, card_id LIMIT ?5))
UNION ALL
SELECT * FROM (
  SELECT 2, NULL, NULL, card_id, item_id, kind,
         review_priority, introduced_at, sort_key, importance, due_at_ms
  FROM (SELECT * FROM item_cards WHERE NOT is_new
        ORDER BY sort_key, review_priority, introduced_at DESC, importance DESC, due_at_ms, card_id
        LIMIT ?6))
ORDER BY stage, sort_key, review_priority, introduced_at DESC, importance DESC, due_at_ms, card_id
)sql";

enum Column {
  kStage,
  kTotalNew,
  kTotalReview,
  kCardId,
  kItemId,
  kKind,
  kPriority,
  kIntroduced,
  kSortKey
};

CoreError store_error(const char* message) {
  return CoreError::database_operation(message);
}

struct Candidates {
  std::vector<StudyCandidate> fresh;
  std::vector<StudyCandidate> review;
  uint64_t total_new = 0;
  uint64_t total_review = 0;
};

uint64_t fetch_limit(uint32_t remaining, uint32_t page_size) {
  if (remaining == 0) return 0;
  return std::min(std::max(kFetchPerAllowance * remaining, static_cast<uint64_t>(page_size)),
                  kMaxFetch);
}

uint32_t remaining_allowance(uint32_t limit, int64_t used) {
  if (used > std::numeric_limits<uint32_t>::max()) return 0;
  return used >= limit ? 0 : limit - static_cast<uint32_t>(used);
}

Status read_totals(const db::Statement& s, Candidates& out) {
  if (s.column_type(kTotalNew) != SQLITE_INTEGER) return fail(store_error("读取新词数量失败"));
  if (s.column_type(kTotalReview) != SQLITE_INTEGER) return fail(store_error("读取复习数量失败"));
  const int64_t total_new = s.column_int64(kTotalNew);
  const int64_t total_review = s.column_int64(kTotalReview);
  if (total_new < 0) return fail(store_error("新词候选数量无效"));
  if (total_review < 0) return fail(store_error("复习候选数量无效"));
  out.total_new = static_cast<uint64_t>(total_new);
  out.total_review = static_cast<uint64_t>(total_review);
  return {};
}

Result<StudyCandidate> read_candidate(const db::Statement& s, bool is_new) {
  if (s.column_type(kCardId) != SQLITE_TEXT) return fail(store_error("读取候选卡片失败"));
  if (s.column_type(kItemId) != SQLITE_TEXT) return fail(store_error("读取候选单词失败"));
  if (s.column_type(kKind) != SQLITE_TEXT) return fail(store_error("读取候选题型失败"));
  if (s.column_type(kPriority) != SQLITE_INTEGER) return fail(store_error("读取复习优先级失败"));
  if (s.column_type(kIntroduced) != SQLITE_INTEGER) {
    return fail(store_error("读取首次学习时间失败"));
  }
  if (s.column_type(kSortKey) != SQLITE_TEXT) return fail(store_error("读取单词本排序失败"));
  const auto kind = parse_review_kind(s.column_text(kKind));
  if (!kind) return fail(store_error("候选题型无效"));
  return StudyCandidate{std::string(s.column_text(kCardId)),
                        std::string(s.column_text(kItemId)),
                        s.column_int64(kPriority),
                        s.column_int64(kIntroduced),
                        is_new,
                        !s.column_text(kSortKey).empty(),
                        *kind};
}

Result<Candidates> query_candidates(db::Connection& connection, const StudyQueueRequest& request,
                                    int64_t day_end_ms, bool bury_siblings, uint64_t new_fetch,
                                    uint64_t review_fetch) {
  auto statement = connection.prepared(kCandidatesSql);
  if (!statement.prepared()) return fail(store_error("准备学习队列候选查询失败"));
  statement.bind(1, request.asOfMs)
      .bind(2, request.todayStartMs)
      .bind(3, day_end_ms)
      .bind(4, bury_siblings)
      .bind(5, new_fetch)
      .bind(6, review_fetch);
  Candidates candidates;
  while (true) {
    const auto row = statement.step();
    if (!row) return fail(store_error("读取学习队列候选失败"));
    if (!*row) return candidates;
    if (statement.column_type(kStage) != SQLITE_INTEGER) {
      return fail(store_error("读取候选阶段失败"));
    }
    const int64_t stage = statement.column_int64(kStage);
    if (stage == 0) {
      if (auto totals = read_totals(statement, candidates); !totals) return fail(totals.error());
      continue;
    }
    auto candidate = read_candidate(statement, stage == 1);
    if (!candidate) return fail(candidate.error());
    (stage == 1 ? candidates.fresh : candidates.review).push_back(std::move(*candidate));
  }
}

Status check_makeup_day(const StudyQueueRequest& request) {
  if (request.todayStartMs < 0 || request.asOfMs < request.todayStartMs ||
      request.asOfMs - request.todayStartMs > kMakeupWindowMs) {
    return fail(CoreError::invalid_field("todayStartMs", "该日期已超过七天补卡期限"));
  }
  return {};
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

}  // namespace

Result<int64_t> validate_study_day(int64_t as_of_ms, int64_t today_start_ms) {
  if (as_of_ms < 0) return fail(CoreError::invalid_field("asOfMs", "当前时间不能为负数"));
  if (today_start_ms < 0) {
    return fail(CoreError::invalid_field("todayStartMs", "今日开始时间不能为负数"));
  }
  if (today_start_ms > std::numeric_limits<int64_t>::max() - kDayMs) {
    return fail(CoreError::invalid_field("todayStartMs", "今日时间范围超过支持范围"));
  }
  const int64_t day_end = today_start_ms + kDayMs;
  if (as_of_ms < today_start_ms || as_of_ms >= day_end) {
    return fail(CoreError::invalid_field("asOfMs", "当前时间必须位于指定的本地自然日内"));
  }
  return day_end;
}

Result<DailyUsage> count_daily_usage(db::Connection& connection, int64_t day_start_ms,
                                     int64_t day_end_ms) {
  {
    auto quick = connection.prepared(kAnySuccessOnDaySql);
    quick.bind(1, day_start_ms).bind(2, day_end_ms);
    const auto row = quick.step();
    if (!row || !*row) return fail(store_error("检查今日复习记录失败"));
    if (quick.column_int64(0) == 0) return DailyUsage{};
  }
  auto usage = connection.prepared(kDailyUsageSql);
  usage.bind(1, day_start_ms).bind(2, day_end_ms);
  const auto row = usage.step();
  if (!row || !*row || usage.column_type(0) != SQLITE_INTEGER ||
      usage.column_type(1) != SQLITE_INTEGER) {
    return fail(store_error("统计今日复习限额使用量失败"));
  }
  const int64_t new_items = usage.column_int64(0);
  const int64_t review_cards = usage.column_int64(1) - new_items;
  if (new_items < 0) return fail(store_error("今日新卡使用量无效"));
  if (review_cards < 0) return fail(store_error("今日复习卡使用量无效"));
  return DailyUsage{new_items, review_cards};
}

Result<StudyQueue> build_study_queue(db::Connection& connection, const StudyQueueRequest& request,
                                     bool makeup) {
  performance::PhaseTimer<4> timer("GetStudyQueue");

  if (makeup) {
    if (auto valid = check_makeup_day(request); !valid) return fail(valid.error());
  } else {
    if (auto valid = validate_study_day(request.asOfMs, request.todayStartMs); !valid) {
      return fail(valid.error());
    }
  }
  if (auto valid = validate_page_size(request.pageSize, kMaxPageSize); !valid) {
    return fail(valid.error());
  }
  const auto preferences = load_review_preferences(connection);
  if (!preferences) return fail(preferences.error());
  if (request.todayStartMs > std::numeric_limits<int64_t>::max() - kDayMs) {
    return fail(CoreError::invalid_field("todayStartMs", "今日时间范围超过支持范围"));
  }
  const int64_t day_end_ms = request.todayStartMs + kDayMs;

  const auto usage = count_daily_usage(connection, request.todayStartMs, day_end_ms);
  if (!usage) return fail(usage.error());
  timer.mark("daily_usage");
  StudyQueue queue;
  queue.remainingNew = remaining_allowance(preferences->dailyNewLimit, usage->new_items);
  queue.remainingReview = remaining_allowance(preferences->dailyReviewLimit, usage->review_cards);

  auto candidates = query_candidates(connection, request, day_end_ms, preferences->burySiblings,
                                     fetch_limit(queue.remainingNew, request.pageSize),
                                     fetch_limit(queue.remainingReview, request.pageSize));
  if (!candidates) return fail(candidates.error());
  timer.mark("candidates");

  const uint64_t new_take = std::min<uint64_t>(queue.remainingNew, candidates->total_new);
  const uint64_t review_take = std::min<uint64_t>(queue.remainingReview, candidates->total_review);
  auto selected = select_study_cards(
      merge_study_candidates(keep_one_new_card_per_item(std::move(candidates->fresh)),
                             std::move(candidates->review), preferences->queueOrder),
      new_take, review_take, preferences->burySiblings);
  timer.mark("ordering");

  const size_t shown = std::min<size_t>(selected.size(), request.pageSize);
  queue.items.reserve(shown);
  for (size_t i = 0; i < shown; ++i) {
    auto item = load_queue_item(connection, selected[i].card_id, selected[i].learning_item_id,
                                selected[i].is_new);
    if (!item) return fail(item.error());
    queue.items.push_back(std::move(*item));
  }
  timer.mark("hydrate");

  queue.overLimitCount =
      saturating_add(candidates->total_new - new_take, candidates->total_review - review_take);
  return queue;
}

}  // namespace korvale::learning::repository
