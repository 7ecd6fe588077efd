#include "library/subtitle_cue_manifest.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace korvale::library::subtitle {
namespace {

TEST(CueManifest, IsTheSha256OfACompactKeyOrderedJsonArray) {
  const std::vector<SubtitleCue> one = {{"Hi", 1000, 2500, 1}};
  EXPECT_EQ(cue_manifest_text(one), R"([{"endMs":2500,"ordinal":1,"startMs":1000,"text":"Hi"}])");
  EXPECT_EQ(cue_manifest(one), "04f9dbbc3decc8a2fc9c621217f6adba82482b690f7c395f8de7725a743eeb4a");
  EXPECT_EQ(cue_manifest_text({}), "[]");
  EXPECT_EQ(cue_manifest({}), "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945");
}

TEST(CueManifest, EscapesOnlyWhatJsonRequires) {
  const std::vector<SubtitleCue> cues = {
      {"\"q\" \\ \b\f\n\r\t \x01\x1f / \x7f \xE4\xBD\xA0\xE5\xA5\xBD", 0, 18446744073709551615ULL,
       4294967295U}};
  EXPECT_EQ(cue_manifest_text(cues),
            "[{\"endMs\":18446744073709551615,\"ordinal\":4294967295,\"startMs\":0,"
            "\"text\":\"\\\"q\\\" \\\\ \\b\\f\\n\\r\\t \\u0001\\u001f / \x7f "
            "\xE4\xBD\xA0\xE5\xA5\xBD\"}]");
}

}  // namespace
}  // namespace korvale::library::subtitle
