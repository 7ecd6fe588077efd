#include "learning/item_commands.hpp"

#include <functional>

#include "learning/request_replays.hpp"
#include "learning_fixture.hpp"

namespace korvale::learning {
namespace {

using repository::ArchiveLearningItemRequest;
using repository::UpdateLearningItemRequest;

class ItemCommandsTest : public testing::LearningDatabaseTest {
 protected:
  int64_t outbox_rows() { return count("SELECT count(*) FROM sync_outbox"); }
  int64_t replay_rows() { return count("SELECT count(*) FROM request_replays"); }

  UpdateLearningItemRequest update_of(const LearningItemView& item) {
    UpdateLearningItemRequest request;
    request.clientRequestId = ids::new_uuid_v7();
    request.itemId = item.id;
    request.expectedRevision = item.revision;
    request.userMeaning = "n. 苹果";
    request.tags = {"fruit"};
    request.state = LearningItemState::Learning;
    request.enabledReviewKinds = {ReviewKind::MeaningRecall};
    request.updatedAtMs = 2'000;
    return request;
  }
};

TEST_F(ItemCommandsTest, CollectCreatesTheItemWithOneEventAndReplaysIt) {
  auto request = collect("  Apple ", "n. 苹果");
  request.tags = {"Verb", " verb "};
  auto first = repository::collect_learning_item(db(), "", request);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->surface, "Apple");
  EXPECT_EQ(first->normalizedSurface, "apple");
  EXPECT_EQ(first->revision, 0u);
  ASSERT_EQ(first->tags.size(), 1u);
  EXPECT_EQ(first->tags[0].name, "Verb");
  ASSERT_EQ(first->reviewCards.size(), 2u);
  EXPECT_EQ(first->reviewCards[0].kind, ReviewKind::MeaningRecall);
  EXPECT_EQ(text("SELECT event_type FROM sync_outbox"), "LEARNING_ITEM_COLLECTED");
  EXPECT_EQ(count("SELECT count(*) FROM learning_item_evidence"), 1);

  auto again = repository::collect_learning_item(db(), "", request);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(outbox_rows(), 1);
  EXPECT_EQ(replay_rows(), 1);
}

TEST_F(ItemCommandsTest, ReencounterWritesAnEventOnlyWhenSomethingChanged) {
  auto item = collected("apple", "n. 苹果");
  auto same = collect("apple", "v. 另一个");  // an existing meaning is never overwritten
  same.importance = 3;
  auto unchanged = repository::collect_learning_item(db(), "", same);
  ASSERT_TRUE(unchanged);
  // The new meaning is new evidence, so the item changed.
  EXPECT_EQ(unchanged->userMeaning, "n. 苹果");
  EXPECT_EQ(unchanged->revision, 1u);
  EXPECT_EQ(outbox_rows(), 2);

  auto nothing = repository::collect_learning_item(db(), "", collect("apple"));
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->revision, 1u);
  EXPECT_EQ(outbox_rows(), 2);
  EXPECT_EQ(replay_rows(), 3);

  auto starred = collect("apple");
  starred.importance = 5;
  auto promoted = repository::collect_learning_item(db(), "", starred);
  ASSERT_TRUE(promoted);
  EXPECT_EQ(promoted->importance, 5u);
  EXPECT_EQ(promoted->revision, 2u);
  EXPECT_EQ(text("SELECT event_type FROM sync_outbox ORDER BY id DESC LIMIT 1"),
            "LEARNING_ITEM_REENCOUNTERED");
  EXPECT_EQ(item.id, promoted->id);
}

TEST_F(ItemCommandsTest, ARequestIdOfAnotherOperationConflicts) {
  auto item = collected("apple");
  auto update = update_of(item);
  ASSERT_TRUE(repository::update_learning_item(db(), "", update));
  auto reused = collect("pear");
  reused.clientRequestId = update.clientRequestId;
  auto result = repository::collect_learning_item(db(), "", reused);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::InvalidArgument);
  EXPECT_EQ(result.error().message, "请求标识已用于其他操作");
  EXPECT_EQ(result.error().details["reason"], "CLIENT_REQUEST_ID_CONFLICT");
  EXPECT_EQ(result.error().details["existingOperation"], "UPDATE_LEARNING_ITEM");
}

