#include "learning/batch_import.hpp"

#include "learning/wordbook_listing.hpp"
#include "learning_fixture.hpp"

namespace korvale::learning {
namespace {

using repository::ImportLearningItemRequest;

class BatchImportTest : public testing::LearningDatabaseTest {
 protected:
  static ImportLearningItemRequest record(const std::string& word, LearningItemState state,
                                          std::vector<std::string> tags = {},
                                          bool progress = false) {
    ImportLearningItemRequest item;
    item.request = collect(word, std::nullopt, 1'000);
    item.request.tags = std::move(tags);
    item.targetState = state;
    item.updatedAtMs = 5'000;
    item.hasLearningProgress = progress;
    return item;
  }
  static ImportLearningItemRequest eudic(const std::string& word) {
    return record(word, LearningItemState::Learning, {"vu词典", "vu学习记录"});
  }
  auto import(std::vector<ImportLearningItemRequest> items, std::string_view book = "") {
    return repository::import_learning_items_batch(db(), book, items);
  }
};

TEST_F(BatchImportTest, CreatesThenMatchesAndEndsInTheTargetState) {
  auto report =
      import({record("apple", LearningItemState::Known), record("apple", LearningItemState::Known),
              record("pear", LearningItemState::Learning, {}, true)});
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(*report, (repository::LearningItemImportBatchReport{2, 1, 0}));

  EXPECT_EQ(text("SELECT state FROM learning_items WHERE surface = 'apple'"), "KNOWN");
  EXPECT_EQ(count("SELECT revision FROM learning_items WHERE surface = 'apple'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM review_cards c JOIN learning_items i ON i.id = "
                  "c.learning_item_id WHERE i.surface = 'apple' AND c.stability = 7.0"),
            2);
  // Learning progress marks exactly one card studied: the first by kind text.
  EXPECT_EQ(text("SELECT c.kind FROM review_cards c JOIN learning_items i ON i.id = "
                 "c.learning_item_id WHERE i.surface = 'pear' AND c.last_reviewed_at_ms = 5000"),
            "MEANING_RECALL");
  EXPECT_EQ(
      count("SELECT count(*) FROM review_cards c JOIN learning_items i ON i.id = "
            "c.learning_item_id WHERE i.surface = 'pear' AND c.last_reviewed_at_ms IS NOT NULL"),
      1);
  // The second apple changed nothing: its response is recorded without an event.
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE operation = 'IMPORT_LEARNING_ITEM'"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM request_replays"), 3);
}

// A record that creates its item takes a shorter way to the target state than one that meets an
// existing item; both must leave the item and every card as the full state change would.
TEST_F(BatchImportTest, ANewItemEndsInTheTargetStateOnEveryCard) {
  struct Case {
    const char* word;
    LearningItemState state;
    bool progress;
    const char* item;        // state|revision|updated_at_ms
    const char* cards;       // kind|enabled|stability|difficulty|last_reviewed|due|revision|updated
    const char* projection;  // state|has_review_progress|updated_at_ms
  };
  const Case cases[] = {
      {"known", LearningItemState::Known, false, "KNOWN|1|5000",
       "MEANING_RECALL|1|7.0|5.0|5000|604805000|1|5000;SPELLING|1|7.0|5.0|5000|604805000|1|5000",
       "KNOWN|1|5000"},
      {"studied", LearningItemState::Learning, true, "LEARNING|0|1000",
       "MEANING_RECALL|1|1.0|5.0|5000|5000|1|5000;SPELLING|1|-|-|-|1000|0|1000", "LEARNING|1|5000"},
      {"fresh", LearningItemState::Learning, false, "LEARNING|0|1000",
       "MEANING_RECALL|1|-|-|-|1000|0|1000;SPELLING|1|-|-|-|1000|0|1000", "LEARNING|0|1000"},
  };
  std::vector<ImportLearningItemRequest> items;
  for (const auto& c : cases) items.push_back(record(c.word, c.state, {}, c.progress));
  auto report = import(std::move(items));
  ASSERT_TRUE(report) << report.error().message;
  // One learning without progress, one with, one known.
  EXPECT_EQ(text("SELECT learning || '|' || known || '|' || unlearned FROM "
                 "learning_item_state_counts"),
            "2|1|1");
  for (const auto& c : cases) {
    const std::string word = c.word;
    EXPECT_EQ(text("SELECT state || '|' || revision || '|' || updated_at_ms FROM learning_items "
                   "WHERE surface = '" +
                   word + "'"),
              c.item)
        << word;
    EXPECT_EQ(text("SELECT group_concat(kind || '|' || is_enabled || '|' || ifnull(stability, '-') "
                   "|| '|' || ifnull(difficulty, '-') || '|' || ifnull(last_reviewed_at_ms, '-') "
                   "|| '|' || due_at_ms || '|' || revision || '|' || updated_at_ms, ';') FROM "
                   "(SELECT c.* FROM review_cards c JOIN learning_items i ON i.id = "
                   "c.learning_item_id WHERE i.surface = '" +
                   word + "' ORDER BY c.kind)"),
              c.cards)
        << word;
    EXPECT_EQ(text("SELECT p.state || '|' || p.has_review_progress || '|' || p.updated_at_ms FROM "
                   "learning_item_status_projection p JOIN learning_items i ON i.id = p.item_id "
                   "WHERE i.surface = '" +
                   word + "'"),
              c.projection)
        << word;
    // The stored response is the item as it now stands.
    EXPECT_EQ(count("SELECT count(*) FROM request_replays r JOIN learning_items i ON "
                    "json_extract(r.response_json, '$.id') = i.id AND "
                    "json_extract(r.response_json, '$.revision') = i.revision AND "
                    "json_extract(r.response_json, '$.state') = i.state WHERE i.surface = '" +
                    word + "'"),
              1)
        << word;
  }
}

TEST_F(BatchImportTest, AnInvalidLastRecordLeavesNoTrace) {
  auto report = import(
      {record("apple", LearningItemState::Learning), record("pear", LearningItemState::Suspended)});
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().details["field"], "targetState");
  EXPECT_EQ(report.error().message, "导入学习记录只能写入学习中或已掌握状态");
  EXPECT_EQ(count("SELECT count(*) FROM learning_items"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM request_replays"), 0);
}

TEST_F(BatchImportTest, ARepeatedBatchFailsAtItsFirstReplayRow) {
  std::vector<ImportLearningItemRequest> batch{record("apple", LearningItemState::Learning)};
  ASSERT_TRUE(import(batch));
  const int64_t outbox = count("SELECT count(*) FROM sync_outbox");
  auto again = import(batch);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "写入幂等请求记录失败");
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), outbox);
}

