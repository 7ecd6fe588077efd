#include "learning/known_word_sample.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "review_database.hpp"

namespace korvale::learning::known_word_sample {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ItemSpec;
using ::testing::UnorderedElementsAre;

class KnownWordSample : public ::testing::Test {
 protected:
  void add_known(const std::string& surface, const std::string& kind = "WORD",
                 const std::string& wordbook = "") {
    db.add_item(ItemSpec{.surface = surface, .state = "KNOWN", .wordbook = wordbook, .kind = kind});
  }
  Result<std::vector<std::string>> sample(uint32_t count, uint64_t seed,
                                          std::vector<std::string> excluded = {}) {
    return sample_known_words(db.connection(), db.wordbook(), count, seed, excluded);
  }
  testing::ReviewDatabase db;
};

TEST_F(KnownWordSample, RefusesCountsOutsideOneToFortyAndLongExclusionLists) {
  const std::vector<std::string> many(201, "word");
  const std::vector<std::string> enough(200, "word");
  const std::tuple<uint32_t, const std::vector<std::string>*, bool> cases[] = {{0, &enough, false},
                                                                               {41, &enough, false},
                                                                               {40, &many, false},
                                                                               {40, &enough, true},
                                                                               {1, &enough, true}};
  for (const auto& [count, excluded, accepted] : cases) {
    const auto result = sample_known_words(db.connection(), "", count, 7, *excluded);
    EXPECT_EQ(result.has_value(), accepted) << count << "/" << excluded->size();
    if (!accepted && !result) {
      EXPECT_EQ(result.error().message, "选词数量必须在 1 到 40 之间");
      EXPECT_EQ(result.error().details["field"], "sample");
      EXPECT_EQ(result.error().kind, ErrorKind::InvalidArgument);
    }
  }
}

TEST_F(KnownWordSample, TakesOnlyKnownWordsAndPhrasesOfTheActiveWordbook) {
  EXPECT_THAT(sample(10, 1).value(), IsEmpty());
  add_known("alpha");
  add_known("get up", "PHRASE");
  add_known("the cat sat", "SENTENCE");
  add_known("other book", "WORD", "book-1");
  db.add_item("learning");
  db.add_item("archived", "ARCHIVED");
  EXPECT_THAT(sample(10, 1).value(), UnorderedElementsAre("alpha", "get up"));
  db.use_wordbook("book-1");
  EXPECT_THAT(sample(10, 1).value(), ElementsAre("other book"));
}

TEST_F(KnownWordSample, OneKnownWordIsFoundByEveryWindow) {
  add_known("solitary");
  for (uint64_t seed : {0ull, 1ull, 99ull, ~0ull}) {
    EXPECT_THAT(sample(5, seed).value(), ElementsAre("solitary")) << seed;
  }
}

TEST_F(KnownWordSample, SameSeedSameWordsAndZeroSeedCountsAsOne) {
  for (int i = 0; i < 60; ++i)
    add_known("word" + std::string(1, 'a' + i % 26) + std::string(1, 'a' + i / 26));
  const auto first = sample(12, 42).value();
  EXPECT_EQ(first.size(), 12u);
  EXPECT_EQ(sample(12, 42).value(), first);
  EXPECT_EQ(sample(12, 0).value(), sample(12, 1).value());
}

TEST_F(KnownWordSample, KeepsTheFirstSpellingOfAWordAndOnlyPlainLetters) {
  add_known("Apple");
  add_known("APPLE");
  add_known(" apple");
  add_known("mother-in-law");
  add_known("o'clock");
  add_known("route66");
  add_known("café");
  add_known("what?");
  add_known(std::string(81, 'x'));
  const auto words = sample(40, 5).value();
  ASSERT_EQ(words.size(), 3u);
  EXPECT_THAT(words, ::testing::Contains("mother-in-law"));
  EXPECT_THAT(words, ::testing::Contains("o'clock"));
  // One spelling of the word, the first read, with its stored surface unchanged.
  EXPECT_EQ(std::count(words.begin(), words.end(), "Apple") +
                std::count(words.begin(), words.end(), "APPLE") +
                std::count(words.begin(), words.end(), " apple"),
            1);
}

TEST_F(KnownWordSample, ExcludedWordsComeOnlyAfterAllOthers) {
  for (const char* word : {"one", "two", "three", "four"}) add_known(word);
  const auto words = sample(4, 3, {" TWO ", "four"}).value();
  ASSERT_EQ(words.size(), 4u);
  EXPECT_THAT(std::vector(words.begin(), words.begin() + 2), UnorderedElementsAre("one", "three"));
  EXPECT_THAT(std::vector(words.begin() + 2, words.end()), UnorderedElementsAre("two", "four"));
  EXPECT_THAT(sample(2, 3, {"two", "four"}).value(), UnorderedElementsAre("one", "three"));
}

TEST(KnownWordKey, TrimsLowerCasesAndAcceptsPlainLettersOnly) {
  EXPECT_EQ(normalized_key("  Hello World\u3000"), "hello world");
  const std::pair<const char*, bool> keys[] = {
      {"word", true}, {"o'clock", true}, {"well-known", true}, {"get up", true},
      {"", false},    {"x1", false},     {"naïve", false},     {"a.b", false}};
  for (const auto& [key, acceptable] : keys) EXPECT_EQ(is_acceptable_key(key), acceptable) << key;
  EXPECT_TRUE(is_acceptable_key(std::string(80, 'a')));
  EXPECT_FALSE(is_acceptable_key(std::string(81, 'a')));
}

}  // namespace
}  // namespace korvale::learning::known_word_sample
