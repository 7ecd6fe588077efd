// Two read-only views around a review session: what waits in the active wordbook up to a time
// (new items, cards in learning, cards due), and, for one card and one moment, the interval and
// next due time each of the four ratings would give with the saved preferences.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/review_scheduling.hpp"
#include "learning/views.hpp"

namespace korvale::learning::repository {

struct TodayReviewSummary {
  uint64_t newItemCount = 0;   // items never introduced, counted once however many cards
  uint64_t learningCount = 0;  // reviewed cards still short-term (not introduced, or stability < 1)
  uint64_t dueCount = 0;       // cards of introduced items due for a long-term review
  bool operator==(const TodayReviewSummary&) const = default;
};

struct ReviewIntervalPreview {
  ReviewRating rating = ReviewRating::Good;
  double intervalDays = 0;
  int64_t nextDueAtMs = 0;
  bool operator==(const ReviewIntervalPreview&) const = default;
};

struct ReviewIntervalPreviews {
  ReviewIntervalPreview again;
  ReviewIntervalPreview hard;
  ReviewIntervalPreview good;
  ReviewIntervalPreview easy;
};

// Counts over the enabled cards of LEARNING and KNOWN items due at or before `due_before_ms`,
// leaving out the words an open make-up plan of an earlier day holds.
Result<TodayReviewSummary> get_today_review_summary(db::Connection& connection,
                                                    int64_t due_before_ms);

// What one rating would do to a card at one moment; the new memory state is not returned.
struct IntervalPreviewInputs {
  const FsrsModel* model = nullptr;
  std::optional<CardMemoryState> memory;
  uint32_t elapsed_days = 0;
  int64_t reviewed_at_ms = 0;
  double desired_retention = 0;
  uint32_t max_interval_days = 0;
};
Result<ReviewIntervalPreview> preview_interval(const IntervalPreviewInputs& inputs,
                                               ReviewRating rating);

// The four previews of a card of the active wordbook. Nothing is written; the card's enabled flag,
// due time, item state and revision do not matter.
Result<ReviewIntervalPreviews> preview_review_intervals(db::Connection& connection,
                                                        const FsrsModel& model,
                                                        std::string_view card_id,
                                                        int64_t reviewed_at_ms);

}  // namespace korvale::learning::repository
