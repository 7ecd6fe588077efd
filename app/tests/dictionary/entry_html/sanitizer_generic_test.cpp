#include <gtest/gtest.h>

#include "sanitizer_test_support.hpp"

namespace korvale::app::testing {
namespace {

class GenericEntryMarkup : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(GenericEntryMarkup, BecomesSafeMarkup) {
  expectSanitized(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Sanitizer, GenericEntryMarkup,
    ::testing::Values(
        SanitizeCase{"empty", "", "", ""},
        SanitizeCase{"plain text is trimmed", "  apple  ", "apple", ""},
        SanitizeCase{
            "british sound link becomes an audio placeholder",
            "<a class=\"korvale-standard-pronunciation-uk\" href=\"sound://uk/a.mp3\">UK</a>",
            "<span class=\"korvale-media-placeholder korvale-audio-placeholder\" "
            "data-korvale-resource-kind=\"audio\" data-korvale-resource-key=\"uk/a.mp3\" "
            "data-korvale-resource-label=\"播放英音\" title=\"播放英音\"> 🔊 </span>",
            "audio:uk/a.mp3:播放英音"},
        SanitizeCase{
            "plain sound link with backslashes and escapes",
            "<a href=' SOUND://\\media\\a%20b.mp3 '><img src=play.png></a>",
            "<span class=\"korvale-media-placeholder korvale-audio-placeholder\" "
            "data-korvale-resource-kind=\"audio\" data-korvale-resource-key=\"media/a b.mp3\" "
            "data-korvale-resource-label=\"播放词典发音\" title=\"播放词典发音\"> 🔊 </span>",
            "audio:media/a b.mp3:播放词典发音"},
        SanitizeCase{"sound link to a network share names nothing",
                     "<a href='sound:\\\\server\\a.mp3'>x</a>", "<a>x</a>", ""},
        SanitizeCase{
            "image with an escaped path and an empty alt", "<img src='/img/a%20b.png' alt=''>",
            "<span class=\"korvale-media-placeholder korvale-image-placeholder\" "
            "data-korvale-resource-kind=\"image\" data-korvale-resource-key=\"img/a b.png\" "
            "data-korvale-resource-label=\"词典插图\" title=\"词典插图\"> 🖼 </span>",
            "image:img/a b.png:词典插图"},
        SanitizeCase{
            "image dimensions are taken only in range",
            "<img src=a.png alt=Pic width=' 320 ' height=5000><img src=b.png width=0 "
            "height=12px>",
            "<span class=\"korvale-media-placeholder korvale-image-placeholder\" "
            "data-korvale-resource-kind=\"image\" data-korvale-resource-key=\"a.png\" "
            "data-korvale-resource-label=\"Pic\" title=\"Pic\" "
            "data-korvale-resource-width=\"320\"> 🖼 </span><span "
            "class=\"korvale-media-placeholder korvale-image-placeholder\" "
            "data-korvale-resource-kind=\"image\" data-korvale-resource-key=\"b.png\" "
            "data-korvale-resource-label=\"词典插图\" title=\"词典插图\"> 🖼 </span>",
            "image:a.png:Pic | image:b.png:词典插图"},
        SanitizeCase{
            "web and data images are unavailable, never fetched",
            "<img src='https://example.com/a.png'><img src='data:image/png;base64,AA' "
            "alt='Dot'>",
            "<span class=\"korvale-media-placeholder korvale-image-placeholder "
            "korvale-media-unavailable\" title=\"词典插图不可用\"> 🖼 </span><span "
            "class=\"korvale-media-placeholder korvale-image-placeholder "
            "korvale-media-unavailable\" title=\"Dot不可用\"> 🖼 </span>",
            ""},
        SanitizeCase{
            "image inside a link to a larger image",
            "<a href='big/a.jpg'><img src='small/a.jpg'></a>",
            "<a data-korvale-expanded-resource-key=\"big/a.jpg\"><span "
            "class=\"korvale-media-placeholder korvale-image-placeholder\" "
            "data-korvale-resource-kind=\"image\" data-korvale-resource-key=\"small/a.jpg\" "
            "data-korvale-resource-label=\"词典插图\" title=\"词典插图\" "
            "data-korvale-expanded-resource-key=\"big/a.jpg\"> 🖼 </span></a>",
            "image:small/a.jpg:词典插图 | image:big/a.jpg:放大词典插图"},
        SanitizeCase{
            "entry and bword links take one encoded form",
            "<a href='entry://New York'>a</a><a href='bword://caf%C3%A9#sense_2'>b</a>"
            "<a href='./apple'>c</a>",
            "<a href=\"entry://New%20York\">a</a><a href=\"entry://caf%C3%A9#sense_2\">b</a>"
            // A relative path also names a possible larger image.
            "<a href=\"entry://apple\" data-korvale-expanded-resource-key=\"apple\">c</a>",
            ""},
        SanitizeCase{"local anchors and outside links kept by the link rules",
                     "<a href='#top'>t</a><a href='https://example.com/x'>w</a>"
                     "<a href='https://u:p@example.com/'>c</a><a href='mailto:a@b.c'>m</a>",
                     "<a href=\"#top\">t</a><a href=\"https://example.com/x\">w</a><a>c</a>"
                     "<a href=\"mailto:a@b.c\">m</a>",
                     ""},
        SanitizeCase{"javascript and data links lose their target",
                     "<a href='javascript:alert(1)'>j</a><a href='data:text/html,x'>d</a>"
                     "<a href=' JaVaScRiPt:x'>k</a>",
                     "<a>j</a><a>d</a><a>k</a>", ""},
        SanitizeCase{
            "event handlers and unknown attributes are dropped",
            "<div onclick='x()' class='def' data-x='1' ONMOUSEOVER=y() title=' t\t '>d</div>",
            "<div class=\"def\" title=\"t\">d</div>", ""},
        SanitizeCase{
            "active and embedded elements are removed with their content",
            "a<script>x()</script><style>p{}</style><iframe src=x></iframe><object>o</object>"
            "<embed src=x><svg><circle/></svg><math><mi>x</mi></math><template>t</template>"
            "<noscript>n</noscript><canvas></canvas><meta http-equiv=refresh content=0>"
            "<base href=x><link rel=stylesheet href=a.css>b",
            "ab", ""},
        SanitizeCase{"hidden content is removed",
                     "<div hidden>h</div><div aria-hidden=' TRUE '>a</div>"
                     "<div style='display : none !important'>n</div>"
                     "<div style='visibility:hidden'>v</div><div style='display:block'>k</div>",
                     "<div style=\"display:block\">k</div>", ""},
        SanitizeCase{"a form becomes a plain span",
                     "<form action='http://x' method=post><input name=q><b>f</b></form>",
                     "<span class=\"korvale-unwrapped-form\"><input name=\"q\"><b>f</b></span>",
                     ""},
        SanitizeCase{"comments are removed", "a<!-- c -->b", "ab", ""},
        SanitizeCase{
            "inline styles keep safe declarations",
            "<span style='COLOR : Red; *zoom:1; background:url(\"a.png\"); "
            "margin: 0 !important; bad name: x'>s</span>",
            "<span style=\"color:Red;background:url(&quot;a.png&quot;);margin:0!important\">"
            "s</span>",
            ""},
        SanitizeCase{"class names that hide publisher menus",
                     "<div class='entrymenu'>m</div><span class='AT-LINK'>l</span><p "
                     "class='title2'>t</p><div class='buttons'>b</div><div class='buttons'><a "
                     "class='popup-button'>p</a></div>",
                     "<div class=\"buttons\"><a class=\"popup-button\">p</a></div>", ""}));

TEST(Sanitizer, LookupLinksAreBoundedPerEntry) {
  std::string html;
  for (int i = 0; i < 130; ++i) html += "<a href='entry://w" + std::to_string(i) + "'>x</a>";
  const auto result = sanitizeDictionaryHtml(html, {.allowLookupLinks = true});
  EXPECT_NE(result.html.find("entry://w127"), std::string::npos);
  EXPECT_EQ(result.html.find("entry://w128"), std::string::npos);
  EXPECT_EQ(result.html.find("entry://w129"), std::string::npos);
  const auto refused = sanitizeDictionaryHtml("<a href='entry://apple'>x</a>");
  EXPECT_EQ(refused.html, "<a>x</a>");
}

TEST(Sanitizer, EstablishedPresentationIsRecognisedByName) {
  EXPECT_TRUE(usesEstablishedDictionaryPresentation(std::nullopt, "Oxford Advanced"));
  EXPECT_TRUE(usesEstablishedDictionaryPresentation("the-little-dict", std::nullopt));
  EXPECT_TRUE(usesEstablishedDictionaryPresentation("x", "朗文当代"));
  EXPECT_FALSE(usesEstablishedDictionaryPresentation(std::nullopt, std::nullopt));
  EXPECT_FALSE(usesEstablishedDictionaryPresentation("collins", "Collins"));
}

TEST(Sanitizer, PreservingModeKeepsMarkupButTakesOutScriptsAndSheets) {
  using namespace std::string_literals;
  const auto result = sanitizeDictionaryHtml(
      "<div onclick='x()' data-x=1><iframe src='https://e.com'></iframe><script>s()</script>"
      "<style>p{}</style><link rel='Stylesheet' href='a.css'><img src='https://e.com/a.png'>"
      "<img src='b.png'><a href='sound://x.mp3'>s</a><a href='entry://w\0x'>e</a></div>"s,
      {.allowLookupLinks = true, .preserveSourceRuntime = true});
  EXPECT_FALSE(result.truncated);
  EXPECT_EQ(
      canonicalHtml(result.html),
      canonicalHtml("<div onclick=\"x()\" data-x=\"1\"><iframe src=\"https://e.com\"></iframe>"
                    "<img src=\"https://e.com/a.png\"><span class=\"korvale-media-placeholder "
                    "korvale-image-placeholder\" data-korvale-resource-kind=\"image\" "
                    "data-korvale-resource-key=\"b.png\" data-korvale-resource-label=\"词典插图\" "
                    "title=\"词典插图\"> 🖼 </span><span class=\"korvale-media-placeholder "
                    "korvale-audio-placeholder\" data-korvale-resource-kind=\"audio\" "
                    "data-korvale-resource-key=\"x.mp3\" "
                    "data-korvale-resource-label=\"播放词典发音\" title=\"播放词典发音\"> 🔊 "
                    "</span><a href=\"entry://w\xEF\xBF\xBDx\">e</a></div>"));
  EXPECT_EQ(result.stylesheets.size(), 2u);
  EXPECT_EQ(result.scripts.size(), 1u);
}

}  // namespace
}  // namespace korvale::app::testing
