// Study, due-card and make-up queues, answers, interval previews, day plans, the dashboard, today's
// summary and known-word samples, through the library's exports against a real learning database.
#include <gtest/gtest.h>

#include "workspace_fixture.hpp"

namespace korvale::bridge::testing {
namespace {

WireBytes study_request(int64_t as_of_ms, int64_t day_start_ms, uint32_t limit = 100) {
  return WireBytes().i64(as_of_ms).i64(day_start_ms).u32(limit);
}

WireBytes submission(const std::string& request_id, const CardRecord& card, int32_t rating,
                     int64_t at_ms) {
  return WireBytes()
      .text(request_id)
      .text(card.id)
      .u64(card.revision)
      .i32(rating)
      .i64(at_ms)
      .u64(4000);
}

std::vector<PreviewRecord> read_previews(WireCursor& c) {
  std::vector<PreviewRecord> previews;
  for (int i = 0; i < 4; ++i) previews.push_back(read_preview(c));
  return previews;
}

using DuePage = Page<QueueItemRecord>;
DuePage read_due_page(WireCursor& c) {
  return read_page<QueueItemRecord>(c, read_queue_item);
}

using ReviewCalls = OpenWorkspace;

TEST_F(ReviewCalls, StudyQueueAnswersAndPreviews) {
  const auto item = collect_word("river", {0});
  const auto queue = must<StudyQueueRecord>(fn::kGetStudyQueue, study_request(kNowMs, kDayStartMs),
                                            read_study_queue);
  ASSERT_EQ(queue.items.size(), 1u);
  EXPECT_EQ(queue.items[0].card.id, item.cards[0].id);
  EXPECT_EQ(queue.items[0].item.id, item.id);
  EXPECT_EQ(queue.items[0].isNew, true);
  EXPECT_EQ(queue.remainingNew, 20u);

  const auto card = queue.items[0].card;
  const auto previews = must<std::vector<PreviewRecord>>(
      fn::kPreviewReviewIntervals, WireBytes().text(card.id).i64(kNowMs), read_previews);
  for (int32_t rating = 0; rating < 4; ++rating) {
    EXPECT_EQ(previews[static_cast<size_t>(rating)].rating, rating);
    EXPECT_GT(previews[static_cast<size_t>(rating)].nextDueAtMs, kNowMs - 1);
  }
  EXPECT_LT(previews[0].intervalDays, previews[3].intervalDays);

  const auto request_id = new_request_id();
  const auto outcome =
      must<OutcomeRecord>(fn::kSubmitReview, submission(request_id, card, 2, kNowMs), read_outcome);
  EXPECT_EQ(outcome.rating, 2);
  EXPECT_EQ(outcome.card.id, card.id);
  EXPECT_EQ(outcome.card.revision, card.revision + 1);
  EXPECT_EQ(outcome.card.lastReviewedAtMs, kNowMs);
  EXPECT_TRUE(outcome.card.stability.has_value());
  EXPECT_EQ(outcome.card.fsrsVersion, card.fsrsVersion) << "an answer keeps the card's label";
  EXPECT_EQ(outcome.nextDueAtMs, outcome.card.dueAtMs);
  // The good preview of before is what the answer did.
  EXPECT_EQ(outcome.nextDueAtMs, previews[2].nextDueAtMs);
  EXPECT_DOUBLE_EQ(outcome.intervalDays, previews[2].intervalDays);

  const auto again =
      must<OutcomeRecord>(fn::kSubmitReview, submission(request_id, card, 2, kNowMs), read_outcome);
  EXPECT_EQ(again.eventId, outcome.eventId) << "a repeated answer is replayed, not applied";

  const auto stale = refused(fn::kSubmitReview, submission(new_request_id(), card, 1, kNowMs + 1));
  EXPECT_NE(stale.details.find(R"("reason":"REVISION_CONFLICT")"), std::string::npos);

  EXPECT_EQ(faulted(fn::kSubmitReview, submission(new_request_id(), card, 4, kNowMs))
                .rfind("internal error: entered unreachable code: Invalid variant for "
                       "ReviewRatingDto: 4",
                       0),
            0u);
}

TEST_F(ReviewCalls, PreviewingChangesNothing) {
  const auto item = collect_word("stone", {3});
  const auto card = item.cards[0];
  must<std::vector<PreviewRecord>>(fn::kPreviewReviewIntervals,
                                   WireBytes().text(card.id).i64(kNowMs), read_previews);
  const auto queue = must<StudyQueueRecord>(fn::kGetStudyQueue, study_request(kNowMs, kDayStartMs),
                                            read_study_queue);
  ASSERT_EQ(queue.items.size(), 1u);
  EXPECT_EQ(queue.items[0].card.revision, card.revision);
  EXPECT_EQ(queue.items[0].card.dueAtMs, card.dueAtMs);
  EXPECT_FALSE(queue.items[0].card.lastReviewedAtMs);
}

TEST_F(ReviewCalls, DueCardsComePageByPageWithoutTheNewFlag) {
  for (const char* word : {"one", "two", "three"}) collect_word(word, {0});
  const auto first = must<DuePage>(fn::kGetReviewQueue,
                                   WireBytes().i64(kNowMs + kDayMs).u32(2).absent(), read_due_page);
  ASSERT_EQ(first.items.size(), 2u);
  ASSERT_TRUE(first.nextCursor);
  EXPECT_FALSE(first.items[0].isNew) << "due-card pages carry no new flag";
  const auto last = must<DuePage>(
      fn::kGetReviewQueue, WireBytes().i64(kNowMs + kDayMs).u32(2).some_text(*first.nextCursor),
      read_due_page);
  ASSERT_EQ(last.items.size(), 1u);
  EXPECT_FALSE(last.nextCursor);
  EXPECT_NE(last.items[0].card.id, first.items[0].card.id);
  EXPECT_NE(last.items[0].card.id, first.items[1].card.id);
}

TEST_F(ReviewCalls, QueueArgumentsOutsideTheirRangesAreRefused) {
  const InvalidCall cases[] = {
      {"now before the day", fn::kGetStudyQueue, study_request(kDayStartMs - 1, kDayStartMs),
       "当前时间必须位于指定的本地自然日内", "asOfMs"},
      {"now after the day", fn::kGetStudyQueue, study_request(kDayStartMs + kDayMs, kDayStartMs),
       "当前时间必须位于指定的本地自然日内", "asOfMs"},
      {"limit 0", fn::kGetStudyQueue, study_request(kNowMs, kDayStartMs, 0),
       "分页大小必须在 1 到 100 之间", "pageSize"},
      {"limit 101", fn::kGetStudyQueue, study_request(kNowMs, kDayStartMs, 101),
       "分页大小必须在 1 到 100 之间", "pageSize"},
      {"make-up day too old", fn::kGetMakeupStudyQueue, study_request(kNowMs, kNowMs - 698'400'000),
       "该日期已超过七天补卡期限", "todayStartMs"},
      {"make-up day after now", fn::kGetMakeupStudyQueue, study_request(kNowMs, kNowMs + 1),
       "该日期已超过七天补卡期限", "todayStartMs"},
      {"negative due time", fn::kGetReviewQueue, WireBytes().i64(-1).u32(10).absent(),
       "复习截止时间不能为负数", "dueBeforeMs"},
      {"negative summary time", fn::kGetTodayReviewSummary, WireBytes().i64(-1),
       "复习截止时间不能为负数", "dueBeforeMs"},
      {"no recent days", fn::kGetReviewDashboard, study_request(kNowMs, kDayStartMs, 0),
       "最近活跃日期范围必须在 1 到 365 天之间", "recentDays"},
      {"sample 41", fn::kSampleKnownWords, WireBytes().u32(41).u64(1).i32(0),
       "选词数量必须在 1 到 40 之间", "sample"},
  };
  for (const auto& c : cases) expect_invalid(c);
  // The oldest make-up day still allowed is built.
  EXPECT_TRUE(ask<StudyQueueRecord>(fn::kGetMakeupStudyQueue,
                                    study_request(kNowMs, kNowMs - 698'399'999), read_study_queue)
                  .value);
}

WireBytes day_plan(int64_t day_start_ms, const std::string& state_json,
                   const std::vector<std::string>& item_ids, uint32_t completed, uint32_t total,
                   std::optional<uint64_t> expected_revision, int64_t window_ms = 690'000'000) {
  WireBytes bytes;
  bytes.i64(day_start_ms)
      .i64(day_start_ms + window_ms)
      .i64(kNowMs)
      .text(state_json)
      .i32(static_cast<int32_t>(item_ids.size()));
  for (const auto& id : item_ids) bytes.text(id);
  bytes.u32(completed).u32(total).u8(0);
  if (expected_revision)
    bytes.u8(1).u64(*expected_revision);
  else
    bytes.absent();
  return bytes;
}

TEST_F(ReviewCalls, DayPlansAreSavedLoadedAndListed) {
  const auto item = collect_word("harbour", {0});
  const int64_t yesterday = kDayStartMs - kDayMs;
  const auto read_optional_plan = [](WireCursor& c) {
    return read_optional<DayPlanRecord>(c, read_day_plan);
  };
  EXPECT_EQ(call_on(handle_, fn::kGetReviewDayPlan, WireBytes().i64(yesterday).i64(kNowMs)),
            (std::vector<uint8_t>{0, 0}))
      << "no plan is an absent value";

  const auto saved = must<DayPlanRecord>(
      fn::kSaveReviewDayPlan, day_plan(yesterday, R"({"step":1})", {item.id}, 0, 1, std::nullopt),
      read_day_plan);
  EXPECT_EQ(saved.revision, 1u);
  EXPECT_EQ(saved.stateJson, R"({"step":1})");
  EXPECT_EQ(saved.totalCount, 1u);
  const auto same =
      must<DayPlanRecord>(fn::kSaveReviewDayPlan,
                          day_plan(yesterday, R"({"step":1})", {item.id}, 0, 1, 1u), read_day_plan);
  EXPECT_EQ(same.revision, 1u) << "saving the stored content again changes nothing";

  const auto loaded = must<std::optional<DayPlanRecord>>(
      fn::kGetReviewDayPlan, WireBytes().i64(yesterday).i64(kNowMs), read_optional_plan);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->expiresAtMs, yesterday + 690'000'000);

