#include "learning/study_queue.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "logging/log.hpp"
#include "review_database.hpp"

namespace korvale::learning::repository {
namespace {

using testing::CardSpec;
using ::testing::ElementsAre;
using testing::EventSpec;
using ::testing::IsEmpty;
using testing::ItemSpec;
using testing::kDay;
using testing::kT0;

constexpr int64_t kTodayStart = kT0 - 10 * 3'600'000;
constexpr int64_t kDue = kT0 - 3'600'000;

class StudyQueueTest : public ::testing::Test {
 protected:
  void limits(int new_limit, int review_limit, const char* order = "MIXED", bool bury = true) {
    db.exec("UPDATE review_preferences SET daily_new_limit = " + std::to_string(new_limit) +
            ", daily_review_limit = " + std::to_string(review_limit) + ", queue_order = '" + order +
            "', bury_siblings = " + (bury ? "1" : "0"));
  }
  // A never-studied item with one due card per kind.
  std::string new_item(const std::string& surface,
                       std::vector<std::string> kinds = {"MEANING_RECALL"},
                       int64_t importance = 1) {
    const auto item = db.add_item(ItemSpec{.surface = surface, .importance = importance});
    for (const auto& kind : kinds) db.add_card(item, CardSpec{.kind = kind, .due_at_ms = kDue});
    return item;
  }
  // An item answered well before today, with one due card per kind; returns the card ids.
  std::vector<std::string> studied_item(const std::string& surface,
                                        std::vector<std::string> kinds = {"MEANING_RECALL"},
                                        const std::string& state = "LEARNING",
                                        int64_t first_study = kT0 - 5 * kDay) {
    const auto item = db.add_item(ItemSpec{.surface = surface, .state = state});
    std::vector<std::string> cards;
    for (const auto& kind : kinds) {
      const auto card = db.add_card(item, CardSpec{.kind = kind,
                                                   .due_at_ms = kDue,
                                                   .stability = 3.0,
                                                   .difficulty = 5.0,
                                                   .last_reviewed_at_ms = first_study,
                                                   .revision = 1});
      db.add_event(card, EventSpec{.rating = "GOOD", .reviewed_at_ms = first_study});
      cards.push_back(card);
    }
    return cards;
  }
  Result<StudyQueue> today(uint32_t page_size = 100, int64_t as_of = kT0) {
    return build_study_queue(db.connection(), {as_of, kTodayStart, page_size}, false);
  }
  std::vector<std::string> surfaces(const StudyQueue& queue) {
    std::vector<std::string> out;
    for (const auto& item : queue.items) out.push_back(item.item.surface);
    return out;
  }
  std::vector<std::string> kinds(const StudyQueue& queue) {
    std::vector<std::string> out;
    for (const auto& item : queue.items) out.emplace_back(to_text(item.card.kind));
    return out;
  }

