#include "learning/choice_neighbors.hpp"

#include <functional>
#include <random>

#include "learning/choice_candidate_cache.hpp"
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

  // Every list the connection holds in memory equals the rows of its owner; returns how many
  // lists are held.
  size_t expect_held_lists_match_table(const std::string& step) {
    auto cache = repository::fresh_choice_cache(db());
    EXPECT_TRUE(cache);
    if (!cache) return 0;
    size_t held = 0;
    auto owners = db().prepare_uncached("SELECT id FROM learning_items");
    while (true) {
      auto row = owners.step();
      EXPECT_TRUE(row);
      if (!row || !*row) break;
      const std::string owner(owners.column_text(0));
      const auto* list = (*cache)->stored().find(owner);
      if (!list) continue;
      ++held;
      std::vector<std::string> in_memory;
      for (const auto& r : *list) {
        in_memory.push_back(owner + "|" + std::string(to_text(r.neighbor.source)) + "|" +
                            std::string(to_text(r.neighbor.relation)) + "|" +
                            std::to_string(r.rank) + "|" +
                            r.neighbor.neighbor_item_id.value_or("-") + "|" + r.neighbor.word +
                            "|" + r.neighbor.label + "|" + std::to_string(r.neighbor.score));
      }
      std::sort(in_memory.begin(), in_memory.end());
      std::vector<std::string> stored;
      for (auto& line : lists()) {
        if (line.starts_with(owner + "|")) stored.push_back(std::move(line));
      }
      EXPECT_EQ(in_memory, stored) << step;
    }
    return held;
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

TEST_F(ChoiceNeighborsTest, HeldListsFollowEveryOtherWriterOfTheTable) {
  struct Case {
    const char* name;
    std::function<void(const std::string& fast_id)> change;
  };
  const Case cases[] = {
      {"another connection rewrites a list",
       [this](const std::string& fast) {
         auto other = db::Connection::open(db_path());
         ASSERT_TRUE(other);
         auto stmt = other->prepare_uncached(
             "UPDATE learning_item_choice_neighbors SET word = 'changed' "
             "WHERE learning_item_id = ?1");
         stmt.bind(1, fast);
         ASSERT_TRUE(stmt.execute());
       }},
      {"a statement of this connection rewrites a list",
       [this](const std::string& fast) {
         auto stmt = db().prepare_uncached(
             "DELETE FROM learning_item_choice_neighbors WHERE learning_item_id = ?1 AND rank = 0");
         stmt.bind(1, fast);
         ASSERT_TRUE(stmt.execute());
       }},
      {"deleting an item clears the rows that name it",
       [this](const std::string& fast) {
         auto stmt = db().prepare_uncached("DELETE FROM learning_items WHERE id = ?1");
         stmt.bind(1, fast);
         ASSERT_TRUE(stmt.execute());
       }},
      {"an update of the lists rolls back",
       [this](const std::string&) {
         ASSERT_TRUE(
             db().exec("BEGIN IMMEDIATE; UPDATE learning_items SET user_meaning = 'adj. 快速的' "
                       "WHERE surface = 'slow'"));
         const std::string slow = text("SELECT id FROM learning_items WHERE surface = 'slow'");
         ASSERT_TRUE(repository::update_choice_neighbors_incremental(db(), slow, 7'000));
         ASSERT_TRUE(db().exec("ROLLBACK"));
       }},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(db().exec("DELETE FROM learning_items"));
    const auto fast = collected("fast", "adj. 快速的");
    collected("rapid", "adj. 快速的");
    collected("quick", "adj. 快的");
    collected("slow", "adj. 慢的");
    ASSERT_GT(expect_held_lists_match_table(std::string(c.name) + ": before"), 0u);
    c.change(fast.id);
    expect_held_lists_match_table(std::string(c.name) + ": after the change");
    collected("speedy", "adj. 迅速的");
    collected("swift", "adj. 快速");
    expect_held_lists_match_table(std::string(c.name) + ": after later collects");
  }
}

TEST_F(ChoiceNeighborsTest, RandomCollectsKeepTheListsOfAFullRebuild) {
  // Few letters and ideographs, so that new items keep entering and pushing out earlier
  // neighbours; a repeated form key now and then takes the full rebuild.
  std::mt19937 random(1217);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  const char* ideographs[] = {"快", "速", "慢", "几", "何", "学", "拿", "走"};
  const char* tags[] = {"", "n. ", "adj. "};
  for (int i = 1; i <= 160; ++i) {
    std::string word;
    for (size_t n = 3 + pick(4); n > 0; --n) word += "abcd"[pick(4)];
    std::string meaning = tags[pick(3)];
    for (size_t n = 1 + pick(3); n > 0; --n) meaning += ideographs[pick(8)];
    ASSERT_TRUE(repository::collect_learning_item(db(), "", collect(word, meaning, 1'000 + i)));
    if (i % 40 == 0) {
      // Each list is written as a unit: all rows of an owner carry the time of its last rewrite.
      EXPECT_EQ(count("SELECT count(*) FROM (SELECT learning_item_id "
                      "FROM learning_item_choice_neighbors GROUP BY learning_item_id "
                      "HAVING count(DISTINCT generated_at_ms) > 1)"),
                0);
      expect_same_as_full_rebuild(word.c_str());
    }
  }
}

}  // namespace
}  // namespace korvale::learning
