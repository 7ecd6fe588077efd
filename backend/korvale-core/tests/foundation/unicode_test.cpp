#include "text/unicode.hpp"

#include <gtest/gtest.h>

namespace korvale::text {
namespace {

TEST(Unicode, NormalisationForms) {
  EXPECT_EQ(nfkc("ﬁ"), "fi");
  EXPECT_EQ(nfkc("Ａｂｃ"), "Abc");
  EXPECT_EQ(nfd("é"), "e\xCC\x81");
  EXPECT_EQ(nfc("e\xCC\x81"), "é");
}

TEST(Unicode, LowerCaseOneCodePointAtATime) {
  const std::pair<std::string, std::string> cases[] = {
      {"HeLLo", "hello"}, {"ΟΔΟΣ", "οδοσ"},  // no final sigma
      {"İ", "i\xCC\x87"}, {"ÄÖÜ", "äöü"},   {"中文", "中文"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(to_lower_per_code_point(input), expected);
}

TEST(Unicode, WhiteSpaceIsUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\u3000 word\t\u00a0"), "word");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(collapse_white_space("  a \u2003\n b  "), "a b");
  EXPECT_EQ(trim("a\u200Bb"), "a\u200Bb");  // zero-width space is not white space
}

TEST(Unicode, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("héllo 中"));
  EXPECT_FALSE(is_valid_utf8("\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_EQ(count_code_points("a中é"), 3u);
}

}  // namespace
}  // namespace korvale::text
