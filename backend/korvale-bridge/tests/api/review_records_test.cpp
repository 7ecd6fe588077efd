#include "records/review_records.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "codec_checks.hpp"
#include "wire_bytes.hpp"

namespace korvale::bridge {
namespace {

using namespace learning::repository;
using learning::day_plans::ReviewDayPlan;
using learning::day_plans::SaveReviewDayPlanRequest;
using testing::decode_fault;
using testing::decoded;
using testing::encoded;
using testing::WireBytes;

TEST(ReviewRecords, SubmissionsCarryTheRatingBeforeTheTimes) {
  const auto request = decoded<SubmitReviewRequest>(
      WireBytes().text("r").text("c").u64(3).i32(2).i64(1000).u64(1500));
  EXPECT_EQ(request.clientRequestId, "r");
  EXPECT_EQ(request.cardId, "c");
  EXPECT_EQ(request.baseCardRevision, 3u);
  EXPECT_EQ(request.rating, learning::ReviewRating::Good);
  EXPECT_EQ(request.reviewedAtMs, 1000);
  EXPECT_EQ(request.elapsedMs, 1500u);
  EXPECT_EQ(decode_fault<SubmitReviewRequest>(
                WireBytes().text("r").text("c").u64(3).i32(4).i64(1000).u64(1500)),
            "internal error: entered unreachable code: Invalid variant for ReviewRatingDto: 4");
}

TEST(ReviewRecords, QueueItemsAreCardItemAndOptionalNewFlag) {
  learning::LearningItemView item;
  item.id = "i";
  learning::ReviewCardView card;
  card.id = "c";
  const ReviewQueueItem study_item{card, item, true};
  const ReviewQueueItem due_item{card, item, std::nullopt};
  auto expected = encoded(card);
  const auto item_bytes = encoded(item);
  expected.insert(expected.end(), item_bytes.begin(), item_bytes.end());
  auto study_expected = expected;
  study_expected.insert(study_expected.end(), {1, 1});
  expected.push_back(0);
  EXPECT_EQ(encoded(study_item), study_expected);
  EXPECT_EQ(encoded(due_item), expected);

  const StudyQueue queue{{}, 5, 6, 7};
  EXPECT_EQ(encoded(queue), WireBytes().i32(0).u32(5).u32(6).u64(7).bytes());
  EXPECT_EQ(encoded(ReviewQueue{{}, "next"}), WireBytes().i32(0).some_text("next").bytes());

  const auto study = decoded<StudyQueueRequest>(WireBytes().i64(5).i64(2).u32(100));
  EXPECT_EQ(study.asOfMs, 5);
  EXPECT_EQ(study.todayStartMs, 2);
  EXPECT_EQ(study.pageSize, 100u);
  const auto due = decoded<ReviewQueueRequest>(WireBytes().i64(-1).u32(0).some_text("x"));
  EXPECT_EQ(due.dueBeforeMs, -1);
  EXPECT_EQ(due.cursor, "x");
}

TEST(ReviewRecords, IntervalPreviewsAreFourRecordsBackToBack) {
  using learning::ReviewRating;
  const ReviewIntervalPreviews previews{{ReviewRating::Again, 0.01, 1},
                                        {ReviewRating::Hard, 0.5, 2},
                                        {ReviewRating::Good, 2.0, 3},
                                        {ReviewRating::Easy, 7.25, 4}};
  EXPECT_EQ(encoded(previews), WireBytes()
                                   .i32(0)
                                   .f64(0.01)
                                   .i64(1)
                                   .i32(1)
                                   .f64(0.5)
                                   .i64(2)
                                   .i32(2)
                                   .f64(2.0)
                                   .i64(3)
                                   .i32(3)
                                   .f64(7.25)
                                   .i64(4)
                                   .bytes());
}

TEST(ReviewRecords, DayPlansFollowTheirTables) {
  const auto request = decoded<SaveReviewDayPlanRequest>(
      WireBytes().i64(1).i64(2).i64(3).text("{}").i32(1).text("i1").u32(4).u32(5).u8(2).u8(1).u64(
          9));
  EXPECT_EQ(request.stateJson, "{}");
  EXPECT_EQ(request.learningItemIds, (std::vector<std::string>{"i1"}));
  EXPECT_EQ(request.completedCount, 4u);
  EXPECT_EQ(request.totalCount, 5u);
  EXPECT_TRUE(request.isComplete);
  EXPECT_EQ(request.expectedRevision, 9u);

  const ReviewDayPlan plan{1, 2, "{\"a\":1}", 3, 4, false, 1};
  const auto plan_bytes = WireBytes().i64(1).i64(2).text("{\"a\":1}").u32(3).u32(4).u8(0).u64(1);
  EXPECT_EQ(encoded(plan), plan_bytes.bytes());
  EXPECT_EQ(encoded(std::optional<ReviewDayPlan>(plan)),
            WireBytes().u8(1).append(plan_bytes).bytes());
  EXPECT_EQ(encoded(std::optional<ReviewDayPlan>()), std::vector<uint8_t>{0});
  EXPECT_EQ(encoded(std::vector<learning::day_plans::ReviewDayPlanSummary>{{1, 2, 3, 4, true}}),
            WireBytes().i32(1).i64(1).i64(2).u32(3).u32(4).u8(1).bytes());
}

TEST(ReviewRecords, DashboardListsItsFiguresInWireOrder) {
  ReviewDashboard dashboard;
  dashboard.reviewCount = 1;
  dashboard.newItemCount = 2;
  dashboard.reviewCardCount = 3;
  dashboard.elapsedMs = 4;
  dashboard.words = {{"run", std::nullopt, true, 5, 6, 7, 8, learning::ReviewRating::Hard}};
  dashboard.ratingDistribution = {9, 10, 11, 12};
  dashboard.stateCounts = {13, 14, 15, 16, 17};
  dashboard.activityDays = {{100, 18, 19}};
  dashboard.dueForecast = {{200, 20}};
  EXPECT_EQ(encoded(dashboard), WireBytes()
                                    .u64(1)
                                    .u64(2)
                                    .u64(3)
                                    .u64(4)
                                    .i32(1)
                                    .text("run")
                                    .absent()
                                    .u8(1)
                                    .u64(5)
                                    .u64(6)
                                    .u64(7)
                                    .u64(8)
                                    .i32(1)
                                    .u64(9)
                                    .u64(10)
                                    .u64(11)
                                    .u64(12)
                                    .u64(13)
                                    .u64(14)
                                    .u64(15)
                                    .u64(16)
                                    .u64(17)
                                    .i32(1)
                                    .i64(100)
                                    .u64(18)
                                    .u64(19)
                                    .i32(1)
                                    .i64(200)
                                    .u64(20)
                                    .bytes());
  EXPECT_EQ(encoded(TodayReviewSummary{1, 2, 3}), WireBytes().u64(1).u64(2).u64(3).bytes());
  const auto request = decoded<ReviewDashboardRequest>(WireBytes().i64(10).i64(5).u32(365));
  EXPECT_EQ(request.recentDays, 365u);
}

TEST(ReviewRecords, PreferenceRequestsAndPages) {
  const auto save = decoded<SaveReviewPreferencesRequest>(
      WireBytes().text("r").u64(1).u32(20).u32(200).f64(0.9).u32(36500).i32(2).u8(0).u32(8).i64(5));
  EXPECT_EQ(save.expectedRevision, 1u);
  EXPECT_EQ(save.desiredRetention, 0.9);
  EXPECT_EQ(save.queueOrder, learning::ReviewQueueOrder::NewFirst);
  EXPECT_FALSE(save.burySiblings);
  EXPECT_EQ(save.leechThreshold, 8u);
  EXPECT_EQ(
      decode_fault<SaveReviewPreferencesRequest>(
          WireBytes().text("r").u64(1).u32(20).u32(200).f64(0.9).u32(36500).i32(3).u8(0).u32(8).i64(
              5)),
      "internal error: entered unreachable code: Invalid variant for ReviewQueueOrderDto: 3");

  const auto query =
      decoded<UserPreferenceQuery>(WireBytes().absent().some_text("x").u32(100).absent());
  EXPECT_FALSE(query.keyPrefix);
  EXPECT_EQ(query.valueJsonContains, "x");
  EXPECT_EQ(query.pageSize, 100u);
  const auto user = decoded<SaveUserPreferenceRequest>(
      WireBytes().text("r").text("korvale.x.v1").some_text("1").i64(7));
  EXPECT_EQ(user.key, "korvale.x.v1");
  EXPECT_EQ(user.valueJson, "1");

  UserPreferencePage page;
  page.items = {{"korvale.a.v1", "true", 2, 3}};
  page.totalCount = 1;
  EXPECT_EQ(encoded(page), WireBytes()
                               .i32(1)
                               .text("korvale.a.v1")
                               .some_text("true")
                               .u64(2)
                               .i64(3)
                               .absent()
                               .u64(1)
                               .bytes());
}

}  // namespace
}  // namespace korvale::bridge