  struct Summary {
    int64_t dayStartMs, expiresAtMs;
    uint32_t completed, total;
    bool complete;
  };
  const auto listed = must<std::vector<Summary>>(
      fn::kListReviewDayPlans, WireBytes().i64(yesterday - kDayMs).i64(kDayStartMs).i64(kNowMs),
      [](WireCursor& c) {
        return read_list<Summary>(c, [](WireCursor& x) {
          return Summary{x.i64(), x.i64(), x.u32(), x.u32(), x.boolean()};
        });
      });
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].dayStartMs, yesterday);

  EXPECT_EQ(must<std::vector<std::string>>(fn::kGetReservedReviewItemIds, WireBytes().i64(kNowMs),
                                           read_texts),
            std::vector<std::string>{item.id});

  const struct {
    const char* name;
    WireBytes plan;
    const char* message;
    const char* field;
  } refusals[] = {
      {"total 0", day_plan(yesterday - kDayMs, "{}", {item.id}, 0, 0, std::nullopt),
       "该日期已超过七天补卡期限，或计划参数无效", "dayPlan"},
      {"done above total", day_plan(yesterday - kDayMs, "{}", {item.id}, 2, 1, std::nullopt),
       "该日期已超过七天补卡期限，或计划参数无效", "dayPlan"},
      {"189-hour window",
       day_plan(yesterday - kDayMs, "{}", {item.id}, 0, 1, std::nullopt, 189 * 3'600'000),
       "该日期已超过七天补卡期限，或计划参数无效", "dayPlan"},
      {"state that is no JSON", day_plan(yesterday - kDayMs, "{", {item.id}, 0, 1, std::nullopt),
       "学习进度必须是有效记录", "stateJson"},
  };
  for (const auto& c : refusals) {
    expect_invalid({c.name, fn::kSaveReviewDayPlan, c.plan, c.message, c.field});
  }
  const auto range =
      refused(fn::kListReviewDayPlans, WireBytes().i64(0).i64(2'764'800'001).i64(kNowMs));
  EXPECT_EQ(range.message, "补卡日历查询范围无效");
  EXPECT_EQ(range.details, R"({"field":"dateRange"})");
}

TEST_F(ReviewCalls, MakeUpAnswersBelongToTheirDay) {
  const auto item = collect_word("meadow", {0});
  const int64_t yesterday = kDayStartMs - kDayMs;
  const auto card = item.cards[0];
  const auto outside =
      refused(fn::kSubmitMakeupReview,
              WireBytes().append(submission(new_request_id(), card, 2, kNowMs)).i64(yesterday));
  EXPECT_EQ(outside.message, "补卡计划已过期、完成或题目不属于该日期");
  EXPECT_EQ(outside.details, R"({"field":"studyDayStartMs"})");

  must<DayPlanRecord>(fn::kSaveReviewDayPlan,
                      day_plan(yesterday, "{}", {item.id}, 0, 1, std::nullopt), read_day_plan);
  const auto outcome = must<OutcomeRecord>(
      fn::kSubmitMakeupReview,
      WireBytes().append(submission(new_request_id(), card, 3, kNowMs)).i64(yesterday),
      read_outcome);
  EXPECT_EQ(outcome.rating, 3);
  EXPECT_EQ(outcome.card.revision, card.revision + 1);
}

TEST_F(ReviewCalls, DashboardSummaryAndSamples) {
  const auto item = collect_word("forest", {0});
  must<OutcomeRecord>(fn::kSubmitReview, submission(new_request_id(), item.cards[0], 0, kNowMs),
                      read_outcome);

  struct Dashboard {
    uint64_t reviews, newItems, reviewedCards, timeMs;
    std::vector<std::string> words;
    uint64_t again, hard, good, easy;
    uint64_t learning;
    size_t activityDays, forecastDays;
  };
  const auto dashboard = must<Dashboard>(fn::kGetReviewDashboard,
                                         study_request(kNowMs, kDayStartMs, 7), [](WireCursor& c) {
                                           Dashboard d{};
                                           d.reviews = c.u64();
                                           d.newItems = c.u64();
                                           d.reviewedCards = c.u64();
                                           d.timeMs = c.u64();
                                           d.words = read_list<std::string>(c, [](WireCursor& x) {
                                             auto word = x.text();
                                             x.optional_text();
                                             x.boolean();
                                             for (int i = 0; i < 4; ++i) x.u64();
                                             x.i32();
                                             return word;
                                           });
                                           d.again = c.u64();
                                           d.hard = c.u64();
                                           d.good = c.u64();
                                           d.easy = c.u64();
                                           d.learning = c.u64();
                                           for (int i = 0; i < 4; ++i) c.u64();
                                           d.activityDays = read_list<int>(c, [](WireCursor& x) {
                                                              x.i64();
                                                              x.u64();
                                                              x.u64();
                                                              return 0;
                                                            }).size();
                                           d.forecastDays = read_list<int>(c, [](WireCursor& x) {
                                                              x.i64();
                                                              x.u64();
                                                              return 0;
                                                            }).size();
                                           return d;
                                         });
  EXPECT_EQ(dashboard.reviews, 1u);
  EXPECT_EQ(dashboard.timeMs, 4000u);
  EXPECT_EQ(dashboard.words, std::vector<std::string>{"forest"});
  EXPECT_EQ(dashboard.again, 1u);
  EXPECT_EQ(dashboard.hard + dashboard.good + dashboard.easy, 0u);
  EXPECT_EQ(dashboard.learning, 1u);
  EXPECT_EQ(dashboard.activityDays, 7u);
  EXPECT_EQ(dashboard.forecastDays, 30u);

  struct Summary {
    uint64_t newCount, learningCount, dueCount;
  };
  const auto summary = must<Summary>(fn::kGetTodayReviewSummary,
                                     WireBytes().i64(kDayStartMs + kDayMs - 1), [](WireCursor& c) {
                                       return Summary{c.u64(), c.u64(), c.u64()};
                                     });
  EXPECT_EQ(summary.newCount + summary.learningCount + summary.dueCount, 1u);

  EXPECT_TRUE(must<std::vector<std::string>>(fn::kSampleKnownWords,
                                             WireBytes().u32(5).u64(42).i32(0), read_texts)
                  .empty())
      << "no known words yet";
}

}  // namespace
}  // namespace korvale::bridge::testing
