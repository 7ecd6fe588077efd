#include "learning/wordbook_scope.hpp"

#include "learning/core_database.hpp"
#include "learning/wordbook_listing.hpp"
#include "learning_fixture.hpp"

namespace korvale::learning {
namespace {

using repository::apply_wordbook_scope;
using repository::card_in_wordbook_scope;
using repository::get_state_counts;

class WordbookScopeTest : public testing::LearningDatabaseTest {};

struct ScopeIdCase {
  std::string id;
  bool valid;
};

TEST_F(WordbookScopeTest, AcceptsOnlyShortAsciiIdsAndKeepsTheScopeOnRefusal) {
  const ScopeIdCase cases[] = {
      {"", true},
      {std::string(80, 'a'), true},
      {"exam-CET4-2016", true},
      {std::string(81, 'a'), false},
      {"a_b", false},
      {"a b", false},
      {"单词", false},
  };
  ASSERT_TRUE(apply_wordbook_scope(db(), "kept"));
  for (const auto& c : cases) {
    auto result = apply_wordbook_scope(db(), c.id);
    EXPECT_EQ(result.has_value(), c.valid) << c.id;
    if (!c.valid) {
      EXPECT_EQ(result.error().kind, ErrorKind::InvalidArgument);
      EXPECT_EQ(result.error().message, "单词本标识无效");
      EXPECT_EQ(result.error().details["field"], "wordbookId");
      EXPECT_EQ(text("SELECT id FROM active_wordbook_scope"), "kept");
    } else {
      ASSERT_TRUE(apply_wordbook_scope(db(), "kept"));
    }
  }
  EXPECT_EQ(count("SELECT count(*) FROM active_wordbook_scope"), 1);
}

TEST_F(WordbookScopeTest, ScopedViewsAndCountsFollowTheActiveWordbook) {
  collected("apple");
  collected("pear");
  collected("apple", std::nullopt, "book-1");
  EXPECT_EQ(count("SELECT count(*) FROM active_wordbook_items"), 2);
  auto counts = get_state_counts(db());
  ASSERT_TRUE(counts);
  EXPECT_EQ(*counts, (repository::LearningItemStateCounts{2, 0, 2, 0, 0}));

  ASSERT_TRUE(apply_wordbook_scope(db(), "book-1"));
  EXPECT_EQ(count("SELECT count(*) FROM active_wordbook_items"), 1);
  EXPECT_EQ(*get_state_counts(db()), (repository::LearningItemStateCounts{1, 0, 1, 0, 0}));

  ASSERT_TRUE(apply_wordbook_scope(db(), "empty-book"));
  EXPECT_EQ(*get_state_counts(db()), (repository::LearningItemStateCounts{}));
}

TEST_F(WordbookScopeTest, CardOfAnotherWordbookIsReportedLikeAMissingCard) {
  auto item = collected("apple", std::nullopt, "book-1");
  const std::string card_id = item.reviewCards.at(0).id;
  ASSERT_TRUE(apply_wordbook_scope(db(), "book-1"));
  EXPECT_TRUE(card_in_wordbook_scope(db(), card_id));

  ASSERT_TRUE(apply_wordbook_scope(db(), ""));
  for (const std::string& id : {card_id, ids::new_uuid_v7()}) {
    auto result = card_in_wordbook_scope(db(), id);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "找不到指定的学习数据");
    EXPECT_EQ(result.error().details["reason"], "ENTITY_NOT_FOUND");
    EXPECT_EQ(result.error().details["entityType"], "REVIEW_CARD");
    EXPECT_EQ(result.error().details["entityId"], id);
  }
}

TEST_F(WordbookScopeTest, DropLeavesNoTemporaryObject) {
  ASSERT_TRUE(repository::drop_wordbook_projections(db()));
  EXPECT_EQ(count("SELECT count(*) FROM temp.sqlite_master"), 0);
}

}  // namespace
}  // namespace korvale::learning

namespace korvale::learning {
namespace {

TEST(WordbookScopeCommand, RemembersTheIdOnlyWhenTheScopeChanged) {
  korvale::testing::TempDir dir;
  auto connection = db::Connection::open(dir.file("korvale.db"));
  ASSERT_TRUE(connection);
  auto database = repository::open_database(std::move(*connection));
  ASSERT_TRUE(database) << database.error().message;
  EXPECT_EQ(database->wordbook_scope, "");
  ASSERT_TRUE(repository::set_wordbook_scope(*database, "book-1"));
  EXPECT_EQ(database->wordbook_scope, "book-1");
  EXPECT_FALSE(repository::set_wordbook_scope(*database, "bad id"));
  EXPECT_EQ(database->wordbook_scope, "book-1");
  auto item =
      repository::collect_learning_item(*database, testing::LearningDatabaseTest::collect("apple"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->wordbookId, "book-1");
}

}  // namespace
}  // namespace korvale::learning
