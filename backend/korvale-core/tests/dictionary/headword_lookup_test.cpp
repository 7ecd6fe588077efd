// Headword look-up over all enabled dictionaries: order, spellings, redirects, paging, notes and
// limits.
#include <gmock/gmock.h>

#include "learning/core_database.hpp"
#include "store_fixture.hpp"

namespace korvale::dictionary::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class HeadwordLookup : public StoreTest {
 protected:
  Result<DictionaryLookupResult> lookup(std::string query, uint32_t page_size = 20,
                                        std::optional<std::string> cursor = std::nullopt) {
    return repository::lookup_dictionary(store(), {std::move(query), page_size, std::move(cursor)});
  }
  std::vector<std::string> found(std::string query) {
    auto result = lookup(std::move(query));
    EXPECT_TRUE(result) << result.error().message;
    return result ? headwords(result->entries) : std::vector<std::string>{};
  }
};

TEST_F(HeadwordLookup, FindsNormalisedHeadwordsInCatalogueOrder) {
  const auto a = import(
      "a", {body("Apple", "<p>A1</p>"), link("apples", "Apple"), body("apple", "a2")}, "Dict A");
  const auto b = import("b", {body("APPLE", "b1"), body("rethink", "b2"), body("re-think", "b3")});
  auto result = lookup("  ａｐｐｌｅ ");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->query, "  ａｐｐｌｅ ");
  ASSERT_EQ(result->entries.size(), 3u);
  EXPECT_EQ(result->entries[0].dictionary_id, a);
  EXPECT_EQ(result->entries[0].content, "<p>A1</p>");
  EXPECT_EQ(result->entries[0].dictionary_title, "Dict A");
  EXPECT_EQ(result->entries[0].query, "  ａｐｐｌｅ ");
  EXPECT_EQ(result->entries[1].ordinal, 2u);
  EXPECT_EQ(result->entries[2].dictionary_id, b);
  EXPECT_EQ(result->entries[2].dictionary_title, std::nullopt);
  EXPECT_FALSE(result->next_cursor);

  // The exact form comes before hyphenated prefix forms; only all-lowercase queries get them.
  EXPECT_THAT(found("rethink"), ElementsAre("rethink", "re-think"));
  EXPECT_THAT(found("Rethink"), ElementsAre("rethink", "re-think"));  // normalised first
  EXPECT_THAT(found("re-think"), ElementsAre("re-think"));

  ASSERT_TRUE(repository::reorder_dictionaries(store(), {b, a}));
  EXPECT_EQ(lookup("apple")->entries[0].dictionary_id, b);
  ASSERT_TRUE(repository::set_dictionary_enabled(store(), b, false));
  EXPECT_EQ(lookup("apple")->entries.size(), 2u);
}

TEST_F(HeadwordLookup, FollowsRedirectsWithinTheDictionary) {
  import("d", {link("A", "B"), link("b", "c"), body("C", "c body"), link("loop1", "loop2"),
               link("loop2", "loop1"), link("dangling", "nowhere"), link("self", "Self"),
               body("two", "t1"), body("two", "t2"), link("to-two", "two")});
  EXPECT_THAT(found("a"), ElementsAre("C [A>B>c]"));
  EXPECT_THAT(found("loop1"), IsEmpty());
  EXPECT_THAT(found("dangling"), IsEmpty());
  EXPECT_THAT(found("self"), IsEmpty());
  EXPECT_THAT(found("to-two"), ElementsAre("two [to-two>two]", "two [to-two>two]"));
  // A page with a body for the query does not follow the query's redirect rows.
  import("e", {body("a", "direct")});
  EXPECT_THAT(found("a"), ElementsAre("a"));
}

TEST_F(HeadwordLookup, StopsRedirectChainsAfterEightHops) {
  std::vector<TestEntry> chain;
  for (int i = 0; i < 9; ++i)
    chain.push_back(link("h" + std::to_string(i), "h" + std::to_string(i + 1)));
  chain.push_back(body("h9", "end"));
  import("chain", chain);
  EXPECT_THAT(found("h1"), ElementsAre("h9 [h1>h2>h3>h4>h5>h6>h7>h8>h9]"));
  EXPECT_THAT(found("h0"), IsEmpty());
}

TEST_F(HeadwordLookup, PagesWithADecimalCursor) {
  std::vector<TestEntry> entries;
  for (int i = 0; i < 45; ++i) entries.push_back(body("same", "b" + std::to_string(i)));
  import("many", entries);
  auto first = lookup("same", 20);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->entries.size(), 20u);
  EXPECT_EQ(first->next_cursor, "20");
  auto third = lookup("same", 20, "40");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->entries.size(), 5u);
  EXPECT_FALSE(third->next_cursor);
  EXPECT_EQ(lookup("same", 0)->entries.size(), 1u);
  EXPECT_EQ(lookup("same", 500)->entries.size(), 45u);
  EXPECT_EQ(lookup("same", 100, "18446744073709551615")->entries.size(), 0u);
}

