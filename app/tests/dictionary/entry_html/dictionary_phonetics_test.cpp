#include "dictionary_phonetics.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace korvale::app {
namespace {

const DictionaryPhoneticsEntry kLongman{
    "lpd", "Longman Pronunciation Dictionary",
    "<b>water</b> <font color=mediumblue>ˈwɔːt ə</font> ‖ "
    "<font color=green>AmE</font> <font color=mediumblue>ˈwɑːt̬ <sup>ə</sup>r</font><br>rest",
    "water"};
const DictionaryPhoneticsEntry kLongmanUnlabelled{
    "lpd", "朗文发音词典", "<b>water, waters</b> <font color=mediumblue>ˈwɔːt ə</font>", "Water"};
const DictionaryPhoneticsEntry kOxford{
    "oald", "Oxford Advanced Learner's",
    "<div class=webtop><span class=phonetics><div class=phons_br><span "
    "class=phon>/ˈwɔːtə(r)/</span></div>"
    "<div class=phons_n_am><span class=phon>/ˈwɔːtər/</span></div></span></div>",
    "water"};
const DictionaryPhoneticsEntry kPlain{
    "plain", "Plain", "<div class=entryhead>water <span class=phon>/ˈwɔːtə/ /ˈwɑːtər/</span></div>",
    "water_2"};
const DictionaryPhoneticsEntry kLabels{
    "labels", "Labels",
    "<div class=entryhead><span class=phon>[countable] /usually passive/</span></div><div "
    "class=sense><span class=phon>/ˈsens/</span></div>",
    "water"};

struct PhoneticsCase {
  const char* name;
  std::vector<DictionaryPhoneticsEntry> entries;
  const char* source;
  bool allowUnlabeledAmerican;
  DictionaryPhoneticsPair expected;
};

class PreferredPhonetics : public ::testing::TestWithParam<PhoneticsCase> {};

TEST_P(PreferredPhonetics, ComeFromTheTrustedEntryFirst) {
  const auto& c = GetParam();
  EXPECT_EQ(preferredDictionaryPhonetics(c.entries, "water", c.source, c.allowUnlabeledAmerican),
            c.expected)
      << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Phonetics, PreferredPhonetics,
    ::testing::Values(PhoneticsCase{"no entries", {}, "default", true, {"", ""}},
                      PhoneticsCase{"longman pronunciation dictionary wins by default",
                                    {kOxford, kLongman},
                                    "default",
                                    true,
                                    {"/ˈwɑːt̬ (ə)r/", "/ˈwɔːt ə/"}},
                      PhoneticsCase{"a chosen dictionary comes first",
                                    {kLongman, kOxford},
                                    "dictionary:oald",
                                    true,
                                    {"/ˈwɔːtər/", "/ˈwɔːtə(r)/"}},
                      PhoneticsCase{"an unlabelled longman line stands for both by default",
                                    {kLongmanUnlabelled},
                                    "default",
                                    true,
                                    {"/ˈwɔːt ə/", "/ˈwɔːt ə/"}},
                      PhoneticsCase{"an unlabelled longman line without the flag",
                                    {kLongmanUnlabelled},
                                    "default",
                                    false,
                                    {"", "/ˈwɔːt ə/"}},
                      PhoneticsCase{"two notations without accents: british then american",
                                    {kPlain},
                                    "netease",
                                    true,
                                    {"/ˈwɑːtər/", "/ˈwɔːtə/"}},
                      PhoneticsCase{
                          "labels never pass for a transcription; usage blocks are skipped",
                          {kLabels},
                          "default",
                          true,
                          {"", ""}}));

TEST(PreferredPhonetics, NotationsAreValidated) {
  EXPECT_EQ(_validatedNotation("[ˈæpl]"), "/ˈæpl/");
  EXPECT_EQ(_validatedNotation("/countable/"), "");
  EXPECT_EQ(_validatedNotation("/the water/"), "");
  EXPECT_EQ(_validatedNotation("/ðə ˈwɔːtə/"), "/ðə ˈwɔːtə/");
  EXPECT_EQ(_validatedNotation("/a+b/"), "");
  EXPECT_EQ(_validatedNotation(""), "");
}

TEST(PreferredPhonetics, HeadwordsMatchByIdentity) {
  EXPECT_EQ(_headwordIdentity(" Ice-Cream_2 "), "icecream");
  EXPECT_EQ(_headwordIdentity("rock ’n’ roll"), "rocknroll");
  EXPECT_EQ(_headwordIdentity("a|b＿12"), "ab");
}

}  // namespace
}  // namespace korvale::app
