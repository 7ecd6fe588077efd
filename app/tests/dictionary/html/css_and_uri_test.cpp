#include <gtest/gtest.h>

#include <string>

#include "css_declarations.hpp"
#include "html_text.hpp"
#include "uri.hpp"

namespace korvale::app::html {
namespace {

// Declarations of an inline style as "name:value[!]" joined by "|".
std::string declarations(std::string_view style) {
  auto parsed = firstRuleDeclarations(".x{" + std::string(style) + "}");
  if (!parsed) return "<none>";
  std::string out;
  for (const auto& declaration : *parsed) {
    if (!out.empty()) out += '|';
    auto value = printCssValue(declaration.value);
    out += declaration.name + ":" + (value ? *value : "<bad>") + (declaration.important ? "!" : "");
  }
  return out;
}

struct CssCase {
  const char* style;
  const char* expected;
};

class CssDeclarationList : public ::testing::TestWithParam<CssCase> {};

TEST_P(CssDeclarationList, ParsesAndPrintsBack) {
  EXPECT_EQ(declarations(GetParam().style), GetParam().expected) << GetParam().style;
}

INSTANTIATE_TEST_SUITE_P(
    Html, CssDeclarationList,
    ::testing::Values(CssCase{"color: red", "color:red"},
                      CssCase{"  color :  red  ;;margin:0 4px", "color:red|margin:0 4px"},
                      CssCase{"display : none !important", "display:none!"},
                      CssCase{"display:none!IMPORTANT", "display:none!"},
                      CssCase{"font-family: \"Times New\",serif /* c */",
                              "font-family:\"Times New\",serif"},
                      CssCase{"background: url( a b.png )", "background:<bad>"},
                      CssCase{"background: url(a.png)", "background:url(\"a.png\")"},
                      CssCase{"background: url('a\".png')", "background:url(\"a\\\".png\")"},
                      CssCase{"content: \"a\nb\"; color: red", "content:<bad>"},
                      CssCase{"*zoom: 1; color: red", "color:red"},
                      CssCase{"color: rgb(1, 2", "color:rgb(1, 2)"},
                      CssCase{"--main-gap: 3px", "--main-gap:3px"},
                      CssCase{"width: 1e3px; height: 10\\65 m", "width:1e3px|height:10\\em"},
                      CssCase{"color: red } .y { color: blue", "color:red"},
                      CssCase{"@import url(x.css); color: red", "color:red"}, CssCase{"margin", ""},
                      CssCase{"margin:", "margin:"}));

TEST(CssDeclarations, SheetWithoutRuleGivesNone) {
  EXPECT_FALSE(firstRuleDeclarations("@media print { }").has_value());
  EXPECT_FALSE(firstRuleDeclarations("").has_value());
}

struct UriCase {
  const char* text;
  bool parses;
  const char* normalForm;
};

class UriNormalForm : public ::testing::TestWithParam<UriCase> {};

TEST_P(UriNormalForm, ParsesAndWritesTheNormalForm) {
  const auto& c = GetParam();
  auto uri = parseUri(c.text);
  ASSERT_EQ(uri.has_value(), c.parses) << c.text;
  if (uri) {
    EXPECT_EQ(uri->toString(), c.normalForm) << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Html, UriNormalForm,
    ::testing::Values(
        UriCase{"HTTP://Example.COM:80/a/./b/../c?q=1#f", true, "http://example.com/a/c?q=1#f"},
        UriCase{"https://example.com:8443/%7euser/%e4", true, "https://example.com:8443/~user/%E4"},
        UriCase{"https://example.com/a b/中", true, "https://example.com/a%20b/%E4%B8%AD"},
        UriCase{"data:image/png;base64,AAAA", true, "data:image/png;base64,AAAA"},
        UriCase{"http://exa mple.com/", false, ""}, UriCase{"http://example.com:8x/", false, ""},
        UriCase{"http://example.com/%zz", false, ""}, UriCase{"http://example.com/\x01", false, ""},
        UriCase{"mailto:someone@example.com", true, "mailto:someone@example.com"},
        UriCase{"http://user:pw@example.com/", true, "http://user:pw@example.com/"},
        UriCase{"http://[::1]:8080/x", true, "http://[::1]:8080/x"}));

TEST(Uri, ComponentsOfAFileUrl) {
  auto uri = parseUri("file:///C:/Dict/css/main.css");
  ASSERT_TRUE(uri);
  EXPECT_EQ(uri->scheme, "file");
  EXPECT_TRUE(uri->hasAuthority);
  EXPECT_TRUE(uri->host.empty());
  auto segments = uri->pathSegments();
  ASSERT_EQ(segments.size(), 4u);
  EXPECT_EQ(segments.back(), "main.css");
}

struct TrimCase {
  const char* text;
  const char* expected;
};

class PlatformTrim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(PlatformTrim, RemovesTheTrimSetOnly) {
  EXPECT_EQ(trimmed(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Html, PlatformTrim,
                         ::testing::Values(TrimCase{"  a b \t\n", "a b"},
                                           TrimCase{"\xC2\x85x\xE3\x80\x80", "x"},
                                           TrimCase{"\xEF\xBB\xBFx\xE2\x80\xAF", "x"},
                                           // U+200B (zero width space) is not white space.
                                           TrimCase{"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
                                           TrimCase{"   ", ""}));

TEST(HtmlText, LengthsAndCutsCountUtf16Units) {
  const std::string text =
      "a\xF0\x9F\x94\x8A"
      "b";  // a, U+1F50A, b
  EXPECT_EQ(utf16Length(text), 4u);
  EXPECT_EQ(utf16Prefix(text, 2), "a");  // the pair is not split
  EXPECT_EQ(utf16Prefix(text, 3), "a\xF0\x9F\x94\x8A");
}

TEST(HtmlText, PercentDecodingIsStrict) {
  EXPECT_EQ(percentDecoded("caf%C3%A9"), "café");
  EXPECT_EQ(percentDecoded("100%25"), "100%");
  EXPECT_FALSE(percentDecoded("50%"));
  EXPECT_FALSE(percentDecoded("%E4%B8"));
  EXPECT_EQ(encodedUriComponent("New York/é!"), "New%20York%2F%C3%A9!");
}

TEST(HtmlText, LowerCasingIsFullUnicode) {
  EXPECT_EQ(lowerCased("ÀÉ İ"), "àé i̇");
  EXPECT_EQ(lowerCased("ABC"), "abc");
}

}  // namespace
}  // namespace korvale::app::html
