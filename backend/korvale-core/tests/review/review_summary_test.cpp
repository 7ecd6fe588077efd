#include "learning/review_summary.hpp"

#include <gtest/gtest.h>

#include "review_database.hpp"

namespace korvale::learning::repository {
namespace {

using testing::CardSpec;
using testing::EventSpec;
using testing::ItemSpec;
using testing::kDay;
using testing::kT0;

class TodaySummary : public ::testing::Test {
 protected:
  TodayReviewSummary summary(int64_t due_before = kT0) {
    return get_today_review_summary(db.connection(), due_before).value();
  }
  // A card answered two days ago, stored with the given stability.
  std::string reviewed_card(const std::string& item, const std::string& rating, double stability,
                            const std::string& kind = "MEANING_RECALL") {
    const auto card = db.add_card(item, CardSpec{.kind = kind,
                                                 .due_at_ms = kT0 - 1,
                                                 .stability = stability,
                                                 .difficulty = 5.0,
                                                 .last_reviewed_at_ms = kT0 - 2 * kDay,
                                                 .revision = 1});
    db.add_event(card, EventSpec{.rating = rating, .reviewed_at_ms = kT0 - 2 * kDay});
    return card;
  }
  void hold(const std::string& surface, int64_t day_start, int64_t expires, bool complete) {
    db.exec("INSERT OR IGNORE INTO review_day_plans VALUES ('', " + std::to_string(day_start) +
            ", " + std::to_string(expires) + ", '{}', 0, 1, " + (complete ? "1" : "0") + ", 1)");
    db.exec("INSERT INTO review_day_plan_items VALUES ('', " + std::to_string(day_start) +
            ", 'x', '" + surface + "')");
  }
  testing::ReviewDatabase db;
};

TEST_F(TodaySummary, CountsNewItemsLearningCardsAndDueCards) {
  EXPECT_EQ(summary(), TodayReviewSummary{});
  // A never-studied item counts once, however many cards it has.
  const auto fresh = db.add_item("fresh");
  db.add_card(fresh, CardSpec{.due_at_ms = kT0 - 1});
  db.add_card(fresh, CardSpec{.kind = "SPELLING", .due_at_ms = kT0});
  // Answered only AGAIN so far: reviewed but not introduced, so in learning.
  reviewed_card(db.add_item("failed"), "AGAIN", 3.0);
  // Introduced: short stability is learning, long stability is due, a new sibling is due.
  const auto known = db.add_item("known", "KNOWN");
  reviewed_card(known, "GOOD", 0.5);
  reviewed_card(known, "GOOD", 4.0, "SPELLING");
  db.add_card(known, CardSpec{.kind = "CONTEXT_CLOZE", .due_at_ms = kT0 - 1});
  // Not counted: due later, disabled, or an item out of review.
  db.add_card(db.add_item("later"), CardSpec{.due_at_ms = kT0 + 1});
  db.add_card(db.add_item("off"), CardSpec{.due_at_ms = kT0 - 1, .enabled = false});
  db.add_card(db.add_item("paused", "SUSPENDED"), CardSpec{.due_at_ms = kT0 - 1});
  db.add_card(db.add_item(ItemSpec{.surface = "other", .wordbook = "book-1"}),
              CardSpec{.due_at_ms = kT0 - 1});

  EXPECT_EQ(summary(), (TodayReviewSummary{1, 2, 2}));
  EXPECT_EQ(summary(0), TodayReviewSummary{});
  const auto negative = get_today_review_summary(db.connection(), -1);
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().details["field"], "dueBeforeMs");
  EXPECT_EQ(negative.error().message, "复习截止时间不能为负数");
}

TEST_F(TodaySummary, WordsHeldByAnEarlierDaysOpenPlanAreLeftOut) {
  for (const char* word : {"yesterday", "today", "done", "lapsed"}) {
    db.add_card(db.add_item(word), CardSpec{.due_at_ms = kT0 - 1});
  }
  hold("yesterday", kT0 - kDay, kT0 + 1, false);
  hold("today", kT0 - kDay + 1, kT0 + 1, false);  // starts after kT0 - one day
  hold("done", kT0 - 3 * kDay, kT0 + 1, true);
  hold("lapsed", kT0 - 4 * kDay, kT0, false);  // expired at kT0
  EXPECT_EQ(summary().newItemCount, 3u);
}

class IntervalPreview : public ::testing::Test {
 protected:
  Result<ReviewIntervalPreviews> preview(const std::string& card, int64_t at = kT0) {
    return preview_review_intervals(db.connection(), db.model(), card, at);
  }
  testing::ReviewDatabase db;
};

TEST_F(IntervalPreview, GivesTheFourRatingsOfTheSchedulingStep) {
  const auto item = db.add_item("preview");
  const auto fresh = db.add_card(item, CardSpec{.enabled = false});
  const auto previews = preview(fresh).value();
  const std::pair<const ReviewIntervalPreview*, ReviewRating> slots[] = {
      {&previews.again, ReviewRating::Again},
      {&previews.hard, ReviewRating::Hard},
      {&previews.good, ReviewRating::Good},
      {&previews.easy, ReviewRating::Easy}};
  for (const auto& [slot, rating] : slots) {
    const auto step = schedule_review(db.model(), std::nullopt, rating, 0, kT0, 0.9, 36500).value();
    EXPECT_EQ(slot->rating, rating);
    EXPECT_EQ(slot->intervalDays, step.interval_days);
    EXPECT_EQ(slot->nextDueAtMs, step.due_at_ms);
    EXPECT_GE(slot->nextDueAtMs, kT0 + 60'000);
  }

  const auto reviewed = db.add_card(item, CardSpec{.kind = "SPELLING",
                                                   .stability = 20.0,
                                                   .difficulty = 7.0,
                                                   .last_reviewed_at_ms = kT0 - 100 * kDay - 5});
  db.exec("UPDATE review_preferences SET desired_retention = 0.8, max_interval_days = 50");
  const auto capped = preview(reviewed).value();
  EXPECT_EQ(capped.easy.intervalDays, 50.0);
  const auto again = schedule_review(db.model(), CardMemoryState{20.0, 7.0}, ReviewRating::Again,
                                     100, kT0, 0.8, 50)
                         .value();
  EXPECT_EQ(capped.again.nextDueAtMs, again.due_at_ms);
  // At the last review time exactly: elapsed 0; a millisecond before it: refused.
  EXPECT_TRUE(preview(reviewed, kT0 - 100 * kDay - 5));
  const auto early = preview(reviewed, kT0 - 100 * kDay - 6);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().details["field"], "reviewedAtMs");
  EXPECT_EQ(early.error().message, "复习时间早于该卡片上一次复习时间");
}

TEST_F(IntervalPreview, RefusesBadInputsAndCardsOutsideTheWordbook) {
  const auto other = db.add_card(db.add_item(ItemSpec{.surface = "x", .wordbook = "book-1"}));
  const auto card = db.add_card(db.add_item("here"));
  const std::tuple<std::string, int64_t, const char*, const char*> cases[] = {
      {"not-a-uuid", kT0, "cardId", "必须是 UUID"},
      {card, -1, "reviewedAtMs", "复习时间不能为负数"},
  };
  for (const auto& [id, at, field, message] : cases) {
    const auto result = preview(id, at);
    ASSERT_FALSE(result) << field;
    EXPECT_EQ(result.error().details.value("field", ""), field);
    EXPECT_EQ(result.error().message, message);
  }
  for (const auto& id : {other, ids::new_uuid_v7()}) {
    const auto missing = preview(id);
    ASSERT_FALSE(missing);
    EXPECT_EQ(
        missing.error().details.dump(),
        R"({"entityId":")" + id + R"(","entityType":"REVIEW_CARD","reason":"ENTITY_NOT_FOUND"})");
  }

  db.exec("PRAGMA ignore_check_constraints = 1");
  db.exec("UPDATE review_preferences SET desired_retention = 0.5");
  const auto internal = preview(card);
  ASSERT_FALSE(internal);
  EXPECT_EQ(internal.error().kind, ErrorKind::Internal);
  EXPECT_EQ(internal.error().message, "无法计算下一次复习时间");
}

}  // namespace
}  // namespace korvale::learning::repository
