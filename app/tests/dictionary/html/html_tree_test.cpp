#include <gtest/gtest.h>

#include <string>

#include "html_document.hpp"
#include "html_parser.hpp"
#include "html_selector.hpp"
#include "html_serializer.hpp"

namespace korvale::app::html {
namespace {

std::string roundTrip(std::string_view html) {
  return innerHtml(parseHtmlFragment(html)->root());
}

struct RoundTripCase {
  const char* name;
  const char* input;
  const char* expected;
};

class FragmentRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(FragmentRoundTrip, SerialisesWhatTheParserBuilt) {
  const auto& c = GetParam();
  const std::string once = roundTrip(c.input);
  EXPECT_EQ(once, c.expected) << c.name;
  // Serialised output parses back to the same tree.
  EXPECT_EQ(roundTrip(once), once) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Html, FragmentRoundTrip,
    ::testing::Values(
        RoundTripCase{"plain text", "apple", "apple"}, RoundTripCase{"empty", "", ""},
        RoundTripCase{"fragment keeps no html or body", "<b>a</b> <i>b</i>", "<b>a</b> <i>b</i>"},
        RoundTripCase{"unclosed elements are closed", "<div><span>x", "<div><span>x</span></div>"},
        RoundTripCase{"unknown dictionary tags keep their names", "<DEFT><chn>中</chn></DEFT>",
                      "<deft><chn>中</chn></deft>"},
        RoundTripCase{"attributes lower-cased and escaped", "<a HREF='x\"y&amp;z'>t</a>",
                      "<a href=\"x&quot;y&amp;z\">t</a>"},
        RoundTripCase{"void elements have no end tag", "a<br>b<img src=x>",
                      "a<br>b<img src=\"x\">"},
        RoundTripCase{"text escaped", "1 &lt; 2 &amp;&amp; 3 &gt; 2",
                      "1 &lt; 2 &amp;&amp; 3 &gt; 2"},
        RoundTripCase{"no-break space written as entity", "a&nbsp;b", "a&nbsp;b"},
        RoundTripCase{"comments kept", "a<!-- note -->b", "a<!-- note -->b"},
        RoundTripCase{"script text raw", "<script>if (a < b) x();</script>",
                      "<script>if (a < b) x();</script>"},
        RoundTripCase{"table gets its implied body", "<table><tr><td>1</td></tr></table>",
                      "<table><tbody><tr><td>1</td></tr></tbody></table>"},
        RoundTripCase{"leading newline of pre survives", "<pre>\n\nx</pre>", "<pre>\n\nx</pre>"},
        RoundTripCase{"malformed UTF-8 becomes replacement",
                      "a\xff"
                      "b",
                      "a\xEF\xBF\xBD"
                      "b"},
        RoundTripCase{"odd tag names keep what the tokenizer read", "<x=\"1\" y>t</x=\"1\">",
                      "<x=\"1\" y=\"\">t</x=\"1\">"},
        RoundTripCase{"svg names keep their case", "<svg><foreignObject></foreignObject></svg>",
                      "<svg><foreignObject></foreignObject></svg>"}));

TEST(HtmlTree, DeepNestingNeitherRecursesNorCrashes) {
  std::string html;
  for (int i = 0; i < 20000; ++i) html += "<span>";
  html += "x";
  auto document = parseHtmlFragment(html);
  EXPECT_EQ(document->root()->textContent(), "x");
  EXPECT_FALSE(innerHtml(document->root()).empty());
}

TEST(HtmlTree, EditsKeepSiblingLinksConsistent) {
  auto document = parseHtmlFragment("<p>a</p><p>b</p><p>c</p>");
  Node* root = document->root();
  auto paragraphs = root->elementChildren();
  ASSERT_EQ(paragraphs.size(), 3u);
  paragraphs[1]->remove();
  root->prependChild(paragraphs[1]);
  paragraphs[2]->unwrap();
  Node* wrapper = document->createElement("div");
  paragraphs[0]->replaceWith(wrapper);
  wrapper->appendChild(paragraphs[0]);
  EXPECT_EQ(innerHtml(root), "<p>b</p><div><p>a</p></div>c");
  Node* copy = document->deepCopy(wrapper);
  root->appendChild(copy);
  EXPECT_EQ(innerHtml(root), "<p>b</p><div><p>a</p></div>c<div><p>a</p></div>");
}

TEST(HtmlTree, ClassTokensAreSplitAtAsciiWhiteSpace) {
  auto document = parseHtmlFragment("<span class=\" pos\tPOS \n x\">y</span>");
  Node* span = document->root()->firstChild();
  ASSERT_EQ(span->classTokens().size(), 3u);
  EXPECT_TRUE(span->hasClass("pos"));
  EXPECT_TRUE(span->hasClass("POS"));
  EXPECT_FALSE(span->hasClass("Pos"));
  EXPECT_TRUE(span->hasClassIgnoringCase("Pos"));
  span->addClass("x");
  span->addClass("korvale-z");
  EXPECT_EQ(*span->attribute("class"), " pos\tPOS \n x korvale-z");
}

struct SelectorCase {
  const char* selector;
  const char* html;
  const char* expectedIds;  // ids of the matches in document order, joined by spaces
};

class SelectorQuery : public ::testing::TestWithParam<SelectorCase> {};

TEST_P(SelectorQuery, FindsMatchesInDocumentOrder) {
  const auto& c = GetParam();
  auto document = parseHtmlFragment(c.html);
  std::string ids;
  for (Node* match : querySelectorAll(document->root(), Selector(c.selector))) {
    if (!ids.empty()) ids += ' ';
    const std::string* id = match->attribute("id");
    ids += id != nullptr ? *id : "?";
  }
  EXPECT_EQ(ids, c.expectedIds) << c.selector;
}

INSTANTIATE_TEST_SUITE_P(
    Html, SelectorQuery,
    ::testing::Values(
        SelectorCase{".gdc .dcn",
                     "<div class=gdc><p><span class=dcn id=a></span></p></div><span class=dcn "
                     "id=b></span>",
                     "a"},
        SelectorCase{".webtop > .phonetics",
                     "<div class=webtop><span class=phonetics id=a><span class=phonetics "
                     "id=b></span></span></div>",
                     "a"},
        SelectorCase{"link, style", "<style id=a></style><link id=b rel=stylesheet>", "a b"},
        SelectorCase{".coca.iweb", "<div class='coca' id=a></div><div class='iweb coca' id=b>",
                     "b"},
        SelectorCase{"a[href]", "<a id=a></a><a id=b href=''></a>", "b"},
        SelectorCase{"mark.korvale-find-highlight[data-korvale-find-index]",
                     "<mark class=korvale-find-highlight id=a></mark><mark "
                     "class=korvale-find-highlight data-korvale-find-index=0 id=b></mark>",
                     "b"},
        SelectorCase{"#ox-enlarge img.thumb",
                     "<div id=ox-enlarge><img class=thumb id=a></div><div id=OX-ENLARGE><img "
                     "class=thumb id=b></div>",
                     "a"},
        SelectorCase{".def, .DEF", "<span class=DEF id=a></span><span class=def id=b></span>",
                     "a b"},
        SelectorCase{".Def", "<span class=def id=a></span>", ""},
        SelectorCase{"[data-x=\"1\"]", "<i data-x=1 id=a></i><i data-x=2 id=b></i>", "a"}));

TEST(HtmlSelector, AncestorsOutsideTheScopeTakePart) {
  auto document =
      parseHtmlFragment("<div class=entryhead><p><span class=level id=a></span></p></div>");
  Node* paragraph = document->root()->firstChild()->firstChild();
  auto found = querySelectorAll(paragraph, Selector(".entryhead .level"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(*found[0]->attribute("id"), "a");
}

TEST(HtmlSelector, UnsupportedGrammarIsAProgrammingError) {
  EXPECT_THROW(Selector("a ~ b"), std::invalid_argument);
  EXPECT_THROW(Selector(""), std::invalid_argument);
}

}  // namespace
}  // namespace korvale::app::html
