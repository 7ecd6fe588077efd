#include "learning/review_queue.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "review_database.hpp"

namespace korvale::learning::repository {
namespace {

using testing::CardSpec;
using ::testing::ElementsAre;
using testing::ItemSpec;
using testing::kT0;

std::vector<std::string> card_ids(const ReviewQueue& queue) {
  std::vector<std::string> ids;
  for (const auto& item : queue.items) ids.push_back(item.card.id);
  return ids;
}

class ReviewQueueTest : public ::testing::Test {
 protected:
  Result<ReviewQueue> queue(int64_t due_before, uint32_t size,
                            std::optional<std::string> cursor = std::nullopt) {
    return get_review_queue(db.connection(), {due_before, size, std::move(cursor)});
  }
  testing::ReviewDatabase db;
};

TEST_F(ReviewQueueTest, ListsDueEnabledCardsOfItemsInReviewWithTheirItems) {
  const auto item = db.add_item(ItemSpec{.surface = "due", .meaning = "到期"});
  const auto due = db.add_card(item, CardSpec{.due_at_ms = kT0 - 10});
  db.add_card(item, CardSpec{.kind = "SPELLING", .due_at_ms = kT0 + 1});
  db.add_card(item, CardSpec{.kind = "CONTEXT_CLOZE", .due_at_ms = kT0 - 10, .enabled = false});
  for (const char* state : {"SUSPENDED", "ARCHIVED"}) {
    db.add_card(db.add_item(std::string("in ") + state, state), CardSpec{.due_at_ms = kT0 - 10});
  }
  db.add_card(db.add_item(ItemSpec{.surface = "elsewhere", .wordbook = "book-1"}),
              CardSpec{.due_at_ms = kT0 - 10});
  const auto known = db.add_card(db.add_item("known", "KNOWN"), CardSpec{.due_at_ms = kT0});

  const auto page = queue(kT0, 10).value();
  EXPECT_THAT(card_ids(page), ElementsAre(due, known));
  EXPECT_FALSE(page.nextCursor);
  EXPECT_EQ(page.items[0].item.id, item);
  EXPECT_EQ(page.items[0].item.userMeaning, "到期");
  EXPECT_EQ(page.items[0].card.learningItemId, item);
  EXPECT_FALSE(page.items[0].isNew.has_value());
  EXPECT_THAT(card_ids(queue(0, 10).value()), ElementsAre());
}

TEST_F(ReviewQueueTest, PagesContinueAfterTheLastCardShown) {
  const auto item = db.add_item("paged");
  std::vector<std::string> cards;
  for (const char* kind : {"MEANING_RECALL", "SPELLING", "CONTEXT_CLOZE"}) {
    cards.push_back(db.add_card(item, CardSpec{.kind = kind, .due_at_ms = kT0 - 5}));
  }
  cards.push_back(db.add_card(db.add_item("earlier"), CardSpec{.due_at_ms = kT0 - 9}));
  std::sort(cards.begin(), cards.begin() + 3);  // one due time: ordered by id
  const std::vector<std::string> expected = {cards[3], cards[0], cards[1], cards[2]};

  const auto first = queue(kT0, 2).value();
  EXPECT_THAT(card_ids(first), ElementsAre(expected[0], expected[1]));
  ASSERT_TRUE(first.nextCursor);
  EXPECT_EQ(*first.nextCursor, std::to_string(kT0 - 5) + ":" + expected[1]);
  const auto second = queue(kT0, 2, first.nextCursor).value();
  EXPECT_THAT(card_ids(second), ElementsAre(expected[2], expected[3]));
  EXPECT_FALSE(second.nextCursor);

  // Exactly a page: no cursor.
  EXPECT_FALSE(queue(kT0, 4).value().nextCursor);
  // The cursor's id is compared as given: an upper-case id sorts before every lower-case one.
  auto upper = expected[1];
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_EQ(queue(kT0, 10, std::to_string(kT0 - 5) + ":" + upper).value().items.size(), 3u);
}

TEST_F(ReviewQueueTest, RequestErrorsComeBeforeAnyQuery) {
  const auto uuid = ids::new_uuid_v7();
  const std::tuple<int64_t, uint32_t, std::optional<std::string>, const char*, const char*>
      cases[] = {
          {-1, 0, std::nullopt, "dueBeforeMs", "复习截止时间不能为负数"},
          {0, 0, std::nullopt, "pageSize", "分页大小必须在 1 到 100 之间"},
          {0, 101, std::nullopt, "pageSize", "分页大小必须在 1 到 100 之间"},
          {0, 100, uuid, "cursor", "分页游标无效"},
          {0, 100, ":" + uuid, "cursor", "分页游标无效"},
          {0, 100, "x1:" + uuid, "cursor", "分页游标无效"},
          {0, 100, "-5:" + uuid, "cursor", "分页游标无效"},
          {0, 100, "5:not-a-uuid", "cursor", "必须是 UUID"},
      };
  for (const auto& [due_before, size, cursor, field, message] : cases) {
    const auto result = queue(due_before, size, cursor);
    ASSERT_FALSE(result) << field << " " << cursor.value_or("");
    EXPECT_EQ(result.error().details.value("field", ""), field);
    EXPECT_EQ(result.error().message, message);
  }
  EXPECT_TRUE(queue(0, 100, "+5:" + uuid));
}

}  // namespace
}  // namespace korvale::learning::repository
