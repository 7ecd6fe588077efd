// The statistics page's one report over the active wordbook: today's reviews (count, time, rating
// counts, the words with their ratings), today's use of the daily limits, the items per state,
// the activity of recent days and the cards falling due on each of the next 30 days.
//
// Days are the application's local days, given as the start of today; every day is exactly
// 86,400,000 ms and the others are counted back and forward from today. A review belongs to the
// day of its make-up study day when it has one, else to its review time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/views.hpp"
#include "learning/wordbook_listing.hpp"

namespace korvale::learning::repository {

struct ReviewDashboardRequest {
  int64_t asOfMs = 0;
  int64_t todayStartMs = 0;
  uint32_t recentDays = 0;  // 1..365
};

struct ReviewWordResult {
  std::string surface;
  std::optional<std::string> userMeaning;
  bool isNew = false;  // one of today's answers was the first of its card
  uint64_t againCount = 0;
  uint64_t hardCount = 0;
  uint64_t goodCount = 0;
  uint64_t easyCount = 0;
  ReviewRating latestRating = ReviewRating::Good;
  bool operator==(const ReviewWordResult&) const = default;
};

struct ReviewRatingDistribution {
  uint64_t again = 0;
  uint64_t hard = 0;
  uint64_t good = 0;
  uint64_t easy = 0;
  bool operator==(const ReviewRatingDistribution&) const = default;
};

struct ReviewActivityDay {
  int64_t dayStartMs = 0;
  uint64_t reviewCount = 0;
  uint64_t elapsedMs = 0;
  bool operator==(const ReviewActivityDay&) const = default;
};

struct ReviewDueDay {
  int64_t dayStartMs = 0;
  uint64_t dueCount = 0;
  bool operator==(const ReviewDueDay&) const = default;
};

struct ReviewDashboard {
  uint64_t reviewCount = 0;
  uint64_t newItemCount = 0;
  uint64_t reviewCardCount = 0;
  uint64_t elapsedMs = 0;
  std::vector<ReviewWordResult> words;  // at most 50, most recently reviewed first
  ReviewRatingDistribution ratingDistribution;
  LearningItemStateCounts stateCounts;
  std::vector<ReviewActivityDay> activityDays;  // recentDays entries, oldest first
  std::vector<ReviewDueDay> dueForecast;        // 30 entries, today first
};

inline constexpr size_t kDashboardWordLimit = 50;
inline constexpr int kDueForecastDays = 30;

Result<ReviewDashboard> get_review_dashboard(db::Connection& connection,
                                             const ReviewDashboardRequest& request);

}  // namespace korvale::learning::repository
