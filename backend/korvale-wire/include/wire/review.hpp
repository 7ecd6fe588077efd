// The review records of the learning module: study and make-up queues, due-card pages, answers
// and their outcomes, interval previews, make-up day plans, the dashboard, today's summary and the
// review preferences; and the calls that use them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/call.hpp"
#include "wire/codec.hpp"
#include "wire/learning.hpp"

namespace korvale::bridge {

enum class ReviewRatingDto : int32_t { again, hard, good, easy };
enum class ReviewQueueOrderDto : int32_t { dueFirst, mixed, newFirst };

KORVALE_WIRE_ENUMERATION(ReviewRatingDto, easy);
KORVALE_WIRE_ENUMERATION(ReviewQueueOrderDto, newFirst);

// --- queues and answers -----------------------------------------------------------------------

struct StudyQueueRequestDto {
  int64_t asOfMs = 0;
  int64_t todayStartMs = 0;
  uint32_t limit = 0;
  bool operator==(const StudyQueueRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(StudyQueueRequestDto, asOfMs, todayStartMs, limit);

// `isNew` is present in the study queues, absent in the due-card pages.
struct ReviewQueueItemDto {
  ReviewCardDto card;
  LearningItemDto item;
  std::optional<bool> isNew;
  bool operator==(const ReviewQueueItemDto&) const = default;
};
KORVALE_WIRE_RECORD(ReviewQueueItemDto, card, item, isNew);

struct StudyQueueDto {
  std::vector<ReviewQueueItemDto> items;
  uint32_t remainingNew = 0;
  uint32_t remainingReview = 0;
  uint64_t excludedByDailyLimits = 0;
  bool operator==(const StudyQueueDto&) const = default;
};
KORVALE_WIRE_RECORD(StudyQueueDto, items, remainingNew, remainingReview, excludedByDailyLimits);

struct ReviewQueueRequestDto {
  int64_t dueBeforeMs = 0;
  uint32_t limit = 0;
  std::optional<std::string> cursor;
  bool operator==(const ReviewQueueRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(ReviewQueueRequestDto, dueBeforeMs, limit, cursor);

struct ReviewQueueDto {
  std::vector<ReviewQueueItemDto> items;
  std::optional<std::string> nextCursor;
  bool operator==(const ReviewQueueDto&) const = default;
};
KORVALE_WIRE_RECORD(ReviewQueueDto, items, nextCursor);

struct SubmitReviewRequestDto {
  std::string clientRequestId;
  std::string cardId;
  uint64_t baseCardRevision = 0;
  ReviewRatingDto rating = ReviewRatingDto::again;
  int64_t reviewedAtMs = 0;
  uint64_t elapsedMs = 0;
  bool operator==(const SubmitReviewRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(SubmitReviewRequestDto, clientRequestId, cardId, baseCardRevision, rating,
                    reviewedAtMs, elapsedMs);

struct ReviewOutcomeDto {
  std::string eventId;
  ReviewCardDto card;
  ReviewRatingDto rating = ReviewRatingDto::again;
  double intervalDays = 0;
  int64_t nextDueAtMs = 0;
  bool operator==(const ReviewOutcomeDto&) const = default;
};
KORVALE_WIRE_RECORD(ReviewOutcomeDto, eventId, card, rating, intervalDays, nextDueAtMs);

struct ReviewIntervalPreviewDto {
  ReviewRatingDto rating = ReviewRatingDto::again;
  double intervalDays = 0;
  int64_t nextDueAtMs = 0;
  bool operator==(const ReviewIntervalPreviewDto&) const = default;
};
KORVALE_WIRE_RECORD(ReviewIntervalPreviewDto, rating, intervalDays, nextDueAtMs);

// The four previews back to back, again to easy.
struct ReviewIntervalPreviewsDto {
  ReviewIntervalPreviewDto again;
  ReviewIntervalPreviewDto hard;
  ReviewIntervalPreviewDto good;
  ReviewIntervalPreviewDto easy;
  bool operator==(const ReviewIntervalPreviewsDto&) const = default;
};
KORVALE_WIRE_RECORD(ReviewIntervalPreviewsDto, again, hard, good, easy);

// --- day plans --------------------------------------------------------------------------------

struct ReviewDayPlanDto {
  int64_t dayStartMs = 0;
  int64_t expiresAtMs = 0;
  std::string stateJson;
  uint32_t completedCount = 0;
  uint32_t totalCount = 0;
  bool isComplete = false;
  uint64_t revision = 0;
  bool operator==(const ReviewDayPlanDto&) const = default;
};
KORVALE_WIRE_RECORD(ReviewDayPlanDto, dayStartMs, expiresAtMs, stateJson, completedCount,
                    totalCount, isComplete, revision);

struct ReviewDayPlanSummaryDto {
  int64_t dayStartMs = 0;
  int64_t expiresAtMs = 0;
  uint32_t completedCount = 0;
  uint32_t totalCount = 0;
  bool isComplete = false;
  bool operator==(const ReviewDayPlanSummaryDto&) const = default;
};
KORVALE_WIRE_RECORD(ReviewDayPlanSummaryDto, dayStartMs, expiresAtMs, completedCount, totalCount,
                    isComplete);

struct SaveReviewDayPlanRequestDto {
  int64_t dayStartMs = 0;
  int64_t expiresAtMs = 0;
  int64_t nowMs = 0;
  std::string stateJson;
  std::vector<std::string> learningItemIds;
  uint32_t completedCount = 0;
  uint32_t totalCount = 0;
  bool isComplete = false;
  std::optional<uint64_t> expectedRevision;
  bool operator==(const SaveReviewDayPlanRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(SaveReviewDayPlanRequestDto, dayStartMs, expiresAtMs, nowMs, stateJson,
                    learningItemIds, completedCount, totalCount, isComplete, expectedRevision);

// --- dashboard, summary and preferences -------------------------------------------------------

struct ReviewDashboardRequestDto {
  int64_t asOfMs = 0;
  int64_t todayStartMs = 0;
  uint32_t recentDays = 0;
  bool operator==(const ReviewDashboardRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(ReviewDashboardRequestDto, asOfMs, todayStartMs, recentDays);

struct ReviewWordResultDto {
  std::string word;
  std::optional<std::string> meaning;
  bool isNew = false;
  uint64_t again = 0;
  uint64_t hard = 0;
  uint64_t good = 0;
  uint64_t easy = 0;
  ReviewRatingDto rating = ReviewRatingDto::again;
  bool operator==(const ReviewWordResultDto&) const = default;
};
KORVALE_WIRE_RECORD(ReviewWordResultDto, word, meaning, isNew, again, hard, good, easy, rating);

struct ReviewRatingDistributionDto {
  uint64_t again = 0;
  uint64_t hard = 0;
  uint64_t good = 0;
  uint64_t easy = 0;
  bool operator==(const ReviewRatingDistributionDto&) const = default;
};
KORVALE_WIRE_RECORD(ReviewRatingDistributionDto, again, hard, good, easy);

struct ReviewActivityDayDto {
  int64_t dayStartMs = 0;
  uint64_t reviewCount = 0;
  uint64_t reviewTimeMs = 0;
  bool operator==(const ReviewActivityDayDto&) const = default;
};
KORVALE_WIRE_RECORD(ReviewActivityDayDto, dayStartMs, reviewCount, reviewTimeMs);

struct ReviewDueDayDto {
  int64_t dayStartMs = 0;
  uint64_t dueCount = 0;
  bool operator==(const ReviewDueDayDto&) const = default;
};
KORVALE_WIRE_RECORD(ReviewDueDayDto, dayStartMs, dueCount);

struct ReviewDashboardDto {
  uint64_t todayReviewCount = 0;
  uint64_t todayNewItemCount = 0;
  uint64_t todayReviewedCardCount = 0;
  uint64_t todayReviewTimeMs = 0;
  std::vector<ReviewWordResultDto> wordResults;
  ReviewRatingDistributionDto ratingDistribution;
  LearningItemStateCountsDto stateCounts;
  std::vector<ReviewActivityDayDto> activityDays;
  std::vector<ReviewDueDayDto> dueForecast;
  bool operator==(const ReviewDashboardDto&) const = default;
};
KORVALE_WIRE_RECORD(ReviewDashboardDto, todayReviewCount, todayNewItemCount, todayReviewedCardCount,
                    todayReviewTimeMs, wordResults, ratingDistribution, stateCounts, activityDays,
                    dueForecast);

struct TodayReviewSummaryDto {
  uint64_t newCount = 0;
  uint64_t learningCount = 0;
  uint64_t dueCount = 0;
  bool operator==(const TodayReviewSummaryDto&) const = default;
};
KORVALE_WIRE_RECORD(TodayReviewSummaryDto, newCount, learningCount, dueCount);

struct ReviewPreferencesDto {
  uint32_t dailyNewLimit = 0;
  uint32_t dailyReviewLimit = 0;
  double desiredRetention = 0;
  uint32_t maxIntervalDays = 0;
  ReviewQueueOrderDto queueOrder = ReviewQueueOrderDto::dueFirst;
  bool burySiblings = false;
  uint32_t leechThreshold = 0;
  uint64_t revision = 0;
  int64_t updatedAtMs = 0;
  bool operator==(const ReviewPreferencesDto&) const = default;
};
KORVALE_WIRE_RECORD(ReviewPreferencesDto, dailyNewLimit, dailyReviewLimit, desiredRetention,
                    maxIntervalDays, queueOrder, burySiblings, leechThreshold, revision,
                    updatedAtMs);

struct SaveReviewPreferencesRequestDto {
  std::string clientRequestId;
  uint64_t expectedRevision = 0;
  uint32_t dailyNewLimit = 0;
  uint32_t dailyReviewLimit = 0;
  double desiredRetention = 0;
  uint32_t maxIntervalDays = 0;
  ReviewQueueOrderDto queueOrder = ReviewQueueOrderDto::dueFirst;
  bool burySiblings = false;
  uint32_t leechThreshold = 0;
  int64_t updatedAtMs = 0;
  bool operator==(const SaveReviewPreferencesRequestDto&) const = default;
};
KORVALE_WIRE_RECORD(SaveReviewPreferencesRequestDto, clientRequestId, expectedRevision,
                    dailyNewLimit, dailyReviewLimit, desiredRetention, maxIntervalDays, queueOrder,
                    burySiblings, leechThreshold, updatedAtMs);

// --- calls --------------------------------------------------------------------------------------

namespace calls {

using GetMakeupStudyQueue =
    Signature<"get_makeup_study_queue", "learning", kHandle, StudyQueueDto, StudyQueueRequestDto>;
using GetReservedReviewItemIds = Signature<"get_reserved_review_item_ids", "learning", kHandle,
                                           std::vector<std::string>, int64_t>;
using GetReviewDashboard = Signature<"get_review_dashboard", "learning", kHandle,
                                     ReviewDashboardDto, ReviewDashboardRequestDto>;
using GetReviewDayPlan = Signature<"get_review_day_plan", "learning", kHandle,
                                   std::optional<ReviewDayPlanDto>, int64_t, int64_t>;
using GetReviewPreferences =
    Signature<"get_review_preferences", "learning", kHandle, ReviewPreferencesDto>;
using GetReviewQueue =
    Signature<"get_review_queue", "learning", kHandle, ReviewQueueDto, ReviewQueueRequestDto>;
using GetStudyQueue =
    Signature<"get_study_queue", "learning", kHandle, StudyQueueDto, StudyQueueRequestDto>;
using GetTodayReviewSummary =
    Signature<"get_today_review_summary", "learning", kHandle, TodayReviewSummaryDto, int64_t>;
using ListReviewDayPlans =
    Signature<"list_review_day_plans", "learning", kHandle, std::vector<ReviewDayPlanSummaryDto>,
              int64_t, int64_t, int64_t>;
using PreviewReviewIntervals = Signature<"preview_review_intervals", "learning", kHandle,
                                         ReviewIntervalPreviewsDto, std::string, int64_t>;
using SaveReviewDayPlan = Signature<"save_review_day_plan", "learning", kHandle, ReviewDayPlanDto,
                                    SaveReviewDayPlanRequestDto>;
using SaveReviewPreferences = Signature<"save_review_preferences", "learning", kHandle,
                                        ReviewPreferencesDto, SaveReviewPreferencesRequestDto>;
using SubmitMakeupReview = Signature<"submit_makeup_review", "learning", kHandle, ReviewOutcomeDto,
                                     SubmitReviewRequestDto, int64_t>;
using SubmitReview =
    Signature<"submit_review", "learning", kHandle, ReviewOutcomeDto, SubmitReviewRequestDto>;

using ReviewCalls =
    CallList<GetMakeupStudyQueue, GetReservedReviewItemIds, GetReviewDashboard, GetReviewDayPlan,
             GetReviewPreferences, GetReviewQueue, GetStudyQueue, GetTodayReviewSummary,
             ListReviewDayPlans, PreviewReviewIntervals, SaveReviewDayPlan, SaveReviewPreferences,
             SubmitMakeupReview, SubmitReview>;

}  // namespace calls
}  // namespace korvale::bridge
