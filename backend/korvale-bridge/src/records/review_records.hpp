// The wire form of the review requests and results (study, make-up and due-card queues,
// submissions, interval previews, day plans, the dashboard, today's summary) and of the user
// preference requests and pages, encoded from and decoded into review scheduling's own records,
// field by field in wire order.
#pragma once

#include "learning/day_plans.hpp"
#include "learning/review_dashboard.hpp"
#include "learning/review_preferences.hpp"
#include "learning/review_queue.hpp"
#include "learning/review_submission.hpp"
#include "learning/review_summary.hpp"
#include "learning/study_queue.hpp"
#include "learning/user_preferences.hpp"
#include "records/learning_item_records.hpp"
#include "records/learning_records.hpp"

namespace korvale::bridge::wire {

namespace review = learning::repository;

// StudyQueueRequestDto, also ReviewDashboardRequestDto's layout: `limit` is the store's page size.
template <>
struct Record<review::StudyQueueRequest> {
  using T = review::StudyQueueRequest;
  static constexpr auto fields = std::tuple{&T::asOfMs, &T::todayStartMs, &T::pageSize};
};

// ReviewQueueItemDto: `isNew` is present in the study queues, absent in the due-card pages.
template <>
struct Record<review::ReviewQueueItem> {
  using T = review::ReviewQueueItem;
  static constexpr auto fields = std::tuple{&T::card, &T::item, &T::isNew};
};

// StudyQueueDto: the last count is the candidates the daily limits kept out.
template <>
struct Record<review::StudyQueue> {
  using T = review::StudyQueue;
  static constexpr auto fields =
      std::tuple{&T::items, &T::remainingNew, &T::remainingReview, &T::overLimitCount};
};

template <>
struct Record<review::ReviewQueueRequest> {
  using T = review::ReviewQueueRequest;
  static constexpr auto fields = std::tuple{&T::dueBeforeMs, &T::pageSize, &T::cursor};
};

template <>
struct Record<review::ReviewQueue> {
  using T = review::ReviewQueue;
  static constexpr auto fields = std::tuple{&T::items, &T::nextCursor};
};

// SubmitReviewRequestDto: the rating comes before the two times on the wire.
template <>
struct Record<review::SubmitReviewRequest> {
  using T = review::SubmitReviewRequest;
  static constexpr auto fields =
      std::tuple{&T::clientRequestId, &T::cardId,       &T::baseCardRevision,
                 &T::rating,          &T::reviewedAtMs, &T::elapsedMs};
};

template <>
struct Record<review::ReviewIntervalPreview> {
  using T = review::ReviewIntervalPreview;
  static constexpr auto fields = std::tuple{&T::rating, &T::intervalDays, &T::nextDueAtMs};
};

// ReviewIntervalPreviewsDto: the four previews back to back, again to easy.
template <>
struct Record<review::ReviewIntervalPreviews> {
  using T = review::ReviewIntervalPreviews;
  static constexpr auto fields = std::tuple{&T::again, &T::hard, &T::good, &T::easy};
};

template <>
struct Record<learning::day_plans::SaveReviewDayPlanRequest> {
  using T = learning::day_plans::SaveReviewDayPlanRequest;
  static constexpr auto fields = std::tuple{
      &T::dayStartMs,     &T::expiresAtMs, &T::nowMs,      &T::stateJson,       &T::learningItemIds,
      &T::completedCount, &T::totalCount,  &T::isComplete, &T::expectedRevision};
};

template <>
struct Record<learning::day_plans::ReviewDayPlan> {
  using T = learning::day_plans::ReviewDayPlan;
  static constexpr auto fields =
      std::tuple{&T::dayStartMs, &T::expiresAtMs, &T::stateJson, &T::completedCount,
                 &T::totalCount, &T::isComplete,  &T::revision};
};

template <>
struct Record<learning::day_plans::ReviewDayPlanSummary> {
  using T = learning::day_plans::ReviewDayPlanSummary;
  static constexpr auto fields = std::tuple{&T::dayStartMs, &T::expiresAtMs, &T::completedCount,
                                            &T::totalCount, &T::isComplete};
};

template <>
struct Record<review::ReviewDashboardRequest> {
  using T = review::ReviewDashboardRequest;
  static constexpr auto fields = std::tuple{&T::asOfMs, &T::todayStartMs, &T::recentDays};
};

// ReviewWordResultDto: word, meaning, isNew, the four counts, the latest rating.
template <>
struct Record<review::ReviewWordResult> {
  using T = review::ReviewWordResult;
  static constexpr auto fields =
      std::tuple{&T::surface,   &T::userMeaning, &T::isNew,     &T::againCount,
                 &T::hardCount, &T::goodCount,   &T::easyCount, &T::latestRating};
};

template <>
struct Record<review::ReviewRatingDistribution> {
  using T = review::ReviewRatingDistribution;
  static constexpr auto fields = std::tuple{&T::again, &T::hard, &T::good, &T::easy};
};

template <>
struct Record<review::ReviewActivityDay> {
  using T = review::ReviewActivityDay;
  static constexpr auto fields = std::tuple{&T::dayStartMs, &T::reviewCount, &T::elapsedMs};
};

template <>
struct Record<review::ReviewDueDay> {
  using T = review::ReviewDueDay;
  static constexpr auto fields = std::tuple{&T::dayStartMs, &T::dueCount};
};

// ReviewDashboardDto: today's review count, new items, reviewed cards and review time, then the
// words, the rating distribution, the state counts, the activity days and the due forecast.
template <>
struct Record<review::ReviewDashboard> {
  using T = review::ReviewDashboard;
  static constexpr auto fields = std::tuple{
      &T::reviewCount,        &T::newItemCount, &T::reviewCardCount, &T::elapsedMs,  &T::words,
      &T::ratingDistribution, &T::stateCounts,  &T::activityDays,    &T::dueForecast};
};

template <>
struct Record<review::TodayReviewSummary> {
  using T = review::TodayReviewSummary;
  static constexpr auto fields = std::tuple{&T::newItemCount, &T::learningCount, &T::dueCount};
};

template <>
struct Record<review::SaveReviewPreferencesRequest> {
  using T = review::SaveReviewPreferencesRequest;
  static constexpr auto fields = std::tuple{
      &T::clientRequestId,  &T::expectedRevision, &T::dailyNewLimit, &T::dailyReviewLimit,
      &T::desiredRetention, &T::maxIntervalDays,  &T::queueOrder,    &T::burySiblings,
      &T::leechThreshold,   &T::updatedAtMs};
};

template <>
struct Record<review::SaveUserPreferenceRequest> {
  using T = review::SaveUserPreferenceRequest;
  static constexpr auto fields =
      std::tuple{&T::clientRequestId, &T::key, &T::valueJson, &T::updatedAtMs};
};

// UserPreferenceQueryDto: the page size stands between the second optional text and the cursor.
template <>
struct Record<review::UserPreferenceQuery> {
  using T = review::UserPreferenceQuery;
  static constexpr auto fields =
      std::tuple{&T::keyPrefix, &T::valueJsonContains, &T::pageSize, &T::cursor};
};

template <>
struct Record<review::UserPreferencePage> {
  using T = review::UserPreferencePage;
  static constexpr auto fields = std::tuple{&T::items, &T::nextCursor, &T::totalCount};
};

// Each store record travels exactly as the call interface declares its record.
static_assert(same_wire_shape<review::StudyQueueRequest, StudyQueueRequestDto>);
static_assert(same_wire_shape<review::ReviewQueueItem, ReviewQueueItemDto>);
static_assert(same_wire_shape<review::StudyQueue, StudyQueueDto>);
static_assert(same_wire_shape<review::ReviewQueueRequest, ReviewQueueRequestDto>);
static_assert(same_wire_shape<review::ReviewQueue, ReviewQueueDto>);
static_assert(same_wire_shape<review::SubmitReviewRequest, SubmitReviewRequestDto>);
static_assert(same_wire_shape<review::ReviewIntervalPreview, ReviewIntervalPreviewDto>);
static_assert(same_wire_shape<review::ReviewIntervalPreviews, ReviewIntervalPreviewsDto>);
static_assert(
    same_wire_shape<learning::day_plans::SaveReviewDayPlanRequest, SaveReviewDayPlanRequestDto>);
static_assert(same_wire_shape<learning::day_plans::ReviewDayPlan, ReviewDayPlanDto>);
static_assert(same_wire_shape<learning::day_plans::ReviewDayPlanSummary, ReviewDayPlanSummaryDto>);
static_assert(same_wire_shape<review::ReviewDashboardRequest, ReviewDashboardRequestDto>);
static_assert(same_wire_shape<review::ReviewWordResult, ReviewWordResultDto>);
static_assert(same_wire_shape<review::ReviewRatingDistribution, ReviewRatingDistributionDto>);
static_assert(same_wire_shape<review::ReviewActivityDay, ReviewActivityDayDto>);
static_assert(same_wire_shape<review::ReviewDueDay, ReviewDueDayDto>);
static_assert(same_wire_shape<review::ReviewDashboard, ReviewDashboardDto>);
static_assert(same_wire_shape<review::TodayReviewSummary, TodayReviewSummaryDto>);
static_assert(
    same_wire_shape<review::SaveReviewPreferencesRequest, SaveReviewPreferencesRequestDto>);
static_assert(same_wire_shape<review::SaveUserPreferenceRequest, SaveUserPreferenceRequestDto>);
static_assert(same_wire_shape<review::UserPreferenceQuery, UserPreferenceQueryDto>);
static_assert(same_wire_shape<review::UserPreferencePage, UserPreferencePageDto>);

}  // namespace korvale::bridge::wire
