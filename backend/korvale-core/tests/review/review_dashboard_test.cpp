#include "learning/review_dashboard.hpp"

#include <gtest/gtest.h>

#include "review_database.hpp"

namespace korvale::learning::repository {
namespace {

using testing::CardSpec;
using testing::EventSpec;
using testing::ItemSpec;
using testing::kDay;
using testing::kT0;

constexpr int64_t kTodayStart = kT0 - 8 * 3'600'000;

class Dashboard : public ::testing::Test {
 protected:
  Result<ReviewDashboard> dashboard(uint32_t recent_days = 7, int64_t as_of = kT0,
                                    int64_t today_start = kTodayStart) {
    return get_review_dashboard(db.connection(), {as_of, today_start, recent_days});
  }
  std::string card_of(const ItemSpec& item, int64_t due = kT0 + kDay) {
    return db.add_card(db.add_item(item), CardSpec{.due_at_ms = due,
                                                   .stability = 2.0,
                                                   .difficulty = 5.0,
                                                   .last_reviewed_at_ms = kT0 - 9 * kDay,
                                                   .revision = 1});
  }
  void answer(const std::string& card, const char* rating, int64_t at, int64_t base_revision = 1,
              std::optional<int64_t> study_day = std::nullopt, int64_t elapsed = 1000) {
    db.add_event(card, EventSpec{.rating = rating,
                                 .reviewed_at_ms = at,
                                 .base_revision = base_revision,
                                 .study_day_start_ms = study_day,
                                 .elapsed_ms = elapsed});
  }
  testing::ReviewDatabase db;
};

TEST_F(Dashboard, QuietDayReportsZerosAndFullDayLists) {
  const auto report = dashboard(1).value();
  EXPECT_EQ(report.reviewCount, 0u);
  EXPECT_EQ(report.elapsedMs, 0u);
  EXPECT_EQ(report.ratingDistribution, ReviewRatingDistribution{});
  EXPECT_TRUE(report.words.empty());
  ASSERT_EQ(report.activityDays.size(), 1u);
  EXPECT_EQ(report.activityDays[0], (ReviewActivityDay{kTodayStart, 0, 0}));
  ASSERT_EQ(report.dueForecast.size(), 30u);
  EXPECT_EQ(report.dueForecast[29].dayStartMs, kTodayStart + 29 * kDay);
  EXPECT_EQ(dashboard(365).value().activityDays.size(), 365u);
}

TEST_F(Dashboard, TodaysWordsCountEachRatingWithTheLatestFirst) {
  const auto repeated = card_of(ItemSpec{.surface = "again", .meaning = "再"});
  answer(repeated, "AGAIN", kT0 - 300, 1, std::nullopt, 2000);
  answer(repeated, "GOOD", kT0 - 200, 2, std::nullopt, 3000);
  answer(repeated, "GOOD", kT0 - 100, 3, std::nullopt, 4000);
  const auto first_time = card_of(ItemSpec{.surface = "Fresh"});
  answer(first_time, "EASY", kT0 - 150, 0);
  // Another item with the same normalised surface shows as the same word.
  const auto same_word = card_of(ItemSpec{.surface = "FRESH", .kind = "PHRASE"});
  answer(same_word, "HARD", kT0 - 50, 4);

  const auto report = dashboard().value();
  EXPECT_EQ(report.reviewCount, 5u);
  EXPECT_EQ(report.elapsedMs, 11'000u);
  EXPECT_EQ(report.ratingDistribution, (ReviewRatingDistribution{1, 1, 2, 1}));
  ASSERT_EQ(report.words.size(), 2u);
  EXPECT_EQ(report.words[0],
            (ReviewWordResult{"FRESH", std::nullopt, true, 0, 1, 0, 1, ReviewRating::Hard}));
  EXPECT_EQ(report.words[1],
            (ReviewWordResult{"again", "再", false, 1, 0, 2, 0, ReviewRating::Good}));
}

TEST_F(Dashboard, AtMostFiftyWordsStillCountingTheirLaterAnswers) {
  std::string first_card;
  for (int i = 0; i < 60; ++i) {
    const auto card = card_of(ItemSpec{.surface = "w" + std::to_string(i)});
    if (i == 10) first_card = card;
    answer(card, "GOOD", kT0 - 1000 + i);
  }
  answer(first_card, "AGAIN", kT0 - 2000);  // older than all: counted, not a new entry
  const auto report = dashboard().value();
  ASSERT_EQ(report.words.size(), 50u);
  EXPECT_EQ(report.words.front().surface, "w59");
  EXPECT_EQ(report.words.back().surface, "w10");
  EXPECT_EQ(report.words.back().againCount, 1u);
  EXPECT_EQ(report.reviewCount, 61u);
}

TEST_F(Dashboard, MakeUpAnswersCountForTheirStudyDay) {
  const auto card = card_of(ItemSpec{.surface = "made up"});
  answer(card, "GOOD", kT0 - 100, 1, kTodayStart - 2 * kDay);
  answer(card, "GOOD", kTodayStart - kDay + 5, 1, std::nullopt, 700);
  const auto report = dashboard(3).value();
  EXPECT_EQ(report.reviewCount, 0u);
  EXPECT_TRUE(report.words.empty());
  ASSERT_EQ(report.activityDays.size(), 3u);
  EXPECT_EQ(report.activityDays[0], (ReviewActivityDay{kTodayStart - 2 * kDay, 1, 1000}));
  EXPECT_EQ(report.activityDays[1], (ReviewActivityDay{kTodayStart - kDay, 1, 700}));
  EXPECT_EQ(report.activityDays[2], (ReviewActivityDay{kTodayStart, 0, 0}));
}

TEST_F(Dashboard, UsageStateCountsAndDueForecast) {
  const auto fresh = db.add_item("fresh");
  const auto fresh_card = db.add_card(fresh, CardSpec{.due_at_ms = kTodayStart});
  answer(fresh_card, "GOOD", kT0 - 10, 0);
  const auto old_card =
      card_of(ItemSpec{.surface = "old", .state = "KNOWN"}, kTodayStart + 30 * kDay - 1);
  answer(old_card, "GOOD", kT0 - 20);
  card_of(ItemSpec{.surface = "overdue"}, kTodayStart - 1);
  card_of(ItemSpec{.surface = "beyond"}, kTodayStart + 30 * kDay);
  card_of(ItemSpec{.surface = "paused", .state = "SUSPENDED"}, kTodayStart + kDay);
  card_of(ItemSpec{.surface = "tomorrow"}, kTodayStart + kDay + 5);
  db.add_item("archived", "ARCHIVED");

  const auto report = dashboard().value();
  EXPECT_EQ(report.newItemCount, 1u);
  EXPECT_EQ(report.reviewCardCount, 1u);
  EXPECT_EQ(report.stateCounts.learning, 4u);
  EXPECT_EQ(report.stateCounts.known, 1u);
  EXPECT_EQ(report.stateCounts.suspended, 1u);
  EXPECT_EQ(report.stateCounts.archived, 1u);
  EXPECT_EQ(report.dueForecast[0], (ReviewDueDay{kTodayStart, 1}));
  EXPECT_EQ(report.dueForecast[1].dueCount, 1u);
  EXPECT_EQ(report.dueForecast[29].dueCount, 1u);
  uint64_t total = 0;
  for (const auto& day : report.dueForecast) total += day.dueCount;
  EXPECT_EQ(total, 3u);
}

TEST_F(Dashboard, RequestChecks) {
  const std::tuple<int64_t, int64_t, uint32_t, const char*, const char*> cases[] = {
      {kTodayStart, kTodayStart, 7, nullptr, nullptr},
      {kTodayStart + kDay, kTodayStart, 7, "asOfMs", "当前时间必须位于指定的本地自然日内"},
      {-1, kTodayStart, 7, "asOfMs", "当前时间不能为负数"},
      {kT0, kTodayStart, 0, "recentDays", "最近活跃日期范围必须在 1 到 365 天之间"},
      {kT0, kTodayStart, 366, "recentDays", "最近活跃日期范围必须在 1 到 365 天之间"},
      {std::numeric_limits<int64_t>::max() - kDay - 1,
       std::numeric_limits<int64_t>::max() - kDay - 1, 7, "todayStartMs",
       "到期预测范围超过支持范围"},
  };
  for (const auto& [as_of, today_start, days, field, message] : cases) {
    const auto result = dashboard(days, as_of, today_start);
    EXPECT_EQ(result.has_value(), field == nullptr) << as_of << " " << days;
    if (field && !result) {
      EXPECT_EQ(result.error().details.value("field", ""), field);
      EXPECT_EQ(result.error().message, message);
    }
  }
}

}  // namespace
}  // namespace korvale::learning::repository
