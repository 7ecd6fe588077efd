#include <gtest/gtest.h>

#include <string>

#include "sanitizer_test_support.hpp"

namespace korvale::app::testing {
namespace {

std::string repeat(std::string_view piece, size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

struct BoundCase {
  std::string name;
  std::string source;
  std::string bounded;
  bool truncated;
};

void PrintTo(const BoundCase& c, std::ostream* os) {
  *os << c.name;
}

class SourceBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(SourceBounds, CutTheSourceOutsideTagsAndComments) {
  const auto& c = GetParam();
  const auto result = _boundedDictionaryHtmlSource(c.source);
  EXPECT_EQ(result.truncated, c.truncated) << c.name;
  EXPECT_TRUE(result.text == c.bounded) << c.name << ": got " << result.text.size() << " bytes";
}

const std::string kLongTag = "<span title=\"" + std::string(20'000, 'x') + "\">";

INSTANTIATE_TEST_SUITE_P(
    Sanitizer, SourceBounds,
    ::testing::Values(
        BoundCase{"short text", "<b>a</b>", "<b>a</b>", false},
        BoundCase{"131,073 tags are cut before the last", repeat("<br>", 131'073),
                  repeat("<br>", 131'072), true},
        BoundCase{"129 nested elements are cut before the 129th", repeat("<div>", 129) + "x",
                  repeat("<div>", 128), true},
        BoundCase{"void elements never nest",
                  repeat("<div>", 127) + repeat("<br><img src=a>", 300) + "x",
                  repeat("<div>", 127) + repeat("<br><img src=a>", 300) + "x", false},
        BoundCase{"closing tags pop only a matching top", repeat("<p>x</p>", 200) + "<i></b>y",
                  repeat("<p>x</p>", 200) + "<i></b>y", false},
        BoundCase{"a long tag is cut out and the text after it kept", "a" + kLongTag + "b</span>c",
                  "ab</span>c", false},
        BoundCase{"a tag without an end cuts the source", "a<b>b<i class='x", "a<b>b", true},
        BoundCase{"a quoted > does not end a tag", "<a title='>' href=x>t</a>",
                  "<a title='>' href=x>t</a>", false},
        BoundCase{"an unclosed comment cuts the source", "a<!-- b <i>c", "a", true},
        BoundCase{"a comment is passed over", "a<!-- <div><div> -->b", "a<!-- <div><div> -->b",
                  false},
        BoundCase{"a lone < is text", "1 < 2 <3 <=", "1 < 2 <3 <=", false}));

TEST(SanitizerBounds, HugePlainTextIsCutTwiceWithTheSourceNotice) {
  // The 8,388,608th unit is the high half of a pair: the cut falls before the pair.
  std::string source(8'388'607, 'a');
  source += "\xF0\x9F\x94\x8A";
  source += std::string(611'393, 'b');
  const auto bounded = _boundedDictionaryHtmlSource(source);
  EXPECT_TRUE(bounded.truncated);
  EXPECT_EQ(bounded.text.size(), 8'388'607u);

  const auto result = sanitizeDictionaryHtml(source);
  EXPECT_TRUE(result.truncated);
  const std::string notice = std::string("<p class=\"korvale-render-truncated\">") +
                             std::string(kSourceTruncatedNotice) + "</p>";
  ASSERT_TRUE(result.html.ends_with(notice));
  EXPECT_EQ(result.html.size(), 2'097'152u + notice.size());
}

TEST(SanitizerBounds, LongOutputIsCutAfterItsLastTagEndWithTheOutputNotice) {
  const std::string notice = std::string("<p class=\"korvale-render-truncated\">") +
                             std::string(kOutputTruncatedNotice) + "</p>";
  // The last ">" of the cut text lies far before the bound: the cut stays where it is.
  const auto plain = sanitizeDictionaryHtml("<p>" + std::string(2'100'000, 'a') + "</p>");
  EXPECT_TRUE(plain.truncated);
  ASSERT_TRUE(plain.html.ends_with(notice));
  EXPECT_EQ(plain.html.size() - notice.size(), 2'097'152u);

  // A ">" within the last 4,096 units of the cut moves the cut just after it.
  const std::string source = std::string(2'094'000, 'a') + "<b>x</b>" + std::string(10'000, 'c');
  const auto near = sanitizeDictionaryHtml(source);
  EXPECT_TRUE(near.truncated);
  EXPECT_EQ(near.html, std::string(2'094'000, 'a') + "<b>x</b>" + notice);
}

TEST(SanitizerBounds, EmptyInputGivesNothing) {
  const auto result = sanitizeDictionaryHtml("");
  EXPECT_EQ(result.html, "");
  EXPECT_FALSE(result.truncated);
  EXPECT_TRUE(result.mediaReferences.empty());
  EXPECT_TRUE(result.stylesheets.empty());
  EXPECT_TRUE(result.scripts.empty());
}

TEST(SanitizerBounds, AttributeAndStyleValuesAreBounded) {
  const auto result =
      sanitizeDictionaryHtml("<span title=\"" + std::string(600, 't') + "\" style=\"" +
                             repeat("color:red;", 300) + "\">x</span>");
  EXPECT_NE(result.html.find("title=\"" + std::string(512, 't') + "\""), std::string::npos);
  EXPECT_EQ(result.html.find(std::string(513, 't')), std::string::npos);
  // 4,096 characters hold 409 whole declarations; at most 256 are kept.
  const auto style = sanitizeDictionaryInlineStyle(repeat("color:red;", 300));
  ASSERT_TRUE(style);
  EXPECT_EQ(std::count(style->begin(), style->end(), ';'), 255);
}

}  // namespace
}  // namespace korvale::app::testing
