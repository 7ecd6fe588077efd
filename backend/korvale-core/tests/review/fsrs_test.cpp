// The expected numbers were computed independently, in double precision, from the published
// FSRS-6 formulas and default parameters; the model computes in 32-bit floats, hence the
// relative tolerance.
#include "learning/fsrs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace korvale::learning::fsrs {
namespace {

constexpr double kRelativeTolerance = 2e-6;

void expect_close(double actual, double expected, const char* what, const std::string& name) {
  EXPECT_NEAR(actual, expected, std::fabs(expected) * kRelativeTolerance + 1e-6)
      << name << ": " << what;
}

struct Expected {
  double stability;
  double difficulty;
  double interval;
};

struct StepCase {
  const char* name;
  std::optional<MemoryState> state;
  uint32_t elapsed_days;
  float retention;
  Expected again, hard, good, easy;
};

class PinnedStates : public ::testing::TestWithParam<StepCase> {};

TEST_P(PinnedStates, MatchTheReferenceValues) {
  const auto& c = GetParam();
  const auto model = Scheduler::create();
  ASSERT_TRUE(model.has_value());
  const auto next = model->next_states(c.state, c.retention, c.elapsed_days);
  ASSERT_TRUE(next.has_value()) << c.name;
  const std::pair<const ItemState*, const Expected*> ratings[] = {{&next->again, &c.again},
                                                                  {&next->hard, &c.hard},
                                                                  {&next->good, &c.good},
                                                                  {&next->easy, &c.easy}};
  const char* labels[] = {"again", "hard", "good", "easy"};
  for (int i = 0; i < 4; ++i) {
    const std::string name = std::string(c.name) + "/" + labels[i];
    expect_close(ratings[i].first->memory.stability, ratings[i].second->stability, "stability",
                 name);
    expect_close(ratings[i].first->memory.difficulty, ratings[i].second->difficulty, "difficulty",
                 name);
    expect_close(ratings[i].first->interval, ratings[i].second->interval, "interval", name);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fsrs, PinnedStates,
    ::testing::Values(
        // First review: the stability is the rating's parameter; easy difficulty clamps to 1.
        StepCase{"new",
                 std::nullopt,
                 0,
                 0.9f,
                 {0.212, 6.4133, 0.212},
                 {1.2931, 5.11217071, 1.2931},
                 {2.3065, 2.11810397, 2.3065},
                 {8.2956, 1.0, 8.2956}},
        // Same day: the short-term update; good never lowers stability (exactly 3 here).
        StepCase{"same_day",
                 MemoryState{3.0f, 5.0f},
                 0,
                 0.9f,
                 {0.990841794, 8.34176237, 0.990841794},
                 {1.70454736, 6.66599537, 1.70454736},
                 {3.0, 4.99022837, 3.0},
                 {5.04450534, 3.31446137, 5.04450534}},
        StepCase{"one_day",
                 MemoryState{3.0f, 5.0f},
                 1,
                 0.9f,
                 {0.634015172, 8.34176237, 0.634015172},
                 {5.02490998, 6.66599537, 5.02490998},
                 {6.36699364, 4.99022837, 6.36699364},
                 {9.30604239, 3.31446137, 9.30604239}},
        StepCase{"many_days",
                 MemoryState{20.0f, 7.0f},
                 100,
                 0.9f,
                 {2.39591516, 8.99914877, 2.39591516},
                 {59.8847145, 7.99368857, 59.8847145},
                 {86.319778, 6.98822837, 86.319778},
                 {144.210312, 5.98276817, 144.210312}},
        // Another retention stretches the intervals by the forgetting curve.
        StepCase{"retention_0_8",
                 MemoryState{10.0f, 4.0f},
                 12,
                 0.8f,
                 {1.44177157, 8.01306917, 4.78085656},
                 {27.5568054, 6.00214877, 91.3772587},
                 {39.1932249, 3.99122837, 129.963158},
                 {64.6759909, 1.98030797, 214.462985}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Fsrs, ForgettingCurveMeetsNinetyPercentAtTheStability) {
  const auto model = Scheduler::create().value();
  for (float stability : {0.5f, 3.0f, 250.0f}) {
    EXPECT_NEAR(model.retrievability(stability, stability), 0.9f, 1e-6f);
    EXPECT_NEAR(model.interval(stability, 0.9f), stability, stability * 1e-6f);
    EXPECT_FLOAT_EQ(model.retrievability(0.0f, stability), 1.0f);
  }
  // Higher retention asks for an earlier review.
  EXPECT_LT(model.interval(10.0f, 0.95f), model.interval(10.0f, 0.9f));
}

TEST(Fsrs, ClampsStabilityAndDifficulty) {
  auto params = std::vector<float>(kDefaultParameters.begin(), kDefaultParameters.end());
  params[0] = 0.00001f;  // below the smallest stability
  params[3] = 90000.0f;  // above the largest
  const auto model = Scheduler::create(params).value();
  const auto next = model.next_states(std::nullopt, 0.9f, 0).value();
  EXPECT_FLOAT_EQ(next.again.memory.stability, kMinStability);
  EXPECT_FLOAT_EQ(next.easy.memory.stability, kMaxStability);

  const auto hard_card =
      Scheduler::create().value().next_states(MemoryState{5.0f, 10.0f}, 0.9f, 3).value();
  EXPECT_LE(hard_card.again.memory.difficulty, kMaxDifficulty);
  const auto easy_card =
      Scheduler::create().value().next_states(MemoryState{5.0f, 1.0f}, 0.9f, 3).value();
  EXPECT_GE(easy_card.easy.memory.difficulty, kMinDifficulty);
}

TEST(Fsrs, RefusesBadParametersAndInputs) {
  EXPECT_EQ(Scheduler::create(std::vector<float>(17, 1.0f)).error(), Failure::InvalidParameters);
  auto params = std::vector<float>(kDefaultParameters.begin(), kDefaultParameters.end());
  params[4] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(Scheduler::create(params).error(), Failure::InvalidParameters);
  params[4] = kDefaultParameters[4];
  params[20] = 0.0f;
  EXPECT_EQ(Scheduler::create(params).error(), Failure::InvalidParameters);

  const auto model = Scheduler::create().value();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float retention : {0.0f, 1.5f, -0.2f, nan}) {
    EXPECT_EQ(model.next_states(std::nullopt, retention, 0).error(), Failure::InvalidRetention);
  }
  const MemoryState bad_states[] = {
      {0.0f, 5.0f}, {-1.0f, 5.0f}, {nan, 5.0f}, {3.0f, std::numeric_limits<float>::infinity()}};
  for (const auto& state : bad_states) {
    EXPECT_EQ(model.next_states(state, 0.9f, 1).error(), Failure::InvalidMemoryState);
  }
}

}  // namespace
}  // namespace korvale::learning::fsrs
