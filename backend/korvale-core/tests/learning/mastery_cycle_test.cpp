#include "learning/mastery_cycle.hpp"

#include "learning_fixture.hpp"

namespace korvale::learning {
namespace {

constexpr int64_t kDay = 86'400'000;

class MasteryCycleTest : public testing::LearningDatabaseTest {
 protected:
  // Appends one answer to the item's first card; days are UTC days from the epoch.
  void answer(const std::string& card_id, const char* rating, int64_t day, int64_t offset_ms = 0) {
    auto stmt = db().prepare_uncached(
        "INSERT INTO review_events (id, card_id, rating, reviewed_at_ms, elapsed_ms, "
        "base_card_revision, result_card_revision, previous_due_at_ms, scheduled_due_at_ms, "
        "stability, difficulty, interval_days, algorithm_revision, created_at_ms) "
        "VALUES (?1, ?2, ?3, ?4, 0, 0, 1, 0, ?4, 1.0, 5.0, 1.0, 'x', ?4)");
    stmt.bind(1, ids::new_uuid_v7())
        .bind(2, card_id)
        .bind(3, rating)
        .bind(4, day * kDay + offset_ms);
    ASSERT_TRUE(stmt.execute());
  }
};

struct MasteryCase {
  const char* name;
  const char* start_state;
  std::vector<std::pair<const char*, int64_t>> answers;  // rating, day
  const char* expected_state;
};

TEST_F(MasteryCycleTest, StateFollowsTheAnswerHistory) {
  const MasteryCase cases[] = {
      {"four goods on two days",
       "LEARNING",
       {{"GOOD", 1}, {"GOOD", 1}, {"GOOD", 2}, {"GOOD", 2}},
       "LEARNING"},
      {"fifth good on a third day",
       "LEARNING",
       {{"GOOD", 1}, {"GOOD", 1}, {"GOOD", 2}, {"GOOD", 2}, {"GOOD", 3}},
       "KNOWN"},
      {"goods on days 1 2 3 3",
       "LEARNING",
       {{"GOOD", 1}, {"GOOD", 2}, {"GOOD", 3}, {"GOOD", 3}},
       "KNOWN"},
      {"again lowers the count",
       "LEARNING",
       {{"GOOD", 1}, {"AGAIN", 1}, {"GOOD", 2}, {"GOOD", 3}, {"GOOD", 3}},
       "LEARNING"},
      {"again then enough",
       "LEARNING",
       {{"GOOD", 1}, {"AGAIN", 1}, {"GOOD", 2}, {"GOOD", 3}, {"GOOD", 3}, {"GOOD", 3}},
       "KNOWN"},
      {"hard neither counts nor breaks",
       "LEARNING",
       {{"GOOD", 1}, {"HARD", 1}, {"GOOD", 2}, {"GOOD", 3}, {"GOOD", 3}},
       "KNOWN"},
      {"last again keeps learning",
       "LEARNING",
       {{"GOOD", 1}, {"GOOD", 2}, {"GOOD", 3}, {"GOOD", 3}, {"AGAIN", 4}},
       "LEARNING"},
      {"known stays known without again", "KNOWN", {{"AGAIN", 1}, {"HARD", 2}}, "KNOWN"},
      {"suspended never changes",
       "SUSPENDED",
       {{"GOOD", 1}, {"GOOD", 2}, {"GOOD", 3}, {"GOOD", 3}},
       "SUSPENDED"},
  };
  for (const auto& c : cases) {
    auto item = collected(std::string("word") + std::to_string(&c - cases));
    const std::string card = item.reviewCards.at(0).id;
    ASSERT_TRUE(db().exec("UPDATE learning_items SET state = '" + std::string(c.start_state) +
                          "' WHERE id = '" + item.id + "'"));
    // For "known stays known", the AGAIN is earlier than the last answer.
    for (const auto& [rating, day] : c.answers) answer(card, rating, day);
    ASSERT_TRUE(repository::recompute_mastery_cycle(db(), card)) << c.name;
    EXPECT_EQ(text("SELECT state FROM learning_items WHERE id = '" + item.id + "'"),
              c.expected_state)
        << c.name;
  }
}

TEST_F(MasteryCycleTest, KnownItemAnsweredAgainStartsANewCycleOnce) {
  auto item = collected("apple");
  const std::string card = item.reviewCards.at(0).id;
  const std::string where = " FROM learning_items WHERE id = '" + item.id + "'";
  ASSERT_TRUE(db().exec("UPDATE learning_items SET state = 'KNOWN' WHERE id = '" + item.id + "'"));
  const int64_t revision = count("SELECT revision" + where);
  answer(card, "AGAIN", 5);
  ASSERT_TRUE(repository::recompute_mastery_cycle(db(), card));
  const std::string first_again = text("SELECT id FROM review_events ORDER BY id DESC LIMIT 1");
  EXPECT_EQ(text("SELECT state" + where), "LEARNING");
  EXPECT_EQ(text("SELECT mastery_cycle_start_event_id" + where), first_again);
  EXPECT_EQ(count("SELECT revision" + where), revision + 1);
  EXPECT_EQ(count("SELECT updated_at_ms" + where), 5 * kDay);

  answer(card, "AGAIN", 6);
  ASSERT_TRUE(repository::recompute_mastery_cycle(db(), card));
  EXPECT_EQ(text("SELECT mastery_cycle_start_event_id" + where), first_again);
  EXPECT_EQ(count("SELECT revision" + where), revision + 1);

  // Only answers after the cycle start count: four goods on three new days master it again.
  for (int64_t day : {7, 8, 9, 9}) answer(card, "GOOD", day);
  ASSERT_TRUE(repository::recompute_mastery_cycle(db(), card));
  EXPECT_EQ(text("SELECT state" + where), "KNOWN");
}

TEST_F(MasteryCycleTest, UnknownRatingFailsTheCaller) {
  auto item = collected("apple");
  const std::string card = item.reviewCards.at(0).id;
  answer(card, "GOOD", 1);
  // The CHECK of review_events would refuse the text; lift it the way a damaged file could.
  ASSERT_TRUE(db().exec("PRAGMA writable_schema=ON"));
  ASSERT_TRUE(db().exec("PRAGMA ignore_check_constraints=ON"));
  ASSERT_TRUE(db().exec("UPDATE review_events SET rating = 'MEH'"));
  auto result = repository::recompute_mastery_cycle(db(), card);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::DatabaseOperationFailed);
  EXPECT_EQ(result.error().message, "复习记录评分无效");
}

}  // namespace
}  // namespace korvale::learning
