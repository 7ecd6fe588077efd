#include "learning/fsrs.hpp"

#include <algorithm>
#include <cmath>

namespace korvale::learning::fsrs {

namespace {

constexpr int kAgain = 1;
constexpr int kHard = 2;
constexpr int kGood = 3;
constexpr int kEasy = 4;

float clamp_stability(float stability) {
  return std::clamp(stability, kMinStability, kMaxStability);
}

float clamp_difficulty(float difficulty) {
  return std::clamp(difficulty, kMinDifficulty, kMaxDifficulty);
}

bool finite(const ItemState& state) {
  return std::isfinite(state.memory.stability) && std::isfinite(state.memory.difficulty) &&
         std::isfinite(state.interval);
}

}  // namespace

std::expected<Scheduler, Failure> Scheduler::create(std::span<const float> parameters) {
  if (parameters.empty()) return Scheduler(kDefaultParameters);
  if (parameters.size() != kParameterCount) return std::unexpected(Failure::InvalidParameters);
  Parameters w{};
  for (size_t i = 0; i < kParameterCount; ++i) {
    if (!std::isfinite(parameters[i])) return std::unexpected(Failure::InvalidParameters);
    w[i] = parameters[i];
  }
  // The decay divides in the curve's exponent; a zero or negative one has no forgetting curve.
  if (!(w[20] > 0.0f)) return std::unexpected(Failure::InvalidParameters);
  return Scheduler(w);
}

Scheduler::Scheduler(const Parameters& parameters)
    : w_(parameters), decay_(-parameters[20]), factor_(std::pow(0.9f, 1.0f / decay_) - 1.0f) {}

float Scheduler::retrievability(float elapsed_days, float stability) const {
  return std::pow(1.0f + factor_ * elapsed_days / stability, decay_);
}

float Scheduler::interval(float stability, float desired_retention) const {
  return stability / factor_ * (std::pow(desired_retention, 1.0f / decay_) - 1.0f);
}

float Scheduler::initial_difficulty(int rating) const {
  return w_[4] - std::exp(w_[5] * static_cast<float>(rating - 1)) + 1.0f;
}

// Linear damping shrinks the change as difficulty nears 10; mean reversion pulls towards the
// (unclamped) first-review difficulty of an easy answer.
float Scheduler::next_difficulty(float difficulty, int rating) const {
  const float delta = -w_[6] * static_cast<float>(rating - kGood);
  const float damped = difficulty + delta * (10.0f - difficulty) / 9.0f;
  return w_[7] * initial_difficulty(kEasy) + (1.0f - w_[7]) * damped;
}

float Scheduler::recall_stability(MemoryState current, float retrievability, int rating) const {
  const float hard_penalty = rating == kHard ? w_[15] : 1.0f;
  const float easy_bonus = rating == kEasy ? w_[16] : 1.0f;
  const float s = current.stability;
  return s * (1.0f + std::exp(w_[8]) * (11.0f - current.difficulty) * std::pow(s, -w_[9]) *
                         (std::exp((1.0f - retrievability) * w_[10]) - 1.0f) * hard_penalty *
                         easy_bonus);
}

float Scheduler::forget_stability(MemoryState current, float retrievability) const {
  const float s = current.stability;
  const float long_term = w_[11] * std::pow(current.difficulty, -w_[12]) *
                          (std::pow(s + 1.0f, w_[13]) - 1.0f) *
                          std::exp((1.0f - retrievability) * w_[14]);
  // A lapse never leaves the card stronger than a same-day failure would.
  const float short_term_bound = s / std::exp(w_[17] * w_[18]);
  return std::min(long_term, short_term_bound);
}

float Scheduler::same_day_stability(float stability, int rating) const {
  float increase = std::exp(w_[17] * (static_cast<float>(rating - kGood) + w_[18])) *
                   std::pow(stability, -w_[19]);
  if (rating >= kGood) increase = std::max(increase, 1.0f);
  return stability * increase;
}

MemoryState Scheduler::first_state(int rating) const {
  return {clamp_stability(w_[static_cast<size_t>(rating - 1)]),
          clamp_difficulty(initial_difficulty(rating))};
}

MemoryState Scheduler::next_state(MemoryState current, int rating, float elapsed_days) const {
  float stability;
  if (elapsed_days == 0.0f) {
    stability = same_day_stability(current.stability, rating);
  } else {
    const float r = retrievability(elapsed_days, current.stability);
    stability =
        rating == kAgain ? forget_stability(current, r) : recall_stability(current, r, rating);
  }
  return {clamp_stability(stability),
          clamp_difficulty(next_difficulty(current.difficulty, rating))};
}

std::expected<NextStates, Failure> Scheduler::next_states(std::optional<MemoryState> current,
                                                          float desired_retention,
                                                          uint32_t elapsed_days) const {
  if (!(desired_retention > 0.0f && desired_retention <= 1.0f)) {
    return std::unexpected(Failure::InvalidRetention);
  }
  if (current && !(std::isfinite(current->stability) && std::isfinite(current->difficulty) &&
                   current->stability > 0.0f)) {
    return std::unexpected(Failure::InvalidMemoryState);
  }
  const float t = static_cast<float>(elapsed_days);
  const auto state_for = [&](int rating) {
    const MemoryState memory = current ? next_state(*current, rating, t) : first_state(rating);
    return ItemState{memory, interval(memory.stability, desired_retention)};
  };
  NextStates next{state_for(kAgain), state_for(kHard), state_for(kGood), state_for(kEasy)};
  if (!finite(next.again) || !finite(next.hard) || !finite(next.good) || !finite(next.easy)) {
    return std::unexpected(Failure::NonFiniteResult);
  }
  return next;
}

}  // namespace korvale::learning::fsrs
