// The FSRS-6 memory model: given a card's memory state (stability in days, difficulty 1-10), the
// days since its last review and a desired retention, it predicts the next memory state and the
// interval for each of the four answers. Everything is computed in 32-bit floats, the precision
// the model's published parameters were fitted in.
//
// Formulas (w: the 21 parameters, G: rating 1..4, t: elapsed days, S: stability, D: difficulty):
//   forgetting curve   R(t, S) = (1 + F * t / S) ^ -w20,  F = 0.9 ^ (-1 / w20) - 1
//   interval           I(r, S) = S / F * (r ^ (-1 / w20) - 1)   (fractional days, not rounded)
//   first review       S0 = w[G-1],  D0(G) = w4 - e^(w5 (G-1)) + 1
//   recall (G > 1)     S' = S (1 + e^w8 (11 - D) S^-w9 (e^(w10 (1-R)) - 1) * w15[G=2] * w16[G=4])
//   forget (G = 1)     S' = min(w11 D^-w12 ((S+1)^w13 - 1) e^(w14 (1-R)),  S / e^(w17 w18))
//   same day (t = 0)   S' = S * e^(w17 (G - 3 + w18)) * S^-w19, at least S for G >= 3
//   difficulty         D' = w7 D0(4) + (1 - w7) (D + (-w6 (G - 3)) (10 - D) / 9)
// Stability is clamped to [0.001, 36500] and difficulty to [1, 10].
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace korvale::learning::fsrs {

inline constexpr size_t kParameterCount = 21;
using Parameters = std::array<float, kParameterCount>;

// The published FSRS-6 defaults.
inline constexpr Parameters kDefaultParameters = {
    0.212f,  1.2931f, 2.3065f, 8.2956f, 6.4133f, 0.8334f, 3.0194f,
    0.001f,  1.8722f, 0.1666f, 0.796f,  1.4835f, 0.0614f, 0.2629f,
    1.6483f, 0.6014f, 1.8729f, 0.5425f, 0.0912f, 0.0658f, 0.1542f};

inline constexpr float kMinStability = 0.001f;
inline constexpr float kMaxStability = 36500.0f;
inline constexpr float kMinDifficulty = 1.0f;
inline constexpr float kMaxDifficulty = 10.0f;

struct MemoryState {
  float stability = 0;
  float difficulty = 0;
  bool operator==(const MemoryState&) const = default;
};

struct ItemState {
  MemoryState memory;
  float interval = 0;  // days until recall probability falls to the desired retention
};

struct NextStates {
  ItemState again;
  ItemState hard;
  ItemState good;
  ItemState easy;
};

enum class Failure : uint8_t {
  InvalidParameters,   // wrong count, or a value that is not finite
  InvalidRetention,    // not a finite number in (0, 1]
  InvalidMemoryState,  // stability not positive, or either value not finite
  NonFiniteResult,     // the formulas left the finite range
};

class Scheduler {
 public:
  // An empty list selects kDefaultParameters; otherwise exactly 21 finite values.
  static std::expected<Scheduler, Failure> create(std::span<const float> parameters = {});

  // The states after answering again, hard, good and easy. Without a memory state the card is
  // new and gets its first-review state; with one, `elapsed_days` 0 uses the same-day update.
  std::expected<NextStates, Failure> next_states(std::optional<MemoryState> current,
                                                 float desired_retention,
                                                 uint32_t elapsed_days) const;

  // Probability of recall after `elapsed_days` at `stability`.
  float retrievability(float elapsed_days, float stability) const;
  // Days until the probability of recall at `stability` falls to `desired_retention`.
  float interval(float stability, float desired_retention) const;

  const Parameters& parameters() const { return w_; }

 private:
  explicit Scheduler(const Parameters& parameters);
  MemoryState first_state(int rating) const;
  MemoryState next_state(MemoryState current, int rating, float elapsed_days) const;
  float initial_difficulty(int rating) const;
  float next_difficulty(float difficulty, int rating) const;
  float recall_stability(MemoryState current, float retrievability, int rating) const;
  float forget_stability(MemoryState current, float retrievability) const;
  float same_day_stability(float stability, int rating) const;

  Parameters w_;
  float decay_;   // -w20
  float factor_;  // 0.9 ^ (1 / decay) - 1, so that R(S, S) = 0.9
};

}  // namespace korvale::learning::fsrs
