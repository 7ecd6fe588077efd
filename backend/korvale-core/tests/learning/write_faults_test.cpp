// The learning store's writes, with their 1st, 2nd, 3rd ... statement step failing until they
// succeed: each failure answers an error and leaves the database as it was.
#include "write_faults.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "learning/batch_import.hpp"
#include "learning/review_preferences.hpp"
#include "learning/sync_seeding.hpp"
#include "learning/user_preferences.hpp"
#include "learning_fixture.hpp"

namespace korvale::learning::testing {
namespace {

using korvale::testing::expect_atomic_under_step_faults;

class WriteFaults : public LearningDatabaseTest {};

template <class T>
Status done(const Result<T>& result) {
  if (!result) return fail(result.error());
  return {};
}

TEST_F(WriteFaults, EveryWriteIsAllOrNothing) {
  const auto apple = collected("apple", "n. 苹果");
  const auto fast = collected("fast", "adj. 快速的");
  collected("rapid", "adj. 快速的");  // a choice neighbour of fast

  repository::UpdateLearningItemRequest update;
  update.clientRequestId = ids::new_uuid_v7();
  update.itemId = apple.id;
  update.expectedRevision = apple.revision;
  update.userMeaning = "n. 苹果树的果实";
  update.tags = {"fruit", "food"};
  update.enabledReviewKinds = {ReviewKind::MeaningRecall};
  update.updatedAtMs = 2'000;
  const repository::ArchiveLearningItemRequest archive{ids::new_uuid_v7(), fast.id, fast.revision,
                                                       3'000};
  const auto collect_new = collect("pear", "n. 梨");
  auto again = collect("apple");
  again.importance = 5;
  const repository::SaveUserPreferenceRequest preference{ids::new_uuid_v7(), "korvale.a.v1",
                                                         "{\"on\":true}", 4'000};
  const repository::SaveReviewPreferencesRequest review_preferences{
      ids::new_uuid_v7(), 0, 30, 300, 0.85, 3650, ReviewQueueOrder::DueFirst, false, 5, 5'000};

  struct Case {
    const char* name;
    std::function<Status()> write;
  };
  const Case cases[] = {
      {"collect a new word",
       [&] { return done(repository::collect_learning_item(db(), "", collect_new)); }},
      {"update an item", [&] { return done(repository::update_learning_item(db(), "", update)); }},
      {"archive an item with neighbours",
       [&] { return done(repository::archive_learning_item(db(), "", archive)); }},
      {"collect a known word again",
       [&] { return done(repository::collect_learning_item(db(), "", again)); }},
      {"save a preference",
       [&] { return done(repository::save_user_preference(db(), preference)); }},
      {"save review preferences",
       [&] { return done(repository::save_review_preferences(db(), review_preferences)); }},
  };
  for (const auto& c : cases) {
    EXPECT_GT(expect_atomic_under_step_faults(db(), c.name, c.write), 0u) << c.name;
  }
}

repository::ImportLearningItemRequest import_record(const std::string& word,
                                                    LearningItemState state,
                                                    std::vector<std::string> tags = {}) {
  repository::ImportLearningItemRequest item;
  item.request = LearningDatabaseTest::collect(word, "n. " + word, 1'000);
  item.request.tags = std::move(tags);
  item.targetState = state;
  item.updatedAtMs = 5'000;
  item.hasLearningProgress = state == LearningItemState::Learning;
  return item;
}

// The writes that touch many rows at once: batch imports (new, existing and archived-by-omission
// Eudic items), the sync outbox seeding and the checkpoint export.
TEST_F(WriteFaults, BatchWritesAreAllOrNothing) {
  const std::vector<std::string> eudic = {"vu词典", "vu学习记录"};
  auto earlier = import_record("orange", LearningItemState::Learning, eudic);
  ASSERT_TRUE(repository::import_learning_items_batch(db(), "", std::vector{earlier}));
  collected("apple", "n. 苹果");
  const auto pear = collected("pear", "n. 梨");
  // Items and saved preferences that never produced an event, as an old database holds them.
  ASSERT_TRUE(db().exec("DELETE FROM sync_outbox WHERE aggregate_id = '" + pear.id + "'"));
  ASSERT_TRUE(db().exec("UPDATE review_preferences SET revision = 1, updated_at_ms = 7"));

  // A complete Eudic set without "orange" archives it; "apple" exists, the rest are new.
  const std::vector<repository::ImportLearningItemRequest> eudic_set = {
      import_record("apple", LearningItemState::Known, eudic),
      import_record("plum", LearningItemState::Learning, eudic),
      import_record("fig", LearningItemState::Known, eudic)};
  const std::vector<repository::ImportLearningItemRequest> wordbook_words = {
      import_record("apple", LearningItemState::Learning),
      import_record("kiwi", LearningItemState::Learning)};

  struct Case {
    const char* name;
    std::function<Status()> write;
  };
  const Case cases[] = {
      {"import a complete Eudic set",
       [&] { return done(repository::import_learning_items_batch(db(), "", eudic_set)); }},
      {"ensure a wordbook's words",
       [&] { return done(repository::import_learning_items(db(), "", wordbook_words, true)); }},
      {"seed the sync outbox", [&] { return done(repository::seed_sync_outbox(db())); }},
      {"export learning checkpoints",
       [&] { return done(repository::export_learning_checkpoints(db(), 10'000)); }},
  };
  for (const auto& c : cases) {
    EXPECT_GT(expect_atomic_under_step_faults(db(), c.name, c.write), 0u) << c.name;
  }
}

}  // namespace
}  // namespace korvale::learning::testing
