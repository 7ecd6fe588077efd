#include "dictionary_entry_styles.hpp"

#include <gtest/gtest.h>

#include <string>

#include "html_parser.hpp"
#include "html_selector.hpp"

namespace korvale::app {
namespace {

// One entry document holding every element the table looks at, found by id.
constexpr const char* kFixture = R"(
<p id="plain">plain</p>
<div class="Entry" id="entry-any-case"><span class="x" id="example-in-entry">ex</span></div>
<span class="x" id="example-outside">ex</span>
<div class="entryhead"><span class="pos" id="pos-in-head">noun</span><span class="level" id="head-level">●</span></div>
<div class="word-frequency"><span class="level level3" id="frequency-level"></span></div>
<div class="korvale-lpd"><span class="korvale-lpd-headword" id="lpd-headword">w</span><span class="korvale-lpd-row-label" id="row-label">x</span><span class="korvale-lpd-detail-line" id="detail-line">d</span></div>
<span class="korvale-merged-dictionary-entry-separator" id="separator"></span>
<div unbox=" VerbForms "><div class="collapse"><div class="body" id="verb-body">b</div></div></div>
<div class="collapse"><div class="body" id="hidden-body">b</div></div>
<span class="korvale-little-iweb-share-bar korvale-little-iweb-share-units-12 korvale-little-iweb-share-units-3" id="units-3"></span>
<span class="korvale-little-iweb-share-units-16" id="units-16"></span>
<span class="korvale-little-iweb-share-units-17" id="units-17"></span>
<div class="coca iweb"><div class="korvale-little-iweb-row korvale-little-iweb-row-2"><span class="pos" id="iweb-pos">n</span></div></div>
<div class="hwrap"><h2 class="headword" id="headline">word</h2></div>
<div class="korvale-wf"><div class="wf-node wf-current"><div class="wf-row" id="current-row">r</div></div><div class="wf-row wf-current" id="plain-row">r</div></div>
<span class="epfd" id="chip"><b id="in-chip">1</b></span>
)";

struct StyleCase {
  const char* id;
  bool dark;
  double fontSize;
  double lineHeight;
  const char* expected;  // "none" when no rule applies
};

class EntryStyleMapping : public ::testing::TestWithParam<StyleCase> {};

TEST_P(EntryStyleMapping, GivesTheDeclarationsOfItsRules) {
  const auto& c = GetParam();
  auto document = html::parseHtmlFragment(kFixture);
  const html::Node* element =
      html::querySelector(document->root(), html::Selector(std::string("#") + c.id));
  ASSERT_NE(element, nullptr) << c.id;
  const auto scheme = c.dark ? EntryColorScheme::baselineDark() : EntryColorScheme::baselineLight();
  const auto styles =
      dictionaryStylesForElement(element, scheme, c.fontSize / 14, c.lineHeight / 1.4);
  EXPECT_EQ(styles ? cssDeclarationText(*styles) : "none", c.expected) << c.id;
}

INSTANTIATE_TEST_SUITE_P(
    Styles, EntryStyleMapping,
    ::testing::Values(
        StyleCase{"plain", false, 14, 1.4, "none"},
        StyleCase{"entry-any-case", false, 14, 1.4,
                  "display: block; font-family: \"Helvetica Neue\", Helvetica, Arial, sans-serif; "
                  "line-height: 1.5; margin: 0 0 26px; padding: 0"},
        StyleCase{"pos-in-head", false, 14, 1.4,
                  "color: green; font-size: 14px; font-style: italic; font-weight: 400"},
        StyleCase{"pos-in-head", true, 14, 1.4,
                  "color: #c9a06f; font-size: 14px; font-style: italic; font-weight: 400"},
        StyleCase{
            "head-level", false, 14, 1.4,
            "align-items: center; background-color: #eaddff; border-radius: 999px; color: "
            "#ff0000; display: inline-flex; font-size: 18px; font-style: normal; font-weight: "
            "800; height: 24px; justify-content: center; letter-spacing: 0; line-height: 1; "
            "margin: 0 8px 0 6px; min-width: 58px; padding: 0 10px; text-align: center; "
            "vertical-align: middle; white-space: nowrap"},
        StyleCase{
            "frequency-level", false, 14, 1.4,
            "background-color: transparent; color: #21005d; border-radius: 100%; font-size: "
            "12px; font-weight: 800; padding: 0; margin: 0 0.5px 4px 0.5px; display: "
            "inline-block; overflow: hidden; vertical-align: bottom; height: 10px; width: 10px"},
        StyleCase{
            "row-label", false, 16, 1.6,
            "display: inline-block; font-size: 12.571px; font-weight: 400; line-height: 1.714; "
            "color: #49454f; background-color: #ece6f0; border-radius: 4px; padding: 1px 5px; "
            "margin: 0 8px 0 0; vertical-align: middle"},
        StyleCase{"lpd-headword", false, 14, 1.4,
                  "display: block; font-size: 20px; font-weight: 600; color: #e00012; line-height: "
                  "1.25; margin: 0 0 8px"},
        StyleCase{"lpd-headword", true, 14, 1.4,
                  "display: block; font-size: 20px; font-weight: 600; color: #f2b8b5; line-height: "
                  "1.25; margin: 0 0 8px"},
        StyleCase{"detail-line", false, 14, 1.4,
                  "border-bottom: 1px solid #e4dee8; margin: 0; padding: 7px 0; line-height: 1.6"},
        StyleCase{"separator", true, 14, 1.4,
                  "background-color: #34383e; display: block; height: 1px; margin: 12px 0 14px"},
        StyleCase{"separator", false, 14, 1.4,
                  "background-color: #cac4d0; display: block; height: 1px; margin: 12px 0 14px"},
        StyleCase{"verb-body", false, 14, 1.4, "display: block; margin: 8px 0 0; padding: 0"},
        StyleCase{"hidden-body", false, 14, 1.4, "display: none"},
        StyleCase{"units-3", false, 14, 1.4,
                  "background-color: #99ccff; box-shadow: 0 0 3px 0 rgba(0, 0, 0, 0.22); bottom: "
                  "-0.4em; float: left; height: 1em; position: relative; width: 1.125em"},
        StyleCase{"units-16", false, 14, 1.4, "width: 6em"},
        StyleCase{"units-17", false, 14, 1.4, "none"},
        StyleCase{
            "iweb-pos", false, 14, 1.4,
            "color: #ffffff; font-size: 12px; font-style: normal; font-weight: 700; "
            "background-color: orangered; border-radius: 3px; clear: left; display: "
            "inline-block; float: left; line-height: 1.35; margin: 1px 0.75em 1px 0; padding: "
            "0 1.5px; text-align: center; white-space: nowrap"},
        StyleCase{
            "iweb-pos", true, 14, 1.4,
            "color: #050505; font-size: 12px; font-style: normal; font-weight: 700; "
            "background-color: #00a8d8; border-radius: 3px; clear: left; display: "
            "inline-block; float: left; line-height: 1.35; margin: 1px 0.75em 1px 0; padding: "
            "0 1.5px; text-align: center; white-space: nowrap"},
        StyleCase{"example-in-entry", true, 14, 1.4,
                  "color: #ef7373; line-height: 1.38; margin: 2px 0"},
        StyleCase{"example-outside", true, 14, 1.4,
                  "color: #008577; line-height: 1.38; margin: 2px 0"},
        StyleCase{"headline", true, 14, 1.4,
                  "display: inline-block; color: #00a6d6; font-size: 20px; font-weight: 400; "
                  "line-height: 1.2; margin: 4px 0 6px; font-family: JosefinSlab, Georgia, \"Times "
                  "New Roman\", serif"},
        StyleCase{"current-row", false, 14, 1.4,
                  "display: block; padding: 5px 7px; background-color: #eaddff"},
        StyleCase{"plain-row", false, 14, 1.4, "display: block; padding: 5px 7px"},
        StyleCase{"chip", false, 14, 1.4,
                  "display: inline-block; color: #385952; background-color: #eef5f2; border: 1px "
                  "solid #ccded6; border-radius: 4px; box-shadow: none; font-size: 11px; "
                  "font-weight: 400; line-height: 1.5; margin: 4px 5px 4px 0; padding: 1px 5px; "
                  "white-space: nowrap; vertical-align: middle"},
        StyleCase{
            "in-chip", false, 14, 1.4,
            "display: inline; color: inherit; background-color: transparent; border: none; "
            "box-shadow: none; font-size: inherit; line-height: inherit; width: auto; height: "
            "auto; margin: 0; padding: 0"}));

TEST(EntryStyleNumbers, CompactNumbersAndColours) {
  EXPECT_EQ(_compactCssNumber(14), "14");
  EXPECT_EQ(_compactCssNumber(10), "10");
  EXPECT_EQ(_compactCssNumber(0.5), "0.5");
  EXPECT_EQ(_compactCssNumber(13.125), "13.125");
  EXPECT_EQ(_compactCssNumber(0), "0");
  EXPECT_EQ(_readerCssColor({0x0A0B0C}), "#0a0b0c");
  EXPECT_EQ(blendEntryColors({0x000000}, {0xFFFFFF}, 0.5).rgb, 0x808080u);
}

}  // namespace
}  // namespace korvale::app