TEST_F(HeadwordLookup, RefusesBadRequests) {
  struct Case {
    std::string query;
    std::optional<std::string> cursor;
    const char* message;
    ErrorKind kind;
  };
  const Case before_import[] = {
      {"hello", std::nullopt, "尚未导入词典", ErrorKind::DictionaryNotImported},
      {" \t", std::nullopt, "查询内容不能为空", ErrorKind::InvalidArgument},
      {std::string(16385, 'a'), std::nullopt, "查询内容超过安全长度上限",
       ErrorKind::InvalidArgument},
  };
  for (const auto& c : before_import) {
    auto refused = lookup(c.query, 10, c.cursor);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, c.message);
    EXPECT_EQ(refused.error().kind, c.kind);
  }
  const auto id = import("d", {body("a", "x")});
  const Case cases[] = {
      {"a", "-1", "分页游标无效", ErrorKind::InvalidArgument},
      {"a", "01", "分页游标无效", ErrorKind::InvalidArgument},
      {"a", "", "分页游标无效", ErrorKind::InvalidArgument},
      {"a", "18446744073709551616", "分页游标无效", ErrorKind::InvalidArgument},
      {"a", "123456789012345678901", "分页游标超过安全长度上限", ErrorKind::InvalidArgument},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto refused = lookup(cases[i].query, 10, cases[i].cursor);
    ASSERT_FALSE(refused) << i;
    EXPECT_EQ(refused.error().message, cases[i].message) << i;
  }
  // U+FDFA (3 bytes) becomes a phrase of some 30 bytes under NFKC: within the raw limit, not the
  // normalised one.
  std::string ligatures;
  for (int i = 0; i < 5000; ++i) ligatures += "\xEF\xB7\xBA";
  auto grown = lookup(ligatures);
  ASSERT_FALSE(grown);
  EXPECT_EQ(grown.error().message, "规范化查询内容超过安全长度上限");

  ASSERT_TRUE(repository::set_dictionary_enabled(store(), id, false));
  auto disabled = lookup("a");
  ASSERT_FALSE(disabled);
  EXPECT_EQ(disabled.error().message, "尚未启用词典");
  EXPECT_EQ(disabled.error().kind, ErrorKind::DictionaryNotImported);
}

TEST_F(HeadwordLookup, RefusesPagesBeyondTheResponseLimits) {
  // Four redirect rows, each leading to 30 bodies: 120 entries on one page.
  std::vector<TestEntry> entries;
  for (int i = 0; i < 4; ++i) entries.push_back(link("x", "t" + std::to_string(i)));
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 30; ++j) entries.push_back(body("t" + std::to_string(i), "b"));
  }
  entries.push_back(link("wide", "w"));
  for (int j = 0; j < 33; ++j) entries.push_back(body("w", "b"));
  import("d", entries);
  const std::pair<const char*, const char*> cases[] = {{"x", "词典查询响应超过安全上限"},
                                                       {"wide", "同一重定向目标的词典条目过多"}};
  for (const auto& [query, message] : cases) {
    auto refused = lookup(query, 100);
    ASSERT_FALSE(refused) << query;
    EXPECT_EQ(refused.error().message, message);
    EXPECT_EQ(refused.error().kind, ErrorKind::DatabaseOperationFailed);
    EXPECT_EQ(refused.error().details.dump(), R"({"reason":"DICTIONARY_LOOKUP_LIMIT"})");
  }
}

TEST_F(HeadwordLookup, AttachesTheLearnersNoteOnTheWord) {
  import("d", {body("Colour", "c"), body("grey", "g")});
  EXPECT_EQ(lookup("colour")->entries[0].user_note, std::nullopt);  // no learning tables yet
  {
    auto connection = db::Connection::open(database_path());
    ASSERT_TRUE(connection);
    auto learning = learning::repository::open_database(std::move(*connection));
    ASSERT_TRUE(learning) << learning.error().message;
  }
  const char* insert =
      "INSERT INTO learning_items (id, kind, surface, normalized_surface, language_tag, state, "
      "revision, created_at_ms, updated_at_ms, semantic_key, user_note) VALUES ";
  exec(std::string(insert) +
       "('1', 'WORD', 'colour', 'colour', 'en', 'LEARNING', 1, 1, 1, 'v1|4:WORD|2:en|6:colour', "
       "'my note'), ('2', 'WORD', 'grey', 'grey', 'en', 'ARCHIVED', 1, 1, 1, "
       "'v1|4:WORD|2:en|4:grey', 'old'), ('3', 'WORD', 'grey', 'grey', 'en', 'LEARNING', 1, 1, 1, "
       "'v1|4:WORD|2:en|4:grey', ' \u3000 ')");
  EXPECT_EQ(lookup("COLOUR")->entries[0].user_note, "my note");
  EXPECT_EQ(lookup("grey")->entries[0].user_note, std::nullopt);
}

}  // namespace
}  // namespace korvale::dictionary::testing
