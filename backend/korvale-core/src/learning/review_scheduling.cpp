#include "learning/review_scheduling.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace korvale::learning::repository {

namespace {

constexpr std::string_view kDefaultLabel = "FSRS-6.6.1-default-r0.90";
constexpr std::string_view kLabelPrefix = "FSRS-6.6.1-default-r";
constexpr std::string_view kMaxMarker = "-max";
constexpr uint32_t kDefaultMaxIntervalDays = 36'500;
constexpr double kDefaultRetention = 0.9;

// Rounds to the nearest float like a hardware conversion would, but reports the values that
// become infinite (or are NaN) instead of converting them, which C++ leaves undefined.
std::optional<float> narrow(double value) {
  // Half an ulp above FLT_MAX: from here on round-to-nearest gives infinity.
  constexpr double kOverflow = static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;
  if (!std::isfinite(value) || std::fabs(value) >= kOverflow) return std::nullopt;
  return static_cast<float>(value);
}

bool retention_in_range(double retention) {
  return std::isfinite(retention) && retention >= 0.7 && retention <= 0.99;
}

const fsrs::ItemState& pick(const fsrs::NextStates& states, ReviewRating rating) {
  switch (rating) {
    case ReviewRating::Again:
      return states.again;
    case ReviewRating::Hard:
      return states.hard;
    case ReviewRating::Good:
      return states.good;
    case ReviewRating::Easy:
      break;
  }
  return states.easy;
}

// A decimal floating-point number as a label writes it: optional sign, digits with an optional
// point, optional exponent; nothing else before or after.
std::optional<double> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<uint32_t> parse_day_count(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

CoreError err_next_review_time() {
  return CoreError::internal("无法计算下一次复习时间");
}

Result<FsrsModel> build_fsrs_model() {
  auto model = fsrs::Scheduler::create();
  if (!model) return fail(err_next_review_time());
  return *model;
}

Result<ScheduledReview> schedule_review(const FsrsModel& model,
                                        std::optional<CardMemoryState> memory, ReviewRating rating,
                                        uint32_t elapsed_days, int64_t reviewed_at_ms,
                                        double desired_retention, uint32_t max_interval_days) {
  std::optional<fsrs::MemoryState> state;
  if (memory) {
    const auto stability = narrow(memory->stability);
    const auto difficulty = narrow(memory->difficulty);
    if (!stability || !difficulty) return fail(err_next_review_time());
    state = fsrs::MemoryState{*stability, *difficulty};
  }
  if (max_interval_days == 0 || !retention_in_range(desired_retention)) {
    return fail(err_next_review_time());
  }
  const auto next = model.next_states(state, static_cast<float>(desired_retention), elapsed_days);
  if (!next) return fail(err_next_review_time());
  const auto& chosen = pick(*next, rating);

  const double interval_days =
      std::min(static_cast<double>(chosen.interval), static_cast<double>(max_interval_days));
  const auto delay_ms = review_delay_ms(interval_days);
  int64_t due_at_ms = 0;
  if (!delay_ms || __builtin_add_overflow(reviewed_at_ms, *delay_ms, &due_at_ms)) {
    return fail(err_next_review_time());
  }
  return ScheduledReview{static_cast<double>(chosen.memory.stability),
                         static_cast<double>(chosen.memory.difficulty), interval_days, due_at_ms};
}

std::optional<int64_t> review_delay_ms(double interval_days) {
  // std::round rounds halves away from zero; NaN stays NaN through std::max's comparison.
  const double delay = std::max(std::round(interval_days * static_cast<double>(kDayMs)),
                                static_cast<double>(kShortestDelayMs));
  if (!std::isfinite(delay) || delay > 0x1p63) return std::nullopt;
  // Exactly 2^63 is one past the range; it saturates as a checked conversion would.
  if (delay >= 0x1p63) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(delay);
}

std::string fsrs_version_label(double desired_retention, uint32_t max_interval_days) {
  if (max_interval_days == kDefaultMaxIntervalDays &&
      std::fabs(desired_retention - kDefaultRetention) < 0.000001) {
    return std::string(kDefaultLabel);
  }
  char retention[64];
  std::snprintf(retention, sizeof retention, "%.6f", desired_retention);
  std::string label(kLabelPrefix);
  label += retention;
  label += kMaxMarker;
  label += std::to_string(max_interval_days);
  return label;
}

std::optional<FsrsConfiguration> parse_fsrs_version_label(std::string_view label) {
  if (label == kDefaultLabel) return FsrsConfiguration{kDefaultRetention, kDefaultMaxIntervalDays};
  if (label.size() < kLabelPrefix.size() || !label.starts_with(kLabelPrefix)) return std::nullopt;
  const auto rest = label.substr(kLabelPrefix.size());
  const auto marker = rest.find(kMaxMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  const auto retention = parse_decimal(rest.substr(0, marker));
  const auto days = parse_day_count(rest.substr(marker + kMaxMarker.size()));
  if (!retention || !days) return std::nullopt;
  if (!retention_in_range(*retention) || *days < 1 || *days > kDefaultMaxIntervalDays) {
    return std::nullopt;
  }
  return FsrsConfiguration{*retention, *days};
}

uint32_t elapsed_review_days(std::optional<int64_t> last_reviewed_at_ms, int64_t reviewed_at_ms) {
  if (!last_reviewed_at_ms) return 0;
  if (reviewed_at_ms <= *last_reviewed_at_ms) return 0;
  // The difference of two signed values in order always fits an unsigned 64-bit value.
  const uint64_t difference =
      static_cast<uint64_t>(reviewed_at_ms) - static_cast<uint64_t>(*last_reviewed_at_ms);
  const uint64_t days = difference / static_cast<uint64_t>(kDayMs);
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(days > kMax ? kMax : days);
}

std::optional<CardMemoryState> card_memory_state(std::optional<double> stability,
                                                 std::optional<double> difficulty) {
  if (!stability || !difficulty) return std::nullopt;
  return CardMemoryState{*stability, *difficulty};
}

}  // namespace korvale::learning::repository