TEST_F(BatchImportTest, EudicSetArchivesEarlierEudicItemsInEveryWordbook) {
  ASSERT_TRUE(import({eudic("old")}, "book-1"));
  ASSERT_TRUE(import({eudic("kept")}));
  ASSERT_TRUE(import({record("mine", LearningItemState::Learning, {"vu词典"})}));
  auto report = import({eudic("kept"), eudic("new")});
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(*report, (repository::LearningItemImportBatchReport{1, 1, 0}));
  EXPECT_EQ(text("SELECT state FROM learning_items WHERE surface = 'old'"), "ARCHIVED");
  EXPECT_EQ(text("SELECT state FROM learning_items WHERE surface = 'kept'"), "LEARNING");
  EXPECT_EQ(text("SELECT state FROM learning_items WHERE surface = 'mine'"), "LEARNING");
  const std::string old_id = text("SELECT id FROM learning_items WHERE surface = 'old'");
  EXPECT_EQ(text("SELECT client_request_id FROM sync_outbox WHERE event_type = "
                 "'LEARNING_ITEM_ARCHIVED'"),
            "eudic-learning-import-archive-" + old_id + "-5000");
  EXPECT_EQ(count("SELECT count(*) FROM review_cards c JOIN learning_items i ON i.id = "
                  "c.learning_item_id WHERE i.surface = 'old' AND c.is_enabled = 1"),
            0);
  // Every changed record of a Eudic set is an authoritative update, new items included.
  EXPECT_EQ(text("SELECT event_type FROM sync_outbox s JOIN learning_items i ON i.id = "
                 "s.aggregate_id WHERE i.surface = 'new'"),
            "LEARNING_ITEM_UPDATED");
}

TEST_F(BatchImportTest, ChineseMeaningReplacesALatinOne) {
  auto first = record("apple", LearningItemState::Learning);
  first.request.userMeaning = "fruit";
  ASSERT_TRUE(import({first}));
  auto second = record("apple", LearningItemState::Learning);
  second.request.userMeaning = "n. 苹果";
  ASSERT_TRUE(import({second}));
  EXPECT_EQ(text("SELECT user_meaning FROM learning_items"), "n. 苹果");
  auto third = record("apple", LearningItemState::Learning);
  third.request.userMeaning = "apple tree";
  ASSERT_TRUE(import({third}));
  EXPECT_EQ(text("SELECT user_meaning FROM learning_items"), "n. 苹果");
}

TEST_F(BatchImportTest, EnsureWordsSkipsExistingKeysEvenArchived) {
  std::vector<std::string> words{"apple", " apple ", "look up", "pear"};
  auto first = repository::ensure_wordbook_words(db(), "book-1", words, 100);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, (repository::LearningItemImportBatchReport{3, 0, 0}));
  EXPECT_EQ(text("SELECT kind FROM learning_items WHERE surface = 'look up'"), "PHRASE");
  ASSERT_TRUE(db().exec("UPDATE learning_items SET state = 'ARCHIVED' WHERE surface = 'pear'"));
  auto second = repository::ensure_wordbook_words(db(), "book-1", words, 200);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (repository::LearningItemImportBatchReport{0, 3, 0}));
  EXPECT_EQ(*repository::ensure_wordbook_words(db(), "book-1", {}, 0),
            (repository::LearningItemImportBatchReport{}));

  std::vector<std::string> too_many(10'001, "x");
  auto refused = repository::ensure_wordbook_words(db(), "book-1", too_many, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().details["field"], "wordbookWords");
}

}  // namespace
}  // namespace korvale::learning