  testing::ReviewDatabase db;
};

TEST_F(StudyQueueTest, DayAndPageChecks) {
  struct Case {
    int64_t as_of;
    int64_t today_start;
    uint32_t page_size;
    bool makeup;
    const char* field;  // nullptr: accepted
    const char* message;
  };
  const int64_t max = std::numeric_limits<int64_t>::max();
  const Case cases[] = {
      {kT0, kTodayStart, 100, false, nullptr, nullptr},
      {kTodayStart, kTodayStart, 1, false, nullptr, nullptr},
      {-1, kTodayStart, 100, false, "asOfMs", "当前时间不能为负数"},
      {kT0, -1, 100, false, "todayStartMs", "今日开始时间不能为负数"},
      {max, max - 10, 100, false, "todayStartMs", "今日时间范围超过支持范围"},
      {kTodayStart + kDay, kTodayStart, 100, false, "asOfMs", "当前时间必须位于指定的本地自然日内"},
      {kTodayStart - 1, kTodayStart, 100, false, "asOfMs", "当前时间必须位于指定的本地自然日内"},
      {kT0, kTodayStart, 0, false, "pageSize", "分页大小必须在 1 到 100 之间"},
      {kT0, kTodayStart, 101, false, "pageSize", "分页大小必须在 1 到 100 之间"},
      {kTodayStart + 698'399'999, kTodayStart, 100, true, nullptr, nullptr},
      {kTodayStart + 698'400'000, kTodayStart, 100, true, "todayStartMs",
       "该日期已超过七天补卡期限"},
      {kTodayStart - 1, kTodayStart, 100, true, "todayStartMs", "该日期已超过七天补卡期限"},
      {kT0, -1, 100, true, "todayStartMs", "该日期已超过七天补卡期限"},
      {kT0, kTodayStart, 0, true, "pageSize", "分页大小必须在 1 到 100 之间"},
  };
  for (const auto& c : cases) {
    const auto result =
        build_study_queue(db.connection(), {c.as_of, c.today_start, c.page_size}, c.makeup);
    EXPECT_EQ(result.has_value(), c.field == nullptr) << c.as_of << " " << c.makeup;
    if (c.field && !result) {
      EXPECT_EQ(result.error().details.value("field", ""), c.field);
      EXPECT_EQ(result.error().message, c.message);
    }
  }
}

TEST_F(StudyQueueTest, NoAllowanceLeftCountsEveryEligibleCandidateAsOverTheLimit) {
  new_item("alpha", {"MEANING_RECALL", "SPELLING"});
  new_item("beta");
  studied_item("gamma", {"MEANING_RECALL", "SPELLING"});
  limits(0, 0);
  const auto queue = today().value();
  EXPECT_THAT(queue.items, IsEmpty());
  EXPECT_EQ(queue.remainingNew, 0u);
  EXPECT_EQ(queue.remainingReview, 0u);
  // Two new items plus two review cards.
  EXPECT_EQ(queue.overLimitCount, 4u);
}

TEST_F(StudyQueueTest, ANewItemIsIntroducedThroughItsEasiestCard) {
  new_item("one", {"AUDIO_RECOGNITION", "SPELLING", "REVERSE_PRODUCTION", "CONTEXT_CLOZE"});
  new_item("two", {"SPELLING", "MEANING_RECALL"});
  const auto queue = today().value();
  EXPECT_THAT(kinds(queue), ElementsAre("CONTEXT_CLOZE", "MEANING_RECALL"));
  EXPECT_TRUE(queue.items[0].isNew.value());
  EXPECT_EQ(queue.remainingNew, 20u);
  EXPECT_EQ(queue.overLimitCount, 0u);
}

TEST_F(StudyQueueTest, ATriedNewItemOffersOnlyTheCardsAlreadyTried) {
  const auto item = db.add_item("tried");
  db.add_card(item, CardSpec{.kind = "MEANING_RECALL", .due_at_ms = kDue});
  const auto spelling = db.add_card(item, CardSpec{.kind = "SPELLING",
                                                   .due_at_ms = kDue,
                                                   .stability = 0.2,
                                                   .difficulty = 7.0,
                                                   .last_reviewed_at_ms = kT0 - 2 * kDay,
                                                   .revision = 1});
  db.add_event(spelling, EventSpec{.rating = "AGAIN", .reviewed_at_ms = kT0 - 2 * kDay});
  const auto queue = today().value();
  ASSERT_EQ(queue.items.size(), 1u);
  EXPECT_EQ(queue.items[0].card.id, spelling);
  EXPECT_TRUE(queue.items[0].isNew.value());
}

TEST_F(StudyQueueTest, AnItemIsIntroducedByOneCardWithASuccessImportedHistoryOrNoAnswers) {
  const auto reviewed = [&](const std::string& item, const char* kind, int64_t at) {
    return db.add_card(item, CardSpec{.kind = kind,
                                      .due_at_ms = kDue,
                                      .stability = 2.0,
                                      .difficulty = 6.0,
                                      .last_reviewed_at_ms = at,
                                      .revision = 1});
  };
  // KNOWN: the due card only failed, but a sibling succeeded long ago.
  const auto known = db.add_item(ItemSpec{.surface = "sibling", .state = "KNOWN"});
  const auto failed = reviewed(known, "MEANING_RECALL", kT0 - 3 * kDay);
  db.add_event(failed, EventSpec{.rating = "AGAIN", .reviewed_at_ms = kT0 - 3 * kDay});
  const auto succeeded = db.add_card(known, CardSpec{.kind = "SPELLING",
                                                     .due_at_ms = kT0 + kDay,
                                                     .stability = 9.0,
                                                     .difficulty = 5.0,
                                                     .last_reviewed_at_ms = kT0 - 9 * kDay,
                                                     .revision = 1});
  db.add_event(succeeded, EventSpec{.rating = "GOOD", .reviewed_at_ms = kT0 - 9 * kDay});
  // LEARNING: reviewed without any stored answer, first studied 2 days ago.
  reviewed(db.add_item("unrecorded"), "MEANING_RECALL", kT0 - 2 * kDay);
  // LEARNING: imported history (answers start above revision 0), failed only, 6 days ago.
  const auto imported = reviewed(db.add_item("imported"), "MEANING_RECALL", kT0 - 6 * kDay);
  db.add_event(imported,
               EventSpec{.rating = "AGAIN", .reviewed_at_ms = kT0 - 6 * kDay, .base_revision = 2});
  // LEARNING: succeeded 4 days ago.
  studied_item("recent", {"MEANING_RECALL"}, "LEARNING", kT0 - 4 * kDay);

  limits(0, 200, "DUE_FIRST");
  const auto queue = today().value();
  // LEARNING items first, most recently introduced first; then the KNOWN item.
  EXPECT_THAT(surfaces(queue), ElementsAre("unrecorded", "recent", "imported", "sibling"));
  for (const auto& item : queue.items) EXPECT_FALSE(item.isNew.value()) << item.item.surface;
  EXPECT_EQ(queue.items.back().card.id, failed);
}

// One item per case, in either state: a disabled due card and a card not yet due are never
// offered; without a studied card the item is new; a studied card that only failed makes it a
// tried new item, which offers nothing while that card is not due; a success on any other studied
// card, even one not due, introduces it. Without allowance everything offered is over the limit
// (a new item counts once, a review card each).
TEST_F(StudyQueueTest, WhetherAnItemIsNewFollowsItsStudiedCardsInEitherState) {
  enum class History { None, FailedOnly, FailedNotDue, SucceededElsewhere };
  struct Case {
    const char* state;
    History history;
    std::vector<std::string> kinds;  // offered, sorted
    bool is_new;
    uint64_t over_limit;  // with no allowance left
  };
  const Case cases[] = {
      {"LEARNING", History::None, {"REVERSE_PRODUCTION"}, true, 1},
      {"KNOWN", History::None, {"REVERSE_PRODUCTION"}, true, 1},
      {"LEARNING", History::FailedOnly, {"SPELLING"}, true, 1},
      {"KNOWN", History::FailedOnly, {"SPELLING"}, true, 1},
      {"LEARNING", History::FailedNotDue, {}, true, 0},
      {"KNOWN", History::FailedNotDue, {}, true, 0},
      {"LEARNING", History::SucceededElsewhere, {"REVERSE_PRODUCTION", "SPELLING"}, false, 2},
      {"KNOWN", History::SucceededElsewhere, {"REVERSE_PRODUCTION", "SPELLING"}, false, 2},
  };
  for (const auto& c : cases) {
    testing::ReviewDatabase local;
    local.exec("UPDATE review_preferences SET bury_siblings = 0");
    const auto item = local.add_item(ItemSpec{.surface = "word", .state = c.state});
    local.add_card(item, CardSpec{.kind = "MEANING_RECALL", .due_at_ms = kDue, .enabled = false});
    local.add_card(item, CardSpec{.kind = "REVERSE_PRODUCTION", .due_at_ms = kDue});
    const auto studied = [&](const char* kind, int64_t due, const char* rating) {
      const auto card = local.add_card(item, CardSpec{.kind = kind,
                                                      .due_at_ms = due,
                                                      .stability = 2.0,
                                                      .difficulty = 6.0,
                                                      .last_reviewed_at_ms = kT0 - 3 * kDay,
                                                      .revision = 1});
      local.add_event(card, EventSpec{.rating = rating, .reviewed_at_ms = kT0 - 3 * kDay});
    };
    if (c.history == History::None) {
      local.add_card(item, CardSpec{.kind = "SPELLING", .due_at_ms = kDue});
    } else {
      studied("SPELLING", c.history == History::FailedNotDue ? kT0 + kDay : kDue, "AGAIN");
    }
    if (c.history == History::SucceededElsewhere) {
      studied("CONTEXT_CLOZE", kT0 + kDay, "GOOD");
    } else {
      local.add_card(item, CardSpec{.kind = "CONTEXT_CLOZE", .due_at_ms = kT0 + kDay});
    }

    const auto queue =
        build_study_queue(local.connection(), {kT0, kTodayStart, 100}, false).value();
    std::vector<std::string> offered;
    for (const auto& entry : queue.items) {
      offered.emplace_back(to_text(entry.card.kind));
      EXPECT_EQ(entry.isNew.value(), c.is_new) << c.state << " " << offered.back();
    }
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, c.kinds) << c.state << " " << static_cast<int>(c.history);
    EXPECT_EQ(queue.overLimitCount, 0u);

    local.exec("UPDATE review_preferences SET daily_new_limit = 0, daily_review_limit = 0");
    const auto none = build_study_queue(local.connection(), {kT0, kTodayStart, 100}, false).value();
    EXPECT_THAT(none.items, IsEmpty());
    EXPECT_EQ(none.overLimitCount, c.over_limit) << c.state << " " << static_cast<int>(c.history);
  }
}

TEST_F(StudyQueueTest, QueueOrderInterleavesNewAndReviewCards) {
  for (const char* word : {"n1", "n2", "n3"}) new_item(word);
  studied_item("r1");
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"MIXED", {"n1", "r1", "n2", "n3"}},
      {"DUE_FIRST", {"r1", "n1", "n2", "n3"}},
      {"NEW_FIRST", {"n1", "n2", "n3", "r1"}},
  };
  for (const auto& [order, expected] : cases) {
    limits(20, 200, order);
    EXPECT_THAT(surfaces(today().value()), ::testing::ElementsAreArray(expected)) << order;
  }
}

