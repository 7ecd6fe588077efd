#include "entry_text.hpp"

#include <gtest/gtest.h>

#include "mdict_fixture.hpp"
#include "mdict_text.hpp"

namespace korvale::mdict {
namespace {

TEST(EntryText, RedirectTargets) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {std::string("@@@LINK=apple\r\n\0", 16), "apple"},
      {"  \t@@@LINK=apple", "apple"},
      {"@@@LINK=  apple pie \u3000", "apple pie"},
      {"@@@LINK=a\r\nb", "a\r\nb"},
      {"@@@LINK=   ", std::nullopt},
      {"@@@LINK=", std::nullopt},
      {"@@@link=apple", std::nullopt},
      {"<p>@@@LINK=apple</p>", std::nullopt},
      {"\u00a0@@@LINK=apple", std::nullopt},  // only NUL, CR, LF, space and tab precede the marker
  };
  for (const auto& [text, target] : cases) EXPECT_EQ(redirect_target(text), target) << text;
}

TEST(EntryText, StyleSheetExpansion) {
  const auto styles = parse_stylesheet("1\r\n<b>\r\n</b>\r\n2\n<i class=\"x\">\n</i>\n3\n\n");
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"`1`bold", "<b>bold</b>"},
      {"pre `1`one`2`two", "pre <b>one</b><i class=\"x\">two</i>"},
      {"`1`line  \r\n`2`next", "<b>line</b>\r\n<i class=\"x\">next</i>"},
      {"`9`unknown style `1`x", "`9`unknown style <b>x</b>"},
      {"`3`empty style", "empty style"},
      {"a`b`1`c", "a`b<b>c</b>"},
      {"`1`", "<b></b>"},
  };
  for (const auto& [record, expanded] : cases) {
    auto result = expand_stylesheet(record, styles);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, expanded) << record;
  }
}

TEST(EntryText, ExpansionBeyondTheRecordLimitIsRefused) {
  StyleSheet styles;
  styles.try_emplace("1", std::string(1 << 20, 'x'), "");
  std::string record;
  for (int i = 0; i < 70; ++i) record += "`1`";
  EXPECT_EQ(expand_stylesheet(record, styles).error(),
            MdictError::resource_limit("expanded record length"));
}

TEST(EntryText, LossyUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"苹果", "苹果"},
      {"a\xff"
       "b",
       "a\uFFFDb"},
      {"\xe8\x8b", "\uFFFD"},                  // truncated sequence: one replacement
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xc0\xaf", "\uFFFD\uFFFD"},            // overlong
      {"\xf0\x9f\x98\x80", "\U0001F600"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(utf8_lossy(bytes), text);
}

using ReadEntry = MdictFixture;

TEST_F(ReadEntry, AppliesStyleSheetRendererAndRedirect) {
  testing::WriterOptions options;
  options.stylesheet = "1\n<b>\n</b>";
  auto reader = open_mdx(testing::build_mdict({{"a", "x"}}, options).bytes);
  ASSERT_TRUE(reader.has_value());

  auto plain = reader->read_entry(0, "`1`apple \xff");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->content, "<b>apple \uFFFD</b>");
  EXPECT_FALSE(plain->redirect_target.has_value());

  const RecordRenderer render = [](uint64_t index, std::string_view record) {
    return "#" + std::to_string(index) + ":" + std::string(record);
  };
  auto rendered = reader->read_entry(7, "`1`apple", &render);
  ASSERT_TRUE(rendered.has_value());
  EXPECT_EQ(rendered->content, "#7:<b>apple</b>");

  // A redirect is never rendered, and keeps its text as content.
  auto link = reader->read_entry(3, "@@@LINK=pear\r\n", &render);
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->content, "@@@LINK=pear\r\n");
  EXPECT_EQ(link->redirect_target, "pear");
}

}  // namespace
}  // namespace korvale::mdict
