// The application's records of review: queue requests and pages, the card as the review screens
// see it, answers and their outcomes, interval previews, make-up day plans, preferences and the
// statistics. Plain values; integers are int64_t.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

#include "core/dto/learning_dto.hpp"

namespace korvale::app::core {

struct StudyQueueRequestDto {
  int64_t nowMs = 0;
  // Start of the learning day to study: today's, or the make-up day's.
  int64_t dayStartMs = 0;
  int64_t limit = 100;
};

struct DueReviewRequestDto {
  // Not sent: a due page always holds up to 100 cards.
  int64_t limit = 100;
  std::optional<QString> cursor;
};

// A morpheme study the review session attaches from its catalogue; the facade leaves it absent.
struct MorphemeStudyDto {
  QString word;
  QString decomposition;
  QString explanation;
  QString component;
  QString componentMeaning;
  QString componentKind;
  QStringList componentMeanings;
};

// True when the source id is not blank and either the track is not blank with a cue index of 0
// or more, or both times are present with 0 <= start < end.
bool isValidMediaAnchor(const std::optional<QString>& sourceId,
                        const std::optional<QString>& subtitleTrackId,
                        std::optional<int64_t> cueOrdinal, std::optional<int64_t> startMs,
                        std::optional<int64_t> endMs);

// One card as the review screens see it.
struct ReviewCardDto {
  QString id;
  int64_t revision = 0;
  LearningItemKind itemKind = LearningItemKind::word;
  ReviewKind reviewKind = ReviewKind::meaningRecall;
  ReviewStage stage = ReviewStage::newCard;
  QString prompt;
  QString context;
  QString answer;
  int64_t occurrenceCount = 0;
  // The interval text per rating, again to easy.
  std::array<QString, 4> intervals;
  std::vector<PreparedStudyExampleDto> studyExamples;
  std::vector<ChoiceNeighborDto> choiceNeighbors;
  int64_t importance = 0;
  std::optional<double> stability;
  std::optional<double> difficulty;
  std::optional<int64_t> lastReviewedAtMs;
  QString learningItemId;
  std::optional<QString> sourceId;
  std::optional<QString> subtitleTrackId;
  std::optional<int64_t> cueOrdinal;
  std::optional<int64_t> startMs;
  std::optional<int64_t> endMs;
  std::optional<QString> sourceTitle;
  std::optional<MorphemeStudyDto> morphemeStudy;

  const QString& interval(ReviewRating rating) const {
    return intervals[static_cast<size_t>(rating)];
  }
  bool hasMediaAnchor() const {
    return isValidMediaAnchor(sourceId, subtitleTrackId, cueOrdinal, startMs, endMs);
  }
};

struct ReviewDeckSummaryDto {
  ReviewKind reviewKind = ReviewKind::meaningRecall;
  int64_t count = 0;
  // `count` divided by the page's card count.
  double share = 0;
};

struct DueReviewPageDto {
  std::vector<ReviewCardDto> cards;
  int64_t newCount = 0;
  int64_t learningCount = 0;
  int64_t dueCount = 0;
  // One per review kind in the page, in order of first appearance.
  std::vector<ReviewDeckSummaryDto> deckSummaries;
  // Due pages only.
  std::optional<QString> nextCursor;
  // Study queues only.
  std::optional<int64_t> remainingNew;
  std::optional<int64_t> remainingReview;
  int64_t excludedByDailyLimits = 0;
};

// Asks the listening screen to open a card's media.
struct ListeningOpenRequest {
  QString cardId;
  ReviewKind reviewKind = ReviewKind::meaningRecall;
  QString sentence;
  QString learningItemId;
  std::optional<QString> sourceId;
  std::optional<QString> subtitleTrackId;
  std::optional<int64_t> cueOrdinal;
  std::optional<int64_t> startMs;
  std::optional<int64_t> endMs;
  std::optional<QString> sourceTitle;

