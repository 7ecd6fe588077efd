// Pure text operations of the dictionary: normalisation, stems and spelling variants, wildcard
// patterns and media types.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dictionary/content/media_types.hpp"
#include "dictionary/content/query_forms.hpp"
#include "dictionary/content/wildcard.hpp"
#include "dictionary/text/normalize_text.hpp"

namespace korvale::dictionary {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(NormalizeText, FoldsWidthCaseAndWhiteSpace) {
  const std::pair<const char*, const char*> cases[] = {
      {"  Hello   World\t", "hello world"},
      {"\xEF\xBC\xA1\xEF\xBD\x90\xEF\xBD\x90\xEF\xBD\x8C\xEF\xBD\x85  "
       "\xEF\xBC\xB0\xEF\xBD\x89\xEF\xBD\x85",
       "apple pie"},  // full-width letters, two blanks
      {"Cafe\xCC\x81\xE3\x80\x80"
       "Au  Lait",
       "caf\xC3\xA9 au lait"},         // decomposed accent, U+3000
      {"ΣΟΦΙΑ", "σοφια"},              // no final-sigma rule
      {"don't-stop!", "don't-stop!"},  // punctuation stays
      {" \t\n", ""},
      {"", ""},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(text::normalize_text(input), expected) << input;
}

struct StemCase {
  const char* word;
  std::vector<std::string> stems;
};

TEST(InflectionStems, FollowTheIrregularTableThenTheSuffixRules) {
  const StemCase cases[] = {
      {"running", {"run", "runn", "runne"}},
      {"studies", {"study", "studi", "studie"}},
      {"studied", {"study", "studi", "studie"}},
      {"lying", {"lie", "ly", "lye"}},
      {"seeing", {"see", "seee"}},
      {"stopped", {"stopp", "stoppe", "stop"}},
      {"hoped", {"hop", "hope"}},
      {"bigger", {"bigg", "bigge", "big"}},
      {"biggest", {"bigg", "bigge", "big"}},
      {"boxes", {"box", "boxe"}},
      {"cats", {"cat"}},
      {"was", {"be", "wa"}},
      {"is", {"be"}},
      {"happier", {"happi", "happie"}},
      {"Cats", {}},
      {"a", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(search::inflection_stems(c.word), c.stems) << c.word;
}

TEST(QueryVariants, ListTranspositionsSubstitutionsDeletionsAndInsertionsInOrder) {
  const auto variants = search::query_variants("ab");
  ASSERT_GE(variants.size(), 52u);
  EXPECT_EQ(variants[0], "ba");
  EXPECT_EQ(variants[1], "bb");
  EXPECT_EQ(variants[25], "zb");
  EXPECT_EQ(variants[26], "aa");
  EXPECT_EQ(variants[27], "ac");
  EXPECT_EQ(variants[51], "aab");  // the first insertion; deletions are too short
  EXPECT_EQ(std::count(variants.begin(), variants.end(), "aab"), 1);

  const auto single = search::query_variants("a");
  EXPECT_EQ(single.size(), 51u);  // 52 insertions, "aa" made twice
  EXPECT_TRUE(search::query_variants("").empty());
}

TEST(QueryVariants, StopInsertingAtThirtyTwoLetters) {
  const std::string long_word(32, 'k');
  for (const auto& variant : search::query_variants(long_word)) EXPECT_LE(variant.size(), 32u);
  const std::string shorter(31, 'k');
  const auto variants = search::query_variants(shorter);
  EXPECT_TRUE(std::any_of(variants.begin(), variants.end(),
                          [](const std::string& v) { return v.size() == 32; }));
  EXPECT_LE(variants.size(), search::kMaximumVariants);
}

struct WildcardCase {
  const char* pattern;
  const char* candidate;
  bool matches;
};

TEST(Wildcard, MatchesWholeCandidates) {
  const WildcardCase cases[] = {
      {"c?t", "cat", true},
      {"c?t", "cut", true},
      {"c?t", "ct", false},
      {"c?t", "cart", false},
      {"c*t", "ct", true},
      {"c*t", "cat", true},
      {"c*t", "cart", true},
      {"*", "", true},
      {"*", "anything", true},
      {"?", "x", true},
      {"?", "", false},
      {"?", "xy", false},
      {"", "", true},
      {"", "a", false},
      {"*ab", "aab", true},
      {"C?t", "cat", false},
      {"蘋?", "蘋果", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard::matches(wildcard::compile(c.pattern), c.candidate), c.matches)
        << c.pattern << " / " << c.candidate;
  }
}

TEST(Wildcard, CompilesPrefixesAndFoldsStars) {
  EXPECT_EQ(wildcard::compile("a**b").tokens, wildcard::compile("a*b").tokens);
  EXPECT_EQ(wildcard::compile("**").tokens.size(), 1u);
  const std::pair<const char*, std::optional<std::string>> prefix_only[] = {
      {"inter*", "inter"},    {"inter***", "inter"},    {"inter*al", std::nullopt},
      {"*ion", std::nullopt}, {"in?er*", std::nullopt}, {"inter", std::nullopt}};
  for (const auto& [pattern, expected] : prefix_only) {
    EXPECT_EQ(wildcard::compile(pattern).prefix_only, expected) << pattern;
  }
  EXPECT_EQ(wildcard::compile("in?er*").literal_prefix, "in");
  EXPECT_EQ(wildcard::compile("*ion").literal_prefix, "");
}

TEST(MediaTypes, FollowTheLastExtensionOfTheKey) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.PNG", "image/png"},
      {"\\img\\a.jpeg", "image/jpeg"},
      {"a.tar.gz", "application/octet-stream"},
      {"noext", "application/octet-stream"},
      {".png", "image/png"},
      {"x.woff2", "font/woff2"},
      {"a/b.c/d", "application/octet-stream"},
      {"s.mp3", "audio/mpeg"},
      {"x.spx", "audio/ogg"},
      {"trailing.", "application/octet-stream"},
      {"m.mjs", "application/javascript"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(resource::mime_type_for_key(key), type) << key;
}

}  // namespace
}  // namespace korvale::dictionary
