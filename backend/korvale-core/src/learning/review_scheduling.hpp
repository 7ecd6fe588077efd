// One scheduling step for one answer: the card's memory state, the rating, the days since its last
// review and the user's retention and interval limit go in; the new memory state, the interval and
// the next due time come out. The same step serves the review submission, the interval preview
// and the replay of answers received from other devices, so all three agree to the millisecond.
//
// The version label names the configuration an answer was scheduled with; it is stored with every
// review event so that another device can replay the answer with the same configuration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/core_error.hpp"
#include "learning/fsrs.hpp"
#include "learning/views.hpp"

namespace korvale::learning::repository {

// Built once per opened learning database and read-only afterwards.
using FsrsModel = fsrs::Scheduler;

// A card's memory state as the database stores it (both columns non-null).
struct CardMemoryState {
  double stability = 0;
  double difficulty = 0;
};

struct ScheduledReview {
  double stability = 0;
  double difficulty = 0;
  double interval_days = 0;  // capped at the maximum interval
  int64_t due_at_ms = 0;
  bool operator==(const ScheduledReview&) const = default;
};

// A scheduler configuration recovered from a version label.
struct FsrsConfiguration {
  double desired_retention = 0;
  uint32_t max_interval_days = 0;
  bool operator==(const FsrsConfiguration&) const = default;
};

inline constexpr int64_t kDayMs = 86'400'000;
inline constexpr int64_t kShortestDelayMs = 60'000;

// The one failure of scheduling: INTERNAL "无法计算下一次复习时间".
CoreError err_next_review_time();

// A model with the default FSRS-6 parameters.
Result<FsrsModel> build_fsrs_model();

// Fails with err_next_review_time() when the stored state does not fit 32-bit floats, the
// retention lies outside [0.7, 0.99], the maximum interval is 0, or the due time leaves the signed
// 64-bit range. The delay is the interval in ms rounded half away from zero, at least one minute.
Result<ScheduledReview> schedule_review(const FsrsModel& model,
                                        std::optional<CardMemoryState> memory, ReviewRating rating,
                                        uint32_t elapsed_days, int64_t reviewed_at_ms,
                                        double desired_retention, uint32_t max_interval_days);

// The delay of an interval: days x 86,400,000 rounded half away from zero, at least one minute;
// none when it does not fit a signed 64-bit value.
std::optional<int64_t> review_delay_ms(double interval_days);

// "FSRS-6.6.1-default-r0.90" for the defaults (0.9, 36500), otherwise
// "FSRS-6.6.1-default-r<retention with six decimals>-max<days>".
std::string fsrs_version_label(double desired_retention, uint32_t max_interval_days);

// The configuration a label names; none for any other text (including the card version "6.6.1")
// and for a retention outside [0.7, 0.99] or a day count outside [1, 36500].
std::optional<FsrsConfiguration> parse_fsrs_version_label(std::string_view label);

// Whole days from the last review to `reviewed_at_ms`, rounded toward zero and saturated at the
// largest unsigned 32-bit value; 0 without a last review (and for a time before it).
uint32_t elapsed_review_days(std::optional<int64_t> last_reviewed_at_ms, int64_t reviewed_at_ms);

// The memory state of a card: present only when both columns are.
std::optional<CardMemoryState> card_memory_state(std::optional<double> stability,
                                                 std::optional<double> difficulty);

}  // namespace korvale::learning::repository
