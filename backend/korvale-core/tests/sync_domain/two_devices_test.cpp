// Two real devices, segments carried between them in memory: what one collects and edits appears
// on the other, and repeating an apply call changes nothing.
#include <gtest/gtest.h>

#include <set>

#include "learning/review_submission.hpp"
#include "peer_fixture.hpp"

namespace korvale::sync::testing {
namespace {

class TwoDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = create_workspace(a_);
    ASSERT_TRUE(b_.sync().restore_workspace(keys_.recovery_code, keys_.marker, kNow));
  }

  void carry(Device& from, Device& to, int64_t at) {
    RemoteObjects objects;
    upload_all(from, objects, at);
    for (const auto& [path, envelope] : objects) {
      if (sent_.insert(path).second) ingest(to, path, envelope, at);
    }
  }

  // Answers the item's card of one kind on the device, as the review screen does.
  void answer(Device& device, const learning::LearningItemView& item, learning::ReviewKind kind,
              learning::ReviewRating rating, int64_t at) {
    const auto card = std::find_if(item.reviewCards.begin(), item.reviewCards.end(),
                                   [&](const auto& c) { return c.kind == kind; });
    ASSERT_NE(card, item.reviewCards.end());
    const auto revision =
        device.count("SELECT revision FROM review_cards WHERE id = '" + card->id + "'");
    learning::repository::SubmitReviewRequest request;
    request.clientRequestId = ids::new_uuid_v7();
    request.cardId = card->id;
    request.baseCardRevision = static_cast<uint64_t>(revision);
    request.reviewedAtMs = at;
    request.elapsedMs = 4'000;
    request.rating = rating;
    auto& learning = device.learning();
    auto outcome =
        learning::repository::submit_review_impl(learning.connection, learning.wordbook_scope,
                                                 learning.scheduler_model, request, std::nullopt);
    ASSERT_TRUE(outcome) << outcome.error().message;
  }

  // Edits the item's meaning on the device: a local change that the next received event of the
  // item keeps as this device's checkpoint.
  void edit_meaning(Device& device, const std::string& item_id, const std::string& meaning,
                    int64_t at) {
    auto view = learning::repository::load_learning_item_view(device.db(), item_id);
    ASSERT_TRUE(view);
    learning::repository::UpdateLearningItemRequest request;
    request.clientRequestId = ids::new_uuid_v7();
    request.itemId = item_id;
    request.expectedRevision = view->revision;
    request.userMeaning = meaning;
    request.state = view->state;
    for (const auto& card : view->reviewCards) {
      if (card.isEnabled) request.enabledReviewKinds.push_back(card.kind);
    }
    request.updatedAtMs = at;
    auto updated = learning::repository::update_learning_item(device.learning(), request);
    ASSERT_TRUE(updated) << updated.error().message;
  }

  korvale::testing::TempDir dir_;
  Device a_{dir_.file("a.db")};
  Device b_{dir_.file("b.db")};
  WorkspaceKeys keys_;
  std::set<std::string> sent_;
};

TEST_F(TwoDevices, CollectedWordsAppearOnTheOtherDevice) {
  collect(a_, "apple", kNow + 10, {"Fruit", "food"});
  collect(a_, "pear", kNow + 20, {"fruit"});
  carry(a_, b_, kNow + 30);
  const auto reports = apply_until_stable(b_, kNow + 40);
  ASSERT_FALSE(reports.empty());
  const auto& first = reports.front();
  EXPECT_GT(first.applied_events, 0u);
  EXPECT_EQ(first.quarantined_deliveries, 0u);
  EXPECT_EQ(first.dependency_pending_deliveries, 0u);
  for (const auto& detail : first.events) {
    EXPECT_EQ(detail.state, domain::SyncDeliveryState::Applied)
        << detail.event_type << " " << detail.reason_code.value_or("");
  }
  EXPECT_EQ(reports.back().pending_batch_count, 0u);
  EXPECT_EQ(learning_dump(a_), learning_dump(b_));
}

TEST_F(TwoDevices, ASecondCallRightAfterChangesNothing) {
  collect(a_, "apple", kNow + 10, {"fruit"});
  carry(a_, b_, kNow + 30);
  auto first = b_.sync().apply_pending_sync_domain_events(16, kNow + 40);
  ASSERT_TRUE(first) << first.error().message;
  const auto dump = learning_dump(b_);
  const auto changes = sqlite3_total_changes64(b_.sync().connection().raw());
  auto second = b_.sync().apply_pending_sync_domain_events(16, kNow + 41);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_TRUE(second->events.empty());
  EXPECT_EQ(sqlite3_total_changes64(b_.sync().connection().raw()), changes);
  EXPECT_EQ(learning_dump(b_), dump);
}

