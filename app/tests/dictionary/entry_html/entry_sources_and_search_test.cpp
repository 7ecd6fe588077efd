#include <gtest/gtest.h>

#include <string>

#include "dictionary_html_search.hpp"
#include "sanitizer_test_support.hpp"

namespace korvale::app::testing {
namespace {

std::string describe(const DictionaryStylesheetSource& s) {
  return (s.resourceKey ? "key:" + *s.resourceKey : "") +
         (s.inlineText ? "text:" + *s.inlineText : "") +
         (s.externalUrl ? "url:" + *s.externalUrl : "") + "|" + s.attributesHtml;
}

std::string describe(const DictionaryScriptSource& s) {
  return (s.resourceKey ? "key:" + *s.resourceKey : "") +
         (s.inlineText ? "text:" + *s.inlineText : "") +
         (s.externalUrl ? "url:" + *s.externalUrl : "") + "|" + s.attributesHtml;
}

template <typename T>
std::string describeAll(const std::vector<T>& list) {
  std::string out;
  for (const auto& item : list) out += (out.empty() ? "" : " ; ") + describe(item);
  return out;
}

struct SourceCase {
  const char* name;
  const char* html;
  const char* stylesheets;
  const char* scripts;
};

class EntrySources : public ::testing::TestWithParam<SourceCase> {};

TEST_P(EntrySources, AreLiftedOutAsDescriptors) {
  const auto& c = GetParam();
  const auto result = sanitizeDictionaryHtml(c.html);
  EXPECT_EQ(describeAll(result.stylesheets), c.stylesheets) << c.name;
  EXPECT_EQ(describeAll(result.scripts), c.scripts) << c.name;
  EXPECT_EQ(result.html.find("<style"), std::string::npos);
  EXPECT_EQ(result.html.find("<script"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Sanitizer, EntrySources,
    ::testing::Values(
        SourceCase{"linked sheet names its resource",
                   "<link rel='stylesheet' href='css/main.css' media='screen' data-x='a\"&b'>",
                   "key:css/main.css| media=\"screen\" data-x=\"a&quot;&amp;b\"", ""},
        SourceCase{"alternate stylesheet counts, icon does not",
                   "<link rel='Alternate  StyleSheet' href='b.css'><link rel='icon' href='i.png'>",
                   "key:b.css|", ""},
        SourceCase{"file URL of a windows path gives its file name",
                   "<link rel=stylesheet href='file:///C:/Dicts/oald/oald.css'>", "key:oald.css|",
                   ""},
        SourceCase{"web sheet gives its normal form",
                   "<link rel=stylesheet href='HTTPS://Example.com/a.css'>",
                   "url:https://example.com/a.css|", ""},
        SourceCase{"inline sheets by type",
                   "<style>p{}</style><style type=text/less>x</style><style> </style>", "text:p{}|",
                   ""},
        SourceCase{
            "scripts by source",
            "<script src='js/a.js' defer></script><script src='ftp://x/a.js'>inline()</script>"
            "<script>run()</script>",
            "", "key:js/a.js| defer=\"\" ; text:run()|"}));

TEST(EntrySources, AreCountedWhenSanitisingOnly) {
  std::string html;
  for (int i = 0; i < 17; ++i) html += "<style>.s" + std::to_string(i) + "{}</style>";
  for (int i = 0; i < 65; ++i) html += "<script>f" + std::to_string(i) + "()</script>";
  const auto cut = sanitizeDictionaryHtml(html);
  EXPECT_EQ(cut.stylesheets.size(), 16u);
  EXPECT_EQ(cut.scripts.size(), 64u);
  const auto kept = sanitizeDictionaryHtml(html, {.preserveSourceRuntime = true});
  EXPECT_EQ(kept.stylesheets.size(), 17u);
  EXPECT_EQ(kept.scripts.size(), 65u);
}

TEST(EntrySources, ScriptWithOtherAttributesKeepsItsSource) {
  const DictionaryScriptSource source{std::nullopt, std::nullopt, "https://e.com/a.js", " a=\"1\""};
  const auto copy = source.withAttributesHtml(" data-section=\"2\"");
  EXPECT_EQ(copy.externalUrl, source.externalUrl);
  EXPECT_FALSE(copy.resourceKey || copy.inlineText);
  EXPECT_EQ(copy.attributesHtml, " data-section=\"2\"");
}

// --- Find in entry ------------------------------------------------------------------------------

struct FindCase {
  const char* name;
  const char* html;
  const char* query;
  std::optional<int64_t> active;
  const char* expectedHtml;
  int64_t count;
  std::optional<int64_t> expectedActive;
};

class FindInEntry : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindInEntry, MarksHitsOnTheTree) {
  const auto& c = GetParam();
  const auto result = searchDictionaryHtml(c.html, c.query, c.active);
  EXPECT_EQ(canonicalHtml(result.html), canonicalHtml(c.expectedHtml)) << c.name;
  EXPECT_EQ(result.matchCount, c.count) << c.name;
  EXPECT_EQ(result.activeIndex, c.expectedActive) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Search, FindInEntry,
    ::testing::Values(
        FindCase{
            "case-insensitive literal hits keep their spelling", "cat, <b>Cat</b> and CAT", " Cat ",
            1,
            "<mark class=\"korvale-find-highlight\" data-korvale-find-index=\"0\">cat</mark>, "
            "<b><mark class=\"korvale-find-highlight korvale-find-highlight-active\" "
            "data-korvale-find-index=\"1\" id=\"korvale-find-active\">Cat</mark></b> and <mark "
            "class=\"korvale-find-highlight\" data-korvale-find-index=\"2\">CAT</mark>",
            3, 1},
        FindCase{
            "regular expression characters are literal", "a.b axb A.B", "a.b", std::nullopt,
            "<mark class=\"korvale-find-highlight\" data-korvale-find-index=\"0\">a.b</mark> axb "
            "<mark class=\"korvale-find-highlight\" data-korvale-find-index=\"1\">A.B</mark>",
            2, std::nullopt},
        FindCase{"script, style, noscript and template text is not searched",
                 "<script>x</script><style>x</style><template>x</template>x", "x", 0,
                 "<script>x</script><style>x</style><template>x</template><mark "
                 "class=\"korvale-find-highlight korvale-find-highlight-active\" "
                 "data-korvale-find-index=\"0\" id=\"korvale-find-active\">x</mark>",
                 1, 0},
        FindCase{"a hit split by a tag is not found", "ap<b>ple</b>", "apple", 0, "ap<b>ple</b>", 0,
                 std::nullopt},
        FindCase{
            "an active index out of range marks none as active", "aa", "a", 2,
            "<mark class=\"korvale-find-highlight\" data-korvale-find-index=\"0\">a</mark><mark "
            "class=\"korvale-find-highlight\" data-korvale-find-index=\"1\">a</mark>",
            2, std::nullopt},
        FindCase{"an empty query removes earlier marks",
                 "x<mark class=\"korvale-find-highlight\" data-korvale-find-index=\"0\">y</mark>z",
                 "  ", std::nullopt, "xyz", 0, std::nullopt},
        FindCase{
            "Unicode case folding", "ÉCOLE école", "éCole", std::nullopt,
            "<mark class=\"korvale-find-highlight\" data-korvale-find-index=\"0\">ÉCOLE</mark> "
            "<mark class=\"korvale-find-highlight\" data-korvale-find-index=\"1\">école</mark>",
            2, std::nullopt}));

TEST(FindInEntry, SearchingMarkedHtmlCountsTheSameHits) {
  const std::string html = "<p>one two one</p><p>ONE</p>";
  const auto first = searchDictionaryHtml(html, "one", 0);
  const auto again = searchDictionaryHtml(first.html, "one", 2);
  EXPECT_EQ(first.matchCount, 3);
  EXPECT_EQ(again.matchCount, 3);
  EXPECT_EQ(again.activeIndex, 2);
  EXPECT_EQ(searchDictionaryHtml(again.html, "two", std::nullopt).matchCount, 1);
}

TEST(FindInEntry, MarksAreBoundedButTheActiveHitAlwaysGetsOne) {
  std::string html;
  for (int i = 0; i < 3000; ++i) html += "<i>x</i>";
  const auto result = searchDictionaryHtml(html, "x", 2500);
  EXPECT_EQ(result.matchCount, 3000);
  EXPECT_EQ(result.activeIndex, 2500);
  EXPECT_NE(result.html.find("data-korvale-find-index=\"2047\""), std::string::npos);
  EXPECT_EQ(result.html.find("data-korvale-find-index=\"2048\""), std::string::npos);
  EXPECT_NE(result.html.find("data-korvale-find-index=\"2500\" id=\"korvale-find-active\""),
            std::string::npos);
}

TEST(FindInEntry, OverlongQueriesAreNotSearched) {
  const std::string html = "<b>text</b>";
  const auto result = searchDictionaryHtml(html, std::string(513, 'a'), std::nullopt);
  EXPECT_EQ(result.html, html);
  EXPECT_EQ(result.matchCount, 0);
  EXPECT_EQ(searchDictionaryHtml(html, "nothing", std::nullopt).html, html);
}

}  // namespace
}  // namespace korvale::app::testing