  // The card's own fields; the sentence is its context, or its prompt when the context is blank.
  static ListeningOpenRequest fromReviewCard(const ReviewCardDto& card);
  bool hasMediaAnchor() const {
    return isValidMediaAnchor(sourceId, subtitleTrackId, cueOrdinal, startMs, endMs);
  }
};

struct SubmitReviewRequestDto {
  QString clientRequestId;
  QString cardId;
  int64_t expectedRevision = 0;
  ReviewRating rating = ReviewRating::good;
  int64_t reviewedAtMs = 0;
  int64_t elapsedMs = 0;
};

struct ReviewOutcomeDto {
  QString intervalLabel;
  bool cardEnabled = true;
  int64_t nextDueAtMs = 0;
  // Put on the session's copies of the card.
  int64_t cardRevision = 0;
};

struct ReviewIntervalPreviewDto {
  double intervalDays = 0;
  int64_t nextDueAtMs = 0;
};

struct ReviewIntervalPreviewsDto {
  ReviewIntervalPreviewDto again;
  ReviewIntervalPreviewDto hard;
  ReviewIntervalPreviewDto good;
  ReviewIntervalPreviewDto easy;
};

struct ReviewDayPlanDto {
  int64_t dayStartMs = 0;
  int64_t expiresAtMs = 0;
  QString stateJson;
  int64_t completedCount = 0;
  int64_t totalCount = 0;
  bool isComplete = false;
  int64_t revision = 0;
};

struct SaveReviewDayPlanRequestDto {
  int64_t dayStartMs = 0;
  int64_t expiresAtMs = 0;
  int64_t nowMs = 0;
  QString stateJson;
  QStringList learningItemIds;
  int64_t completedCount = 0;
  int64_t totalCount = 0;
  bool isComplete = false;
  // The stored plan's revision; absent when none is stored.
  std::optional<int64_t> expectedRevision;
};

struct ReviewDayPlanSummaryDto {
  int64_t dayStartMs = 0;
  int64_t expiresAtMs = 0;
  bool isComplete = false;
};

struct ReviewPreferencesDto {
  int64_t dailyNewLimit = 0;
  int64_t dailyReviewLimit = 0;
  double desiredRetention = 0;
  int64_t maxIntervalDays = 0;
  ReviewQueueOrder queueOrder = ReviewQueueOrder::dueFirst;
  bool burySiblings = false;
  int64_t leechThreshold = 0;
  int64_t revision = 0;
  int64_t updatedAtMs = 0;
};

struct SaveReviewPreferencesRequestDto {
  QString clientRequestId;
  int64_t expectedRevision = 0;
  int64_t dailyNewLimit = 0;
  int64_t dailyReviewLimit = 0;
  double desiredRetention = 0;
  int64_t maxIntervalDays = 0;
  ReviewQueueOrder queueOrder = ReviewQueueOrder::dueFirst;
  bool burySiblings = false;
  int64_t leechThreshold = 0;
  int64_t updatedAtMs = 0;
};

struct TodayReviewSummaryRequestDto {
  // The end of today's learning day.
  int64_t dueBeforeMs = 0;
};

struct TodayReviewSummaryDto {
  int64_t newCount = 0;
  int64_t learningCount = 0;
  int64_t dueCount = 0;
};

struct ReviewDashboardRequestDto {
  int64_t nowMs = 0;
  int64_t dayStartMs = 0;
  int64_t recentDays = 30;
};

struct ReviewWordResultDto {
  QString word;
  bool isNew = false;
  int64_t againCount = 0;
  int64_t hardCount = 0;
  int64_t goodCount = 0;
  int64_t easyCount = 0;
  ReviewRating lastRating = ReviewRating::good;
};

struct ReviewRatingDistributionDto {
  int64_t againCount = 0;
  int64_t hardCount = 0;
  int64_t goodCount = 0;
  int64_t easyCount = 0;
};

struct ReviewActivityDayDto {
  int64_t dayStartMs = 0;
  int64_t count = 0;
  int64_t elapsedMs = 0;
};

struct ReviewDueDayDto {
  int64_t dayStartMs = 0;
  int64_t dueCount = 0;
};

struct ReviewDashboardDto {
  int64_t todayAnswerCount = 0;
  int64_t todayNewCount = 0;
  int64_t todayReviewCount = 0;
  int64_t todayElapsedMs = 0;
  std::vector<ReviewWordResultDto> todayWords;
  ReviewRatingDistributionDto ratingDistribution;
  LearningItemStateCountsDto stateCounts;
  std::vector<ReviewActivityDayDto> activityDays;
  std::vector<ReviewDueDayDto> dueForecast;
};

}  // namespace korvale::app::core