TEST_F(ItemCommandsTest, AFailureMidCollectLeavesNoPartialWrite) {
  // The outbox insert is the last write of a collect; make it fail.
  ASSERT_TRUE(
      db().exec("CREATE TEMP TRIGGER fail_outbox BEFORE INSERT ON sync_outbox "
                "BEGIN SELECT RAISE(ABORT, 'injected'); END"));
  auto result = repository::collect_learning_item(db(), "", collect("apple", "n. 苹果"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "写入同步发件箱失败");
  for (const char* table : {"learning_items", "review_cards", "learning_item_evidence", "tags",
                            "request_replays", "sync_outbox", "learning_item_choice_neighbors"}) {
    EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table), 0) << table;
  }
  EXPECT_FALSE(db().in_transaction());
}

TEST_F(ItemCommandsTest, UpdateChecksTheRevisionAndAlwaysWritesOneEvent) {
  auto item = collected("apple");
  auto stale = update_of(item);
  stale.expectedRevision = item.revision + 1;
  auto conflict = repository::update_learning_item(db(), "", stale);
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().details["reason"], "REVISION_CONFLICT");
  EXPECT_EQ(conflict.error().details["expectedRevision"], 1);
  EXPECT_EQ(conflict.error().details["actualRevision"], 0);

  auto update = update_of(item);
  update.state = LearningItemState::Suspended;
  auto suspended = repository::update_learning_item(db(), "", update);
  ASSERT_TRUE(suspended) << suspended.error().message;
  EXPECT_EQ(suspended->revision, 1u);
  EXPECT_EQ(suspended->userMeaning, "n. 苹果");
  for (const auto& card : suspended->reviewCards) EXPECT_FALSE(card.isEnabled);
  EXPECT_EQ(text("SELECT event_type FROM sync_outbox ORDER BY id DESC LIMIT 1"),
            "LEARNING_ITEM_UPDATED");

  auto other_book = update_of(*suspended);
  auto hidden = repository::update_learning_item(db(), "book-1", other_book);
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error().details["reason"], "ENTITY_NOT_FOUND");
}