// A device that edited an item keeps a checkpoint of its own state when the other device's answers
// arrive; the card schedule must still be the replay of every answer, as on the other device.
TEST_F(TwoDevices, CardSchedulesFollowTheWholeHistoryWhateverLocalEditsCame) {
  constexpr int64_t kDay = 86'400'000;
  const auto apple = collect(a_, "apple", kNow + 10, {"fruit"});
  carry(a_, b_, kNow + 20);
  apply_until_stable(b_, kNow + 30);

  using learning::ReviewKind;
  using learning::ReviewRating;
  answer(a_, apple, ReviewKind::MeaningRecall, ReviewRating::Good, kNow + kDay);
  answer(a_, apple, ReviewKind::Spelling, ReviewRating::Hard, kNow + kDay + 5);
  edit_meaning(b_, apple.id, "苹果", kNow + 2 * kDay);
  answer(b_, apple, ReviewKind::MeaningRecall, ReviewRating::Again, kNow + 3 * kDay);
  answer(b_, apple, ReviewKind::Spelling, ReviewRating::Easy, kNow + 4 * kDay);
  ASSERT_FALSE(HasFatalFailure());

  carry(a_, b_, kNow + 5 * kDay);
  carry(b_, a_, kNow + 5 * kDay);
  apply_until_stable(a_, kNow + 5 * kDay + 1);
  apply_until_stable(b_, kNow + 5 * kDay + 1);
  EXPECT_EQ(b_.count("SELECT count(*) FROM learning_sync_checkpoints"), 1);  // B's own edit
  EXPECT_EQ(a_.count("SELECT count(*) FROM review_events"), 4);
  const auto schedules = [](Device& device) {
    return dump_query(device,
                      "SELECT c.id, c.due_at_ms, c.stability, c.difficulty, c.last_reviewed_at_ms,"
                      " c.revision, e.id, e.previous_due_at_ms, e.scheduled_due_at_ms"
                      " FROM review_cards AS c JOIN review_events AS e ON e.card_id = c.id"
                      " ORDER BY c.id, e.reviewed_at_ms");
  };
  EXPECT_EQ(schedules(a_), schedules(b_)) << dump_difference(schedules(a_), schedules(b_));
}

// A archives a word and collects it again (a new item) while B, which has not seen the archive,
// edits the old item: both items stand for one word. Each device merges them into the item
// created first instead of setting the edit aside, and nothing stays quarantined or dirty.
TEST_F(TwoDevices, AnEditThatRevivesAnArchivedWordMergesWithItsNewItem) {
  const auto apple = collect(a_, "apple", kNow + 10);
  carry(a_, b_, kNow + 20);
  apply_until_stable(b_, kNow + 30);

  learning::repository::ArchiveLearningItemRequest archive;
  archive.clientRequestId = ids::new_uuid_v7();
  archive.itemId = apple.id;
  archive.expectedRevision = apple.revision;
  archive.archivedAtMs = kNow + 100;
  ASSERT_TRUE(learning::repository::archive_learning_item(a_.learning(), archive));
  const auto again = collect(a_, "apple", kNow + 200);
  ASSERT_NE(again.id, apple.id);
  edit_meaning(b_, apple.id, "苹果", kNow + 300);
  ASSERT_FALSE(HasFatalFailure());

  carry(a_, b_, kNow + 400);
  carry(b_, a_, kNow + 400);
  apply_until_stable(a_, kNow + 500);
  apply_until_stable(b_, kNow + 500);
  for (Device* device : {&a_, &b_}) {
    EXPECT_EQ(device->count("SELECT count(*) FROM sync_domain_events WHERE state <> 'APPLIED'"), 0)
        << dump_query(*device, "SELECT event_type, state, reason_code FROM sync_domain_events");
    EXPECT_EQ(device->count("SELECT count(*) FROM sync_dirty_aggregates"), 0);
    EXPECT_EQ(dump_query(*device, "SELECT id, state FROM learning_items"), apple.id + "|LEARNING\n")
        << device->path();
    EXPECT_EQ(device->count("SELECT count(*) FROM learning_item_aliases WHERE alias_item_id = '" +
                            again.id + "' AND canonical_item_id = '" + apple.id + "'"),
              1);
  }
}

}  // namespace
}  // namespace korvale::sync::testing
