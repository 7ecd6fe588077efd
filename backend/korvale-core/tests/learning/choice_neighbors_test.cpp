#include "learning/choice_neighbors.hpp"

#include "learning/item_commands.hpp"
#include "learning_fixture.hpp"

namespace korvale::learning {
namespace {

class ChoiceNeighborsTest : public testing::LearningDatabaseTest {
 protected:
  // Every stored list, without the generation time.
  std::vector<std::string> lists() {
    std::vector<std::string> rows;
    auto stmt = db().prepare_uncached(
        "SELECT learning_item_id || '|' || source || '|' || relation || '|' || rank || '|' || "
        "COALESCE(neighbor_item_id, '-') || '|' || word || '|' || label || '|' || score "
        "FROM learning_item_choice_neighbors ORDER BY 1");
    while (true) {
      auto row = stmt.step();
      EXPECT_TRUE(row);
      if (!row || !*row) break;
      rows.emplace_back(stmt.column_text(0));
    }
    return rows;
  }

  void expect_same_as_full_rebuild(const char* step) {
    const auto kept = lists();
    ASSERT_TRUE(repository::clear_choice_neighbors(db(), 9'999));
    EXPECT_EQ(kept, lists()) << step;
  }
};

TEST_F(ChoiceNeighborsTest, CollectsAndEditsKeepTheListsOfAFullRebuild) {
  const std::pair<const char*, const char*> words[] = {
      {"geometry", "n. 几何学"},  {"geometric", "adj. 几何的"},
      {"geography", "n. 地理"},   {"rapid", "adj. 快速的"},
      {"quick", "adj. 快的"},     {"speedy", "adj. 迅速的"},
      {"participate", "v. 参加"}, {"take", "v. 拿"},
      {"taken", "v. 拿走"},       {"takeover", "n. 接管"},
      {"fast", "adj. 快速的"},    {"apple", "n. 苹果"},
  };
  std::vector<LearningItemView> items;
  for (const auto& [word, meaning] : words) {
    items.push_back(collected(word, meaning));
    expect_same_as_full_rebuild(word);
  }
  // An edit that changes a meaning, and one that suspends an item.
  repository::UpdateLearningItemRequest edit;
  edit.clientRequestId = ids::new_uuid_v7();
  edit.itemId = items[3].id;
  edit.expectedRevision = 0;
  edit.userMeaning = "n. 苹果树";
  edit.state = LearningItemState::Learning;
  edit.enabledReviewKinds = {ReviewKind::MeaningRecall};
  edit.updatedAtMs = 5'000;
  ASSERT_TRUE(repository::update_learning_item(db(), "", edit));
  expect_same_as_full_rebuild("meaning edit");
  edit.clientRequestId = ids::new_uuid_v7();
  edit.itemId = items[4].id;
  edit.state = LearningItemState::Suspended;
  ASSERT_TRUE(repository::update_learning_item(db(), "", edit));
  expect_same_as_full_rebuild("suspend");
}

TEST_F(ChoiceNeighborsTest, AFailedCollectLeavesNoCandidateBehind) {
  collected("fast", "adj. 快速的");
  ASSERT_TRUE(
      db().exec("CREATE TEMP TRIGGER fail_outbox BEFORE INSERT ON sync_outbox "
                "BEGIN SELECT RAISE(ABORT, 'injected'); END"));
  EXPECT_FALSE(repository::collect_learning_item(db(), "", collect("rapid", "adj. 快速的")));
  ASSERT_TRUE(db().exec("DROP TRIGGER temp.fail_outbox"));
  auto quick = collected("quick", "adj. 快速的");
  for (const auto& n : quick.choiceNeighbors) EXPECT_NE(n.word, "rapid");
  expect_same_as_full_rebuild("after a rolled-back collect");
}

TEST_F(ChoiceNeighborsTest, ArchiveMarksOwnersAndTheirReadCompletesTheRefresh) {
  auto fast = collected("fast", "adj. 快速的");
  auto rapid = collected("rapid", "adj. 快速的");
  ASSERT_FALSE(rapid.choiceNeighbors.empty());
  EXPECT_EQ(rapid.choiceNeighbors.front().word, "fast");
  ASSERT_TRUE(repository::archive_learning_item(
      db(), "", {ids::new_uuid_v7(), fast.id, fast.revision, 2'000}));
  EXPECT_EQ(count("SELECT count(*) FROM learning_item_choice_neighbor_refresh"), 1);
  auto view = repository::load_learning_item_view(db(), rapid.id);
  ASSERT_TRUE(view);
  for (const auto& n : view->choiceNeighbors) EXPECT_NE(n.word, "fast");
  EXPECT_EQ(count("SELECT count(*) FROM learning_item_choice_neighbor_refresh"), 0);
}

TEST_F(ChoiceNeighborsTest, IndexFollowsCommitsOfAnotherConnection) {
  auto fast = collected("fast", "adj. 快速的");
  // Another connection adds an eligible item the triggers of this one never saw.
  {
    auto other = db::Connection::open(db_path());
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->exec(
        "INSERT INTO learning_items (id, kind, surface, normalized_surface, language_tag, "
        "semantic_key, user_meaning, importance, state, revision, created_at_ms, updated_at_ms) "
        "VALUES ('019b0000-0000-7000-8000-000000000001', 'WORD', 'rapid', 'rapid', 'en', "
        "'k-rapid', "
        "'adj. 快速的', 1, 'LEARNING', 0, 1, 1)"));
  }
  auto quick = collected("quick", "adj. 快速的");
  std::vector<std::string> words;
  for (const auto& n : quick.choiceNeighbors) words.push_back(n.word);
  EXPECT_NE(std::find(words.begin(), words.end(), "rapid"), words.end());
}

}  // namespace
}  // namespace korvale::learning
