// Make-up day plans: a user who missed a study day may make it up within eight days of its start.
// The application plans the missed day's work (a set of learning items and its progress through
// them) and stores the plan here, one per wordbook and day, so that it survives restarts.
//
// While a plan is open (incomplete and not expired) the words it holds are reserved: the study
// queue of every other day leaves them out, and no other day's plan may reserve them. Completing
// the plan releases them; once its window passes unfinished, the plan stops holding them at once
// and is deleted by the next save that writes any plan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"

namespace korvale::learning::day_plans {

struct SaveReviewDayPlanRequest {
  int64_t dayStartMs = 0;
  int64_t expiresAtMs = 0;
  int64_t nowMs = 0;
  std::string stateJson;  // the application's JSON object, stored verbatim
  std::vector<std::string> learningItemIds;
  uint32_t completedCount = 0;
  uint32_t totalCount = 0;
  bool isComplete = false;
  std::optional<uint64_t> expectedRevision;  // absent for a new plan
};

struct ReviewDayPlan {
  int64_t dayStartMs = 0;
  int64_t expiresAtMs = 0;
  std::string stateJson;
  uint32_t completedCount = 0;
  uint32_t totalCount = 0;
  bool isComplete = false;
  uint64_t revision = 0;
  bool operator==(const ReviewDayPlan&) const = default;
};

struct ReviewDayPlanSummary {
  int64_t dayStartMs = 0;
  int64_t expiresAtMs = 0;
  uint32_t completedCount = 0;
  uint32_t totalCount = 0;
  bool isComplete = false;
  bool operator==(const ReviewDayPlanSummary&) const = default;
};

inline constexpr int64_t kMinWindowMs = 684'000'000;           // 190 hours
inline constexpr int64_t kMaxWindowMs = 698'400'000;           // 194 hours
inline constexpr int64_t kMaxCalendarRangeMs = 2'764'800'000;  // 32 days
inline constexpr size_t kMaxCalendarRows = 33;

// The plan of that exact day start when it is complete or expires after `now_ms`; none otherwise.
// Failures: DATABASE_OPERATION_FAILED "读取补卡进度失败".
Result<std::optional<ReviewDayPlan>> load_day_plan(db::Connection& connection,
                                                   std::string_view wordbook_id,
                                                   int64_t day_start_ms, int64_t now_ms);

// Creates or updates the day's plan of the wordbook in one immediate transaction, reserving the
// words of the named items; saving the stored content again returns it without writing. A plan
// saved complete releases its reservations once every reserved word was answered (other than
// AGAIN) for that day.
Result<ReviewDayPlan> save_review_day_plan(db::Connection& connection, std::string_view wordbook_id,
                                           const SaveReviewDayPlanRequest& request);

// The items (of any state) whose words open plans of the wordbook reserve; no particular order.
Result<std::vector<std::string>> get_reserved_review_item_ids(db::Connection& connection,
                                                              std::string_view wordbook_id,
                                                              int64_t now_ms);

// The visible plans with first <= day start <= last, by day, at most 33; the range may span at
// most 32 days.
Result<std::vector<ReviewDayPlanSummary>> list_review_day_plans(db::Connection& connection,
                                                                std::string_view wordbook_id,
                                                                int64_t first_day_start_ms,
                                                                int64_t last_day_start_ms,
                                                                int64_t now_ms);

// Whether the card's word is reserved by the open plan of that day ("检查补卡题目保留期失败").
Result<bool> is_card_in_open_plan(db::Connection& connection, std::string_view wordbook_id,
                                  int64_t day_start_ms, int64_t reviewed_at_ms,
                                  std::string_view card_id);

// The normalised surface of an unarchived item of the wordbook ("检查补卡题目失败").
Result<std::optional<std::string>> read_plan_item_surface(db::Connection& connection,
                                                          std::string_view item_id,
                                                          std::string_view wordbook_id);

// Whether an open plan of another day reserves the word ("检查补卡保留题目失败").
Result<bool> is_surface_held_by_plan(db::Connection& connection, std::string_view wordbook_id,
                                     std::string_view normalized_surface, int64_t day_start_ms,
                                     int64_t now_ms);

}  // namespace korvale::learning::day_plans
