// Headword suggestions by prefix and by wildcard, over all dictionaries and within a group, from
// the candidate cache and from the entries.
#include <gmock/gmock.h>

#include "store_fixture.hpp"

namespace korvale::dictionary::testing {
namespace {

using ::testing::ElementsAre;

class Suggestions : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    a_ = import("a", {body("Cat", "x"), body("cat", "y"), body("cart", "z"), body("cut", "z"),
                      body("ct", "z"), body("dog", "d")});
    b_ = import("b", {body("CAT", "x"), body("catalogue", "y"), body("cot", "z")});
  }
  std::vector<std::string> suggest(std::string query, uint32_t size = 20,
                                   std::optional<std::string>* cursor = nullptr) {
    auto page = repository::suggest_dictionary_headwords(
        store(), {std::move(query), size, cursor ? *cursor : std::optional<std::string>()});
    EXPECT_TRUE(page) << page.error().message;
    if (!page) return {};
    if (cursor) *cursor = page->next_cursor;
    std::vector<std::string> out;
    for (const auto& s : page->suggestions) {
      out.push_back(s.headword + "/" + std::to_string(s.dictionary_count) + "/" +
                    std::to_string(s.entry_count));
    }
    return out;
  }
  std::string a_, b_;
};

TEST_F(Suggestions, CountsNormalisedHeadwordsAcrossDictionaries) {
  EXPECT_THAT(suggest("ca"), ElementsAre("cart/1/1", "CAT/2/3", "catalogue/1/1"));
  EXPECT_THAT(suggest("CAT"), ElementsAre("CAT/2/3", "catalogue/1/1"));
  ASSERT_TRUE(repository::set_dictionary_enabled(store(), b_, false));
  EXPECT_THAT(suggest("ca"), ElementsAre("cart/1/1", "Cat/1/2"));
}

TEST_F(Suggestions, PagesByOffset) {
  std::optional<std::string> cursor;
  EXPECT_THAT(suggest("c", 2, &cursor), ElementsAre("cart/1/1", "CAT/2/3"));
  EXPECT_EQ(cursor, "2");
  EXPECT_THAT(suggest("c", 2, &cursor), ElementsAre("catalogue/1/1", "cot/1/1"));
  EXPECT_THAT(suggest("c", 2, &cursor), ElementsAre("ct/1/1", "cut/1/1"));
  EXPECT_EQ(cursor, std::nullopt);
}

TEST_F(Suggestions, MatchesWildcardPatterns) {
  EXPECT_THAT(suggest("c?t"), ElementsAre("CAT/2/3", "cot/1/1", "cut/1/1"));
  EXPECT_THAT(suggest("c*t"), ElementsAre("cart/1/1", "CAT/2/3", "cot/1/1", "ct/1/1", "cut/1/1"));
  EXPECT_THAT(suggest("*og"), ElementsAre("dog/1/1"));
  EXPECT_THAT(suggest("cat*"), ElementsAre("CAT/2/3", "catalogue/1/1"));  // a prefix
  std::optional<std::string> cursor;
  EXPECT_THAT(suggest("c*t", 2, &cursor), ElementsAre("cart/1/1", "CAT/2/3"));
  EXPECT_THAT(suggest("c*t", 2, &cursor), ElementsAre("cot/1/1", "ct/1/1"));
}

TEST_F(Suggestions, RefusesWildcardsThatExamineTooManyCandidates) {
  std::vector<TestEntry> entries;
  for (int i = 0; i < 4100; ++i) entries.push_back(body("w" + std::to_string(10000 + i), "x"));
  import("wide", entries);
  auto refused = repository::suggest_dictionary_headwords(store(), {"w*z", 10, {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "通配符查询范围过大，请增加字面前缀");
  EXPECT_EQ(refused.error().details.dump(),
            R"({"maximumCandidates":4096,"reason":"WILDCARD_TOO_BROAD"})");
  EXPECT_EQ(suggest("w1000?").size(), 10u);  // a narrower prefix passes
}

TEST_F(Suggestions, ReadTheEntriesWhileTheCacheIsIncomplete) {
  const auto cached = suggest("c");
  exec("DELETE FROM dictionary_headword_suggestions");
  exec(
      "UPDATE dictionary_headword_suggestion_state SET is_complete = 0, "
      "last_normalized_headword = NULL");
  EXPECT_EQ(suggest("c"), cached);
  // Once the cache reaches past the prefix's range it answers again: here it holds nothing.
  exec("UPDATE dictionary_headword_suggestion_state SET last_normalized_headword = 'dz'");
  EXPECT_TRUE(suggest("c").empty());
  // An index build fills the cache chunk by chunk.
  exec("UPDATE dictionary_headword_suggestion_state SET last_normalized_headword = NULL");
  for (const auto& id : {a_, b_}) {
    for (int chunk = 0; chunk < 4; ++chunk) {
      ASSERT_TRUE(repository::build_dictionary_search_index_chunk(store(), id, 2, now()));
    }
  }
  EXPECT_EQ(count("SELECT MIN(is_complete) FROM dictionary_headword_suggestion_state"), 1);
  EXPECT_EQ(suggest("c"), cached);
}

TEST_F(Suggestions, StayWithinAGroup) {
  ASSERT_TRUE(repository::upsert_dictionary_group(store(), {"g", "G", {b_}, std::nullopt}));
  auto page = repository::suggest_dictionary_group_headwords(store(), {"g", "c", 1, {}});
  ASSERT_TRUE(page);
  ASSERT_EQ(page->suggestions.size(), 1u);
  EXPECT_EQ(page->suggestions[0], (DictionaryHeadwordSuggestion{"CAT", 1, 1, std::nullopt}));
  ASSERT_TRUE(page->next_cursor);
  auto next =
      repository::suggest_dictionary_group_headwords(store(), {"g", "C", 5, page->next_cursor});
  ASSERT_TRUE(next) << next.error().message;
  ASSERT_EQ(next->suggestions.size(), 2u);
  EXPECT_EQ(next->suggestions[1].headword, "cot");
  // A prefix cursor is not a wildcard cursor.
  auto refused =
      repository::suggest_dictionary_group_headwords(store(), {"g", "c*t", 5, page->next_cursor});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "词典分组分页游标无效");
}

}  // namespace
}  // namespace korvale::dictionary::testing
