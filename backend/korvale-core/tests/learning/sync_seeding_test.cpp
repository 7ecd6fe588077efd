#include "learning/sync_seeding.hpp"

#include "learning/batch_import.hpp"
#include "learning/request_replays.hpp"
#include "learning_fixture.hpp"

namespace korvale::learning {
namespace {

class SyncSeedingTest : public testing::LearningDatabaseTest {
 protected:
  // A local review submission event of the item's first card, as the submission writes it.
  void submit_review_event(const LearningItemView& item, int64_t reviewed_at_ms) {
    ReviewOutcome outcome;
    outcome.eventId = ids::new_uuid_v7();
    outcome.card = item.reviewCards.at(0);
    ASSERT_TRUE(repository::enqueue_review_submitted(db(), outcome.card.id, ids::new_uuid_v7(),
                                                     nlohmann::json::object(), outcome,
                                                     reviewed_at_ms));
    ASSERT_TRUE(db().exec(
        "UPDATE review_cards SET last_reviewed_at_ms = " + std::to_string(reviewed_at_ms) +
        ", stability = 1.0, difficulty = 5.0 "
        "WHERE id = '" +
        outcome.card.id + "'"));
  }
};

TEST_F(SyncSeedingTest, ExportCoversEachNewestLocalChangeOnce) {
  EXPECT_EQ(*repository::export_learning_checkpoints(db(), 10'000), 0u);
  auto apple = collected("apple");
  EXPECT_EQ(*repository::export_learning_checkpoints(db(), 10'000), 1u);
  EXPECT_EQ(*repository::export_learning_checkpoints(db(), 10'000), 0u);
  const std::string payload =
      text("SELECT payload_json FROM sync_outbox WHERE operation = 'SYNC_LEARNING_CHECKPOINT_V1'");
  auto json = nlohmann::json::parse(payload);
  EXPECT_EQ(json["authoritativeReviewProgress"], true);
  EXPECT_EQ(json["stateCheckpointAtMs"], 1'000);
  EXPECT_TRUE(json["masteryCycleStartEventId"].is_null());
  EXPECT_EQ(count("SELECT count(*) FROM learning_sync_checkpoints"), 1);

  submit_review_event(apple, 3'000);
  EXPECT_EQ(*repository::export_learning_checkpoints(db(), 10'000), 1u);
  EXPECT_EQ(count("SELECT checkpoint_at_ms FROM learning_sync_checkpoints"), 3'000);
}

TEST_F(SyncSeedingTest, AnItemAheadOfTheClockWaitsWithoutStoppingTheOthers) {
  auto apple = collected("apple");
  collected("pear");
  submit_review_event(apple, 9'000);
  auto exported = repository::export_learning_checkpoints(db(), 8'999);
  ASSERT_TRUE(exported) << exported.error().message;
  EXPECT_EQ(*exported, 1u);  // pear; apple waits
  EXPECT_EQ(count("SELECT count(*) FROM learning_sync_checkpoint_exports WHERE item_id = '" +
                  apple.id + "'"),
            0);
  EXPECT_EQ(*repository::export_learning_checkpoints(db(), 9'000), 1u);  // apple, once due

  auto negative = repository::export_learning_checkpoints(db(), -1);
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().message, "学习状态同步时间早于记录时间");
  EXPECT_EQ(negative.error().details["field"], "checkpointAtMs");
}

TEST_F(SyncSeedingTest, SeedingCoversItemsWithoutEventsOnce) {
  // Items written without any event, as a database from before the outbox would hold them.
  auto apple = collected("apple");
  auto pear = collected("pear");
  ASSERT_TRUE(db().exec("DELETE FROM sync_outbox; DELETE FROM request_replays;"));
  ASSERT_TRUE(db().exec("UPDATE learning_items SET state = 'SUSPENDED' WHERE surface = 'pear'"));
  auto seeded = repository::seed_sync_outbox(db());
  ASSERT_TRUE(seeded) << seeded.error().message;
  EXPECT_EQ(*seeded, 1u);
  EXPECT_EQ(
      text("SELECT aggregate_id FROM sync_outbox WHERE operation = 'SYNC_SEED_LEARNING_ITEM'"),
      apple.id);
  EXPECT_EQ(*repository::seed_sync_outbox(db()), 0u);

  // Saved preferences are seeded once; never-saved ones (revision 0) are not.
  ASSERT_TRUE(db().exec("UPDATE review_preferences SET revision = 1, updated_at_ms = 7"));
  EXPECT_EQ(*repository::seed_sync_outbox(db()), 1u);
  EXPECT_EQ(count("SELECT created_at_ms FROM sync_outbox WHERE operation = "
                  "'SYNC_SEED_REVIEW_PREFERENCES'"),
            7);
  EXPECT_EQ(*repository::seed_sync_outbox(db()), 0u);
}

TEST_F(SyncSeedingTest, EudicItemsAreSeededOnceAfterTheirImport) {
  repository::ImportLearningItemRequest item;
  item.request = collect("apple");
  item.request.tags = {"vu词典", "vu学习记录"};
  item.updatedAtMs = 2'000;
  ASSERT_TRUE(repository::import_learning_items_batch(db(), "", std::vector{item}));
  EXPECT_EQ(*repository::seed_sync_outbox(db()), 1u);
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE operation = "
                  "'SYNC_SEED_EUDIC_LEARNING_ITEM_V3'"),
            1);
  EXPECT_EQ(*repository::seed_sync_outbox(db()), 0u);
}

TEST_F(SyncSeedingTest, BaselineKeepingStoresOnlyNewerLocalState) {
  auto apple = collected("apple");
  EXPECT_TRUE(repository::upsert_learning_checkpoint(db(), apple.id));
  EXPECT_EQ(count("SELECT count(*) FROM learning_sync_checkpoints"), 0);  // no import or edit yet

  repository::UpdateLearningItemRequest edit;
  edit.clientRequestId = ids::new_uuid_v7();
  edit.itemId = apple.id;
  edit.expectedRevision = 0;
  edit.state = LearningItemState::Learning;
  edit.updatedAtMs = 4'000;
  ASSERT_TRUE(repository::update_learning_item(db(), "", edit));
  ASSERT_TRUE(repository::upsert_learning_checkpoint(db(), apple.id));
  EXPECT_EQ(count("SELECT checkpoint_at_ms FROM learning_sync_checkpoints"), 4'000);
  const std::string snapshot = text("SELECT snapshot_json FROM learning_sync_checkpoints");
  EXPECT_EQ(snapshot.rfind("{\"masteryCycleStartEventId\":null,\"snapshot\":{", 0), 0u);

  ASSERT_TRUE(db().exec("UPDATE learning_sync_checkpoints SET checkpoint_at_ms = 9000"));
  ASSERT_TRUE(repository::upsert_learning_checkpoint(db(), apple.id));
  EXPECT_EQ(count("SELECT checkpoint_at_ms FROM learning_sync_checkpoints"), 9'000);
}

}  // namespace
}  // namespace korvale::learning
