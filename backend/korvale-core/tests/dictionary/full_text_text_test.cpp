// Full-text query parsing and the plain text that the index holds.
#include <gtest/gtest.h>

#include "dictionary/content/full_text_query.hpp"
#include "dictionary/content/plain_text.hpp"

namespace korvale::dictionary::full_text {
namespace {

TEST(FullTextQuery, QuotesEveryWordAndPhrase) {
  const std::pair<std::string, std::string> cases[] = {
      {"hello world", R"("hello" AND "world")"},
      {"hello", R"("hello")"},
      {R"("ice cream" cone)", R"("ice cream" AND "cone")"},
      {R"("ice-cream")", R"("ice cream")"},
      {"don't", R"("don" AND "t")"},
      {"one+two *", R"("one" AND "two")"},
      {"中文词典", R"("中文词典")"},
      {R"(ab"cd"ef)", R"("ab" AND "cd" AND "ef")"},
      {"NEAR(a b) OR c^d:e", R"("NEAR" AND "a" AND "b" AND "OR" AND "c" AND "d" AND "e")"},
      {"naïve ², Ⅻ", R"("naïve" AND "²" AND "Ⅻ")"},
  };
  for (const auto& [input, expected] : cases) {
    const auto parsed = parse_query(input);
    ASSERT_TRUE(parsed) << input << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, expected) << input;
  }
}

TEST(FullTextQuery, RefusesWithTheReason) {
  const std::string sixteen = "a b c d e f g h i j k l m n o p";
  const std::pair<std::string, const char*> cases[] = {
      {"--- ***", "全文查询内容不能为空"},
      {"", "全文查询内容不能为空"},
      {R"("")", "全文查询短语不能为空"},
      {R"("ice cream)", "全文查询短语缺少结束引号"},
      {sixteen + " q", "全文查询词数量超过安全上限"},
      {"\"" + sixteen + " q\"", "全文查询词数量超过安全上限"},
      {std::string(257, 'x'), "全文查询词超过安全长度上限"},
      {std::string(1025, ' '), "全文查询内容超过安全长度上限"},
  };
  for (const auto& [input, message] : cases) {
    const auto parsed = parse_query(input);
    ASSERT_FALSE(parsed) << input;
    EXPECT_EQ(parsed.error().message, message) << input;
    EXPECT_EQ(parsed.error().kind, ErrorKind::InvalidArgument);
    EXPECT_TRUE(parsed.error().details.empty());
    EXPECT_FALSE(parsed.error().retryable);
  }
  EXPECT_TRUE(parse_query(sixteen));
  EXPECT_TRUE(parse_query(std::string(256, 'x')));
  EXPECT_TRUE(parse_query(std::string(1023, ' ') + "x"));
}

TEST(PlainText, RemovesMarkupAndDecodesReferences) {
  const std::pair<std::string, std::string> cases[] = {
      {"<p>A&amp;B</p>", "A&B"},
      {"<script>x</script>y", "y"},
      {"a<br>b", "a b"},
      {"<!-- note -->word", "word"},
      {"&lt;b&gt;bold&lt;/b&gt;", "bold"},
      {"&amp;lt;i&amp;gt;x", "x"},
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#+65;", "A"},
      {"&#-65; &#x; &zzz;", "&#-65; &#x; &zzz;"},
      {"a&NBSP;b", "a b"},
      {"a&#0;b", "a b"},
      {"a <= b", "a <= b"},
      {"a < b", "a"},
      {"<svg><svg></svg>hidden</svg>shown", "shown"},
      {"</script>text", "text"},
      {"<STYLE type='text/css'>p{}</style>  body \u3000 text", "body text"},
      {"<a href=\"x>y\">link</a>", "link"},
      {"<img src=x/>after", "after"},
      {"<!DOCTYPE html><?xml x?>doc", "doc"},
      {"&hellip;&mdash;&copy;", "…—©"},
  };
  for (const auto& [html, expected] : cases) EXPECT_EQ(plain_text(html), expected) << html;
}

TEST(PlainText, StopsAtFourMebibytes) {
  const std::string huge(kMaximumPlainTextBytes + 100, 'a');
  EXPECT_EQ(plain_text(huge).size(), kMaximumPlainTextBytes);
  // A multi-byte character that would cross the mark is dropped, not cut.
  std::string crossing(kMaximumPlainTextBytes - 1, 'a');
  crossing += "é";
  EXPECT_EQ(plain_text(crossing).size(), kMaximumPlainTextBytes - 1);
}

}  // namespace
}  // namespace korvale::dictionary::full_text
