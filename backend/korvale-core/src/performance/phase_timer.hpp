// Times a long store operation phase by phase and writes one Info line with the target
// "KorvaleWorkspace" when the run took 100 ms or more, and always for the two operations that are
// watched closely ("GetStudyQueue", "ApplySyncDomainEvents.apply"). The line is written when the
// timer is destroyed, so every way out of the operation (success, error, unwinding) reports the
// phases recorded so far:
//   "phases GetStudyQueue total=12ms daily_usage=310us candidates=9120us ..."
// Marking never allocates; names must be string literals. Marks beyond the capacity N are
// dropped, and the time up to them belongs to no phase.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvale::performance {

inline constexpr std::string_view kPhaseLogTarget = "KorvaleWorkspace";
inline constexpr int64_t kSlowOperationMs = 100;

struct Phase {
  std::string_view name;
  uint64_t micros = 0;
};

// The log line of a finished run, or empty when the run is neither slow nor always logged.
std::string phase_line(std::string_view operation, int64_t total_ms, const Phase* phases,
                       size_t count);
void log_phase_line(const std::string& line);

template <size_t N>
class PhaseTimer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PhaseTimer(std::string_view operation)
      : started_(Clock::now()), last_mark_(started_), operation_(operation) {}
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;
  ~PhaseTimer() { finish(); }

  void mark(std::string_view phase) {
    const auto now = Clock::now();
    if (count_ < N) {
      const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - last_mark_);
      phases_[count_++] = Phase{phase, static_cast<uint64_t>(micros.count())};
    }
    last_mark_ = now;
  }

  size_t phase_count() const { return count_; }
  const Phase& phase(size_t index) const { return phases_[index]; }

 private:
  void finish() {
    const auto total =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
    const auto line = phase_line(operation_, total.count(), phases_.data(), count_);
    if (!line.empty()) log_phase_line(line);
  }

  Clock::time_point started_;
  Clock::time_point last_mark_;
  std::string_view operation_;
  std::array<Phase, N> phases_{};
  size_t count_ = 0;
};

}  // namespace korvale::performance
