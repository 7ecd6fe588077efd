#include "learning/review_scheduling.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace korvale::learning::repository {
namespace {

constexpr int64_t kNow = 1'700'000'000'000;

void expect_next_review_time_error(const Result<ScheduledReview>& result, const char* name) {
  ASSERT_FALSE(result.has_value()) << name;
  EXPECT_EQ(result.error().kind, ErrorKind::Internal) << name;
  EXPECT_EQ(result.error().message, "无法计算下一次复习时间") << name;
  EXPECT_TRUE(result.error().details.empty()) << name;
  EXPECT_FALSE(result.error().retryable) << name;
}

FsrsModel model_with(size_t index, float value) {
  std::vector<float> params(fsrs::kDefaultParameters.begin(), fsrs::kDefaultParameters.end());
  params[index] = value;
  return fsrs::Scheduler::create(params).value();
}

TEST(ScheduleReview, NewCardTakesTheChosenFirstState) {
  const auto model = build_fsrs_model().value();
  const auto good = schedule_review(model, std::nullopt, ReviewRating::Good, 0, kNow, 0.9, 36500);
  ASSERT_TRUE(good.has_value());
  EXPECT_NEAR(good->stability, 2.3065, 1e-6);
  EXPECT_NEAR(good->difficulty, 2.11810397, 1e-5);
  EXPECT_NEAR(good->interval_days, 2.3065, 1e-6);
  // The due time is the interval widened from 32 bits, in ms, rounded.
  EXPECT_EQ(good->due_at_ms, kNow + *review_delay_ms(good->interval_days));
  EXPECT_EQ(good->stability, static_cast<double>(2.3065f));
}

TEST(ScheduleReview, EachRatingPicksItsOwnState) {
  const auto model = build_fsrs_model().value();
  const auto memory = CardMemoryState{20.0, 7.0};
  const std::pair<ReviewRating, double> expected[] = {{ReviewRating::Again, 2.39591516},
                                                      {ReviewRating::Hard, 59.8847145},
                                                      {ReviewRating::Good, 86.319778},
                                                      {ReviewRating::Easy, 144.210312}};
  for (const auto& [rating, stability] : expected) {
    const auto result = schedule_review(model, memory, rating, 100, kNow, 0.9, 36500).value();
    EXPECT_NEAR(result.stability, stability, stability * 2e-6) << to_text(rating);
    EXPECT_NEAR(result.interval_days, stability, stability * 2e-6) << to_text(rating);
  }
}

TEST(ScheduleReview, ShortIntervalsWaitOneMinuteAndLongOnesAreCapped) {
  // Stability 0.001 at retention 0.99 asks for about six seconds.
  const auto tiny = schedule_review(model_with(0, 0.001f), std::nullopt, ReviewRating::Again, 0,
                                    kNow, 0.99, 36500);
  ASSERT_TRUE(tiny.has_value());
  EXPECT_LT(tiny->interval_days, 0.0001);
  EXPECT_EQ(tiny->due_at_ms, kNow + 60'000);

  // Stability 36500 at retention 0.7 asks for about 339,000 days.
  const auto huge = schedule_review(model_with(3, 36500.0f), std::nullopt, ReviewRating::Easy, 0,
                                    kNow, 0.7, 36500);
  ASSERT_TRUE(huge.has_value());
  EXPECT_EQ(huge->interval_days, 36500.0);
  EXPECT_EQ(huge->due_at_ms, kNow + 3'153'600'000'000);

  const auto capped =
      schedule_review(model_with(3, 36500.0f), std::nullopt, ReviewRating::Easy, 0, kNow, 0.7, 7);
  EXPECT_EQ(capped->interval_days, 7.0);
}

TEST(ScheduleReview, RefusesOutOfRangeInputsWithOneInternalError) {
  const auto model = build_fsrs_model().value();
  const auto memory = CardMemoryState{3.0, 5.0};
  EXPECT_TRUE(schedule_review(model, memory, ReviewRating::Good, 1, kNow, 0.7, 36500));
  EXPECT_TRUE(schedule_review(model, memory, ReviewRating::Good, 1, kNow, 0.99, 36500));

  struct Case {
    const char* name;
    std::optional<CardMemoryState> memory;
    double retention;
    uint32_t max_interval;
    int64_t now;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"retention below 0.7", memory, 0.6999, 36500, kNow},
      {"retention above 0.99", memory, 0.9901, 36500, kNow},
      {"retention NaN", memory, nan, 36500, kNow},
      {"retention infinite", memory, std::numeric_limits<double>::infinity(), 36500, kNow},
      {"maximum interval 0", memory, 0.9, 0, kNow},
      {"stability beyond float", CardMemoryState{1e39, 5.0}, 0.9, 36500, kNow},
      {"difficulty NaN", CardMemoryState{3.0, nan}, 0.9, 36500, kNow},
      {"stability zero", CardMemoryState{0.0, 5.0}, 0.9, 36500, kNow},
      {"due time overflows", memory, 0.9, 36500, std::numeric_limits<int64_t>::max() - 1000},
  };
  for (const auto& c : cases) {
    expect_next_review_time_error(
        schedule_review(model, c.memory, ReviewRating::Good, 1, c.now, c.retention, c.max_interval),
        c.name);
  }
}

TEST(ScheduleReview, DelayRoundsHalvesAwayFromZero) {
  // 3/2048 days is exactly 126,562.5 ms.
  EXPECT_EQ(review_delay_ms(3.0 / 2048.0), 126'563);
  EXPECT_EQ(review_delay_ms(5.0 / 2048.0), 210'938);
  EXPECT_EQ(review_delay_ms(0.0), 60'000);
  EXPECT_EQ(review_delay_ms(36500.0), 3'153'600'000'000);
  EXPECT_EQ(review_delay_ms(std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(review_delay_ms(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(review_delay_ms(2e11), std::nullopt);
}

TEST(ScheduleReview, MemoryStateNeedsBothColumns) {
  EXPECT_FALSE(card_memory_state(12.0, std::nullopt).has_value());
  EXPECT_FALSE(card_memory_state(std::nullopt, 4.0).has_value());
  const auto both = card_memory_state(12.0, 4.0);
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->stability, 12.0);
  EXPECT_EQ(both->difficulty, 4.0);
}

TEST(ScheduleReview, ElapsedDaysRoundTowardZeroAndSaturate) {
  constexpr int64_t kDay = 86'400'000;
  EXPECT_EQ(elapsed_review_days(std::nullopt, kNow), 0u);
  EXPECT_EQ(elapsed_review_days(kNow, kNow), 0u);
  EXPECT_EQ(elapsed_review_days(kNow, kNow + kDay - 1), 0u);
  EXPECT_EQ(elapsed_review_days(kNow, kNow + kDay), 1u);
  EXPECT_EQ(elapsed_review_days(kNow, kNow + 45 * kDay + 7), 45u);
  EXPECT_EQ(elapsed_review_days(kNow, kNow - kDay), 0u);
  EXPECT_EQ(elapsed_review_days(0, std::numeric_limits<int64_t>::max()),
            std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(
      elapsed_review_days(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()),
      std::numeric_limits<uint32_t>::max());
}

TEST(FsrsVersionLabel, DefaultsHaveTheShortForm) {
  const std::tuple<double, uint32_t, const char*> cases[] = {
      {0.9, 36500, "FSRS-6.6.1-default-r0.90"},
      {0.9000001, 36500, "FSRS-6.6.1-default-r0.90"},
      {0.9, 36499, "FSRS-6.6.1-default-r0.900000-max36499"},
      {0.85, 36500, "FSRS-6.6.1-default-r0.850000-max36500"},
      {0.9, 365, "FSRS-6.6.1-default-r0.900000-max365"},
      {0.99, 1, "FSRS-6.6.1-default-r0.990000-max1"},
  };
  for (const auto& [retention, days, label] : cases) {
    EXPECT_EQ(fsrs_version_label(retention, days), label);
  }
}

TEST(FsrsVersionLabel, ParsesWhatItWritesAndNothingElse) {
  const std::pair<const char*, std::optional<FsrsConfiguration>> cases[] = {
      {"FSRS-6.6.1-default-r0.90", FsrsConfiguration{0.9, 36500}},
      {"FSRS-6.6.1-default-r0.850000-max36500", FsrsConfiguration{0.85, 36500}},
      {"FSRS-6.6.1-default-r0.85-max36500", FsrsConfiguration{0.85, 36500}},
      {"FSRS-6.6.1-default-r0.900000-max365", FsrsConfiguration{0.9, 365}},
      {"FSRS-6.6.1-default-r+0.7-max+1", FsrsConfiguration{0.7, 1}},
      {"FSRS-6.6.1-default-r0.99-max36500", FsrsConfiguration{0.99, 36500}},
      {"6.6.1", std::nullopt},
      {"FSRS-6.6.1-default-r", std::nullopt},
      {"FSRS-6.6.1-default-r0.85", std::nullopt},
      {"FSRS-6.6.1-default-r0.85-max0", std::nullopt},
      {"FSRS-6.6.1-default-r0.85-max36501", std::nullopt},
      {"FSRS-6.6.1-default-r0.5-max365", std::nullopt},
      {"FSRS-6.6.1-default-r0.85-max", std::nullopt},
      {"FSRS-6.6.1-default-r0.85-max+", std::nullopt},
      {"FSRS-6.6.1-default-r0.85-max-5", std::nullopt},
      {"FSRS-6.6.1-default-r0.85-max365x", std::nullopt},
      {"FSRS-6.6.1-default-r0.85-max4294967296", std::nullopt},
      {"FSRS-6.6.1-default-r-max365", std::nullopt},
      {"FSRS-6.6.1-default-r 0.85-max365", std::nullopt},
      {"FSRS-6.6.1-default-rnan-max365", std::nullopt},
      {"FSRS-6.6.1-default-rinf-max365", std::nullopt},
      {"fsrs-6.6.1-default-r0.85-max365", std::nullopt},
  };
  for (const auto& [label, expected] : cases) {
    EXPECT_EQ(parse_fsrs_version_label(label), expected) << label;
  }
  // Every written label reads back as its configuration.
  for (const auto& [retention, days] :
       {std::pair{0.7, 1u}, std::pair{0.85, 36500u}, std::pair{0.93, 1200u}}) {
    EXPECT_EQ(parse_fsrs_version_label(fsrs_version_label(retention, days)),
              (FsrsConfiguration{retention, days}));
  }
}

}  // namespace
}  // namespace korvale::learning::repository
