#include "learning/wordbook_listing.hpp"

#include "learning_fixture.hpp"

namespace korvale::learning {
namespace {

class WordbookListingTest : public testing::LearningDatabaseTest {};

TEST_F(WordbookListingTest, FindsTheTypedTextInTheActiveWordbookOnly) {
  auto phrase = collect("look  up");
  phrase.target.kind = LearningItemKind::Phrase;
  auto item = repository::collect_learning_item(db(), "book-1", phrase);
  ASSERT_TRUE(item);
  auto found = repository::find_wordbook_item(db(), "book-1", "  Look up ");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->id, item->id);
  // A tab alone makes a WORD, and another wordbook does not see the item.
  EXPECT_FALSE(*repository::find_wordbook_item(db(), "book-1", "look\tup"));
  EXPECT_FALSE(*repository::find_wordbook_item(db(), "", "look up"));
  auto blank = repository::find_wordbook_item(db(), "", " ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().details["field"], "text");
  EXPECT_FALSE(db().in_transaction());
}

TEST_F(WordbookListingTest, EntriesPageByNormalisedSurfaceWithBoundCursors) {
  for (const char* word : {"Cherry", "apple", "banana", "apricot"}) {
    ASSERT_TRUE(repository::collect_learning_item(db(), "book-1", collect(word)));
  }
  auto first = repository::list_wordbook_entries(db(), "book-1", "", 2, std::nullopt);
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_EQ(first->entries.size(), 2u);
  EXPECT_EQ(first->entries[0].surface, "apple");
  EXPECT_EQ(first->entries[1].surface, "apricot");
  ASSERT_TRUE(first->nextCursor);
  auto second = repository::list_wordbook_entries(db(), "book-1", "", 2, first->nextCursor);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->entries.size(), 2u);
  EXPECT_EQ(second->entries[1].surface, "Cherry");
  EXPECT_FALSE(second->nextCursor);

  auto searched = repository::list_wordbook_entries(db(), "book-1", " AP ", 10, std::nullopt);
  ASSERT_TRUE(searched);
  EXPECT_EQ(searched->entries.size(), 2u);

  struct CursorCase {
    std::string query;
    std::string book;
    std::string cursor;
    const char* message;
  };
  const CursorCase cases[] = {
      {"", "book-1", "not json", "分页游标无效"},
      {"", "book-1", std::string(8193, ' '), "分页游标无效"},
      {"", "book-1", R"(["book-1","","a"])", "分页游标无效"},
      {"ap", "book-1", *first->nextCursor, "分页游标不属于当前搜索"},
      {"", "book-2", *first->nextCursor, "分页游标不属于当前搜索"},
      {"", "book-1", R"(["book-1","","a","x"])", "必须是 UUID"},
  };
  for (const auto& c : cases) {
    auto result = repository::list_wordbook_entries(db(), c.book, c.query, 2, c.cursor);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(result.error().details["field"], "cursor");
  }
  auto too_long = repository::list_wordbook_entries(db(), "book-1", std::string(513, 'a'), 2, {});
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().details["field"], "query");
  auto bad_size = repository::list_wordbook_entries(db(), "book-1", "", 101, {});
  ASSERT_FALSE(bad_size);
  EXPECT_EQ(bad_size.error().message, "分页大小必须在 1 到 100 之间");
}

TEST_F(WordbookListingTest, CollectedTextsPageInCreationOrder) {
  for (const char* word : {"one", "two", "three"}) collected(word);
  auto first = repository::list_collected_word_texts(db(), "", 2, std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->texts, (std::vector<std::string>{"one", "two"}));
  auto second = repository::list_collected_word_texts(db(), "", 2, first->nextCursor);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->texts, (std::vector<std::string>{"three"}));
  EXPECT_FALSE(second->nextCursor);
  auto bad = repository::list_collected_word_texts(db(), "", 2, std::string("x"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "必须是 UUID");
}

}  // namespace
}  // namespace korvale::learning