TEST_F(ItemCommandsTest, ArchiveDisablesCardsAndAnArchivedItemAnswersWithoutAnEvent) {
  auto item = collected("apple", "n. 苹果");
  ArchiveLearningItemRequest request{ids::new_uuid_v7(), item.id, item.revision, 500};
  auto archived = repository::archive_learning_item(db(), "", request);
  ASSERT_TRUE(archived) << archived.error().message;
  EXPECT_EQ(archived->state, LearningItemState::Archived);
  EXPECT_EQ(archived->updatedAtMs, 1'000);  // never earlier than the stored time
  for (const auto& card : archived->reviewCards) EXPECT_FALSE(card.isEnabled);
  const std::string payload = text("SELECT payload_json FROM sync_outbox ORDER BY id DESC LIMIT 1");
  EXPECT_EQ(nlohmann::json::parse(payload)["archivedAtMs"], 1'000);

  const int64_t events = outbox_rows();
  ArchiveLearningItemRequest repeat{ids::new_uuid_v7(), item.id, archived->revision, 2'000};
  auto unchanged = repository::archive_learning_item(db(), "", repeat);
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->revision, archived->revision);
  EXPECT_EQ(outbox_rows(), events);

  // Collecting the word again makes a new item beside the archived one.
  auto fresh = collected("apple");
  EXPECT_NE(fresh.id, item.id);
}

struct CollectCheckCase {
  const char* name;
  std::function<void(repository::CollectLearningItemRequest&)> change;
  const char* field;
  const char* message;
};

TEST_F(ItemCommandsTest, CollectRequestChecks) {
  using R = repository::CollectLearningItemRequest;
  const CollectCheckCase cases[] = {
      {"uuid v4", [](R& r) { r.clientRequestId = "3b241101-e2bb-4255-8caf-4136c566a962"; },
       "clientRequestId", "必须是 UUIDv7"},
      {"no uuid", [](R& r) { r.clientRequestId = "x"; }, "clientRequestId", "必须是 UUID"},
      {"importance 6", [](R& r) { r.importance = 6; }, "importance", "星级必须在 1 到 5 之间"},
      {"blank target", [](R& r) { r.target.text = " \t"; }, "target", "内容不能为空"},
      {"long target", [](R& r) { r.target.text = std::string(4097, 'a'); }, "target",
       "内容超过允许长度"},
      {"tag shape", [](R& r) { r.target.languageTag = "en--us"; }, "languageTag",
       "必须是有效的 BCP-47 语言标签"},
      {"digit first", [](R& r) { r.target.languageTag = "e1"; }, "languageTag",
       "必须是有效的 BCP-47 语言标签"},
      {"51 tags", [](R& r) { r.tags.assign(51, "t"); }, "tags", "单个学习项最多包含 50 个标签"},
      {"no kinds", [](R& r) { r.reviewKinds.clear(); }, "reviewKinds", "至少选择一种复习卡型"},
      {"dictation", [](R& r) { r.reviewKinds = {ReviewKind::Dictation}; }, "reviewKinds",
       "背单词仅支持五种默认复习题型"},
      {"half range",
       [](R& r) { r.occurrence = repository::OccurrenceInput{.sentence = "s", .startMs = 5}; },
       "occurrence.startMs", "媒体起止时间必须同时提供，且结束时间晚于开始时间"},
      {"audio without dictionary",
       [](R& r) { r.preparedStudyExamples = {{.darurid = "x", .audioResourceKey = "a.mp3"}}; },
       "preparedStudyExamples.audioResourceKey", "词典例句音频必须关联词典"},
  };
  for (const auto& c : cases) {
    auto request = collect("apple");
    c.change(request);
    auto result = repository::collect_learning_item(db(), "", request);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, ErrorKind::InvalidArgument) << c.name;
    EXPECT_EQ(result.error().details["field"], c.field) << c.name;
    EXPECT_EQ(result.error().message, c.message) << c.name;
  }
  auto passes = collect("apple");
  passes.target.text = "  " + std::string(4096, 'a') + " ";
  passes.target.languageTag = "zh-Hant-TW";
  EXPECT_TRUE(repository::collect_learning_item(db(), "", passes));
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox"), 1);
}

TEST_F(ItemCommandsTest, ListingPagesNewestFirstAndBindsSearchCursors) {
  for (int i = 0; i < 3; ++i) {
    auto request = collect("cat" + std::to_string(i), std::nullopt, 1'000 + i);
    ASSERT_TRUE(repository::collect_learning_item(db(), "", request));
  }
  collected("dog");
  repository::LearningItemQuery query;
  query.searchQuery = "  CAT ";
  query.pageSize = 2;
  auto first = repository::list_learning_items(db(), "", query);
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_EQ(first->items.size(), 2u);
  EXPECT_EQ(first->items[0].surface, "cat2");
  ASSERT_TRUE(first->nextCursor);
  query.cursor = first->nextCursor;
  auto second = repository::list_learning_items(db(), "", query);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->items.size(), 1u);
  EXPECT_EQ(second->items[0].surface, "cat0");
  EXPECT_FALSE(second->nextCursor);

  query.searchQuery = "dog";
  auto other = repository::list_learning_items(db(), "", query);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "分页游标不属于当前搜索");
  query.searchQuery.reset();
  auto position_only = repository::list_learning_items(db(), "", query);
  ASSERT_FALSE(position_only);
  EXPECT_EQ(position_only.error().message, "分页游标无效");
}

}  // namespace
}  // namespace korvale::learning