TEST_F(StudyQueueTest, BuriedSiblingsKeepAnItemToOneCardAndOutOfTheDayOnceAnswered) {
  const auto cards = studied_item("answered", {"MEANING_RECALL", "SPELLING"});
  db.add_event(cards[0],
               EventSpec{.rating = "GOOD", .reviewed_at_ms = kT0 - 60'000, .base_revision = 1});
  studied_item("waiting", {"MEANING_RECALL", "SPELLING", "CONTEXT_CLOZE"});
  EXPECT_THAT(surfaces(today().value()), ElementsAre("waiting"));

  limits(20, 200, "MIXED", false);
  const auto spread = today().value();
  EXPECT_EQ(spread.items.size(), 5u);
  for (size_t i = 1; i + 1 < spread.items.size(); ++i) {
    EXPECT_NE(spread.items[i].item.id, spread.items[i - 1].item.id) << i;
  }
}

TEST_F(StudyQueueTest, TodaysAnswersUseUpTheAllowances) {
  new_item("new-a");
  new_item("new-b");
  new_item("new-c");
  studied_item("old-a");
  studied_item("old-b");
  // Today: one new item answered for the first time and one introduced item reviewed.
  const auto first = new_item("first-today");
  const auto first_card =
      db.text("SELECT id FROM review_cards WHERE learning_item_id = '" + first + "'").value();
  db.add_event(first_card, EventSpec{.rating = "GOOD", .reviewed_at_ms = kT0 - 5000});
  const auto old = studied_item("old-today");
  db.add_event(old[0],
               EventSpec{.rating = "HARD", .reviewed_at_ms = kT0 - 4000, .base_revision = 1});
  limits(2, 2);

  const auto usage = count_daily_usage(db.connection(), kTodayStart, kTodayStart + kDay).value();
  EXPECT_EQ(usage.new_items, 1);
  EXPECT_EQ(usage.review_cards, 1);
  const auto queue = today(1).value();
  EXPECT_EQ(queue.items.size(), 1u);
  EXPECT_EQ(queue.remainingNew, 1u);
  EXPECT_EQ(queue.remainingReview, 1u);
  // Three new items and two review cards are eligible; one of each is taken.
  EXPECT_EQ(queue.overLimitCount, 3u);
  EXPECT_EQ(today().value().items.size(), 2u);
}

TEST_F(StudyQueueTest, WordsReservedByAnotherDaysOpenPlanWaitForThatDay) {
  const auto held = new_item("held");
  new_item("free");
  const int64_t plan_day = kTodayStart - 2 * kDay;
  db.exec("INSERT INTO review_day_plans VALUES ('', " + std::to_string(plan_day) + ", " +
          std::to_string(plan_day + 690'000'000) + ", '{}', 0, 1, 0, 1)");
  db.exec("INSERT INTO review_day_plan_items VALUES ('', " + std::to_string(plan_day) + ", '" +
          held + "', 'held')");
  EXPECT_THAT(surfaces(today().value()), ElementsAre("free"));
  limits(0, 0);
  EXPECT_EQ(today().value().overLimitCount, 1u);
  limits(20, 200);
  const auto makeup = build_study_queue(db.connection(), {kT0, plan_day, 100}, true).value();
  EXPECT_THAT(surfaces(makeup), ElementsAre("held", "free"));

  db.exec("UPDATE review_day_plans SET is_complete = 1");
  EXPECT_THAT(surfaces(today().value()), ElementsAre("held", "free"));
}

TEST_F(StudyQueueTest, WordbookOrderSortsBeforeEveryOtherKey) {
  db.use_wordbook("book-1");
  for (const char* word : {"pear", "apple", "fig"}) {
    new_item(word);
    db.exec("UPDATE learning_items SET wordbook_id = 'book-1' WHERE surface = '" +
            std::string(word) + "'");
  }
  db.exec(R"(INSERT INTO user_preferences VALUES ('korvale.wordbook.settings.v1.book-1.record',
             '{"order":"alphabetical"}', 1, 0))");
  EXPECT_THAT(surfaces(today().value()), ElementsAre("apple", "fig", "pear"));

  db.exec(R"(UPDATE user_preferences SET value_json = '{"order":"morpheme",
             "morphemeWords":["pear","fig"]}')");
  EXPECT_THAT(surfaces(today().value()), ElementsAre("pear", "fig", "apple"));

  // Without a settings row the importance decides.
  db.exec("DELETE FROM user_preferences");
  db.exec("UPDATE learning_items SET importance = 5 WHERE surface = 'fig'");
  EXPECT_EQ(surfaces(today().value()).front(), "fig");
}

TEST_F(StudyQueueTest, OnlyThePageIsHydratedAndEveryBuildIsLogged) {
  for (int i = 0; i < 5; ++i) new_item("w" + std::to_string(i));
  std::vector<std::string> lines;
  auto previous =
      logging::set_sink([&](logging::Level, std::string_view target, std::string_view text) {
        if (target == "KorvaleWorkspace") lines.emplace_back(text);
      });
  const auto queue = today(2);
  logging::set_sink(std::move(previous));
  ASSERT_TRUE(queue);
  EXPECT_EQ(queue->items.size(), 2u);
  EXPECT_EQ(queue->remainingNew, 20u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0],
              ::testing::MatchesRegex("phases GetStudyQueue total=[0-9]+ms daily_usage=[0-9]+us "
                                      "candidates=[0-9]+us ordering=[0-9]+us hydrate=[0-9]+us"));
}

}  // namespace
}  // namespace korvale::learning::repository
