// Layout of the built-in dictionary's ECDICT records.
#include "dictionary/content/ecdict_layout.hpp"

#include <gtest/gtest.h>

namespace korvale::dictionary::ecdict_layout {
namespace {

std::string render(std::string_view record, const StandardPronunciationIndex* index = nullptr) {
  return render_entry({reinterpret_cast<const uint8_t*>(record.data()), record.size()}, index);
}

constexpr std::string_view kHead = "<b style=\"font-size:180%;\">hello</b></br>";

TEST(EcdictLayout, LaysOutAFullRecord) {
  const std::string record = std::string(kHead) +
                             "<font color=dodgerblue>[həˈləʊ]</font></br>int. 喂</br>"
                             "<font color=gray>时态: hellos</font>";
  EXPECT_EQ(render(record),
            "<div class=\"korvale-ecdict-entry\">\n"
            "<div class=\"korvale-ecdict-headword\">hello</div>\n"
            "<div class=\"korvale-ecdict-pronunciation\"><span class=\"korvale-ecdict-phonetic\">"
            "[həˈləʊ]</span></div>\n"
            "<div class=\"korvale-ecdict-senses\">\n"
            "<div class=\"korvale-ecdict-sense\"><span class=\"korvale-ecdict-pos\">int.</span> "
            "<span class=\"korvale-ecdict-definition\">喂</span></div>\n"
            "</div>\n"
            "<div class=\"korvale-ecdict-notes\">\n"
            "<div class=\"korvale-ecdict-forms\">时态: hellos</div>\n"
            "</div>\n"
            "</div>");
  EXPECT_EQ(render(kHead),
            "<div class=\"korvale-ecdict-entry\">\n"
            "<div class=\"korvale-ecdict-headword\">hello</div>\n</div>");
}

TEST(EcdictLayout, KeepsRecordsOfAnotherShape) {
  for (const std::string& record :
       {std::string("<b>hello</b></br>x"), std::string("<b style=\"font-size:180%;\">hello</b>"),
        std::string("<b style=\"font-size:180%;\">  </b></br>x"),
        std::string("<b style=\"font-size:180%;\">h\xFF</b></br>x")}) {
    EXPECT_EQ(render(record), record);
  }
}

TEST(EcdictLayout, SortsPhoneticLevelFormsMetaAndSenses) {
  const std::string record = std::string(kHead) +
                             "<font color=dodgerblue>[a]</font><font color=gray>zk gk</font></br>"
                             "<font color=dodgerblue>[second]</font></br>"
                             "<font color=gray>tag line</font></br>"
                             "<font color=gray>时态：x</font></br>"
                             "<font color=gray>  </font></br>"
                             "<font color=gray>with</font> tail</br>"
                             "abcdefghijk. eleven</br>abcdefghijkl. twelve</br>n.</br>a1. x";
  const auto html = render(record);
  EXPECT_NE(html.find("<span class=\"korvale-ecdict-phonetic\">[a]</span>"
                      "<span class=\"korvale-ecdict-level\">zk gk</span>"),
            std::string::npos);
  // A second phonetic line is a sense; forms come before meta lines; blank gray lines vanish.
  EXPECT_NE(html.find("definition\"><font color=dodgerblue>[second]</font>"), std::string::npos);
  EXPECT_LT(html.find("korvale-ecdict-forms\">时态：x"),
            html.find("korvale-ecdict-meta\">tag line"));
  EXPECT_NE(html.find("definition\"><font color=gray>with</font> tail"), std::string::npos);
  EXPECT_NE(html.find("pos\">abcdefghijk.</span> <span class=\"korvale-ecdict-definition\">eleven"),
            std::string::npos);
  for (const char* untagged : {"abcdefghijkl. twelve", "n.", "a1. x"}) {
    EXPECT_NE(html.find(std::string("definition\">") + untagged + "</span>"), std::string::npos)
        << untagged;
  }
}

TEST(EcdictLayout, LinksTheRecordingsOfTheHeadword) {
  StandardPronunciationIndex index;
  index["hello"] = {std::nullopt, "\\pronunciation\\us\\hello%.mp3"};
  index["empty"] = {};
  const auto html = render(kHead, &index);
  EXPECT_NE(
      html.find("<div class=\"korvale-ecdict-pronunciation\"><span class=\"korvale-ecdict-audio\">"
                "<a class=\"pron-us korvale-standard-pronunciation-us\" "
                "href=\"sound://pronunciation/us/hello%25.mp3\">美</a></span></div>"),
      std::string::npos);
  const auto empty = render("<b style=\"font-size:180%;\">Empty</b></br>", &index);
  EXPECT_NE(empty.find("<span class=\"korvale-ecdict-audio\"></span>"), std::string::npos);
}

TEST(EcdictLayout, EmptyPhoneticStillOpensThePronunciationBlock) {
  const auto html = render(std::string(kHead) + "<font color=dodgerblue></font>");
  EXPECT_NE(
      html.find(
          "<div class=\"korvale-ecdict-pronunciation\"><span class=\"korvale-ecdict-phonetic\">"
          "</span></div>"),
      std::string::npos);
}

}  // namespace
}  // namespace korvale::dictionary::ecdict_layout
