#include "library/discovery.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace korvale::library::discovery {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// ---- language suffixes ----------------------------------------------------------------------

struct SplitCase {
  const char* stem;
  const char* base;
  std::optional<std::string> tag;
};

class LanguageSuffix : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LanguageSuffix, SplitsBaseAndTag) {
  const auto& c = GetParam();
  EXPECT_EQ(split_subtitle_language(c.stem), (SubtitleName{c.base, c.tag})) << c.stem;
}

INSTANTIATE_TEST_SUITE_P(
    Library, LanguageSuffix,
    ::testing::Values(SplitCase{"Friends.S01E01.en", "Friends.S01E01", "en"},
                      SplitCase{"lesson.zh_CN", "lesson", "zh-cn"},
                      SplitCase{"movie.zh-Hans-TW", "movie", "zh-hans-tw"},
                      SplitCase{"movie.eng", "movie", "eng"},
                      SplitCase{"movie.darurid", "movie.darurid", std::nullopt},
                      SplitCase{"movie.es-419", "movie.es-419", std::nullopt},
                      SplitCase{"movie.zh-CHS", "movie.zh-CHS", std::nullopt},
                      SplitCase{"movie.pt-BR.forced", "movie.pt-BR.forced", std::nullopt},
                      SplitCase{"movie.en-", "movie.en-", std::nullopt}, SplitCase{".en", "", "en"},
                      SplitCase{"movie", "movie", std::nullopt}));

// ---- pairing --------------------------------------------------------------------------------

struct Resource {
  std::string name;  // relative to the folder
  std::vector<std::pair<std::string, std::optional<std::string>>> subtitles;
  bool warned;
  bool operator==(const Resource&) const = default;
};

struct PairingCase {
  const char* name;
  std::vector<std::string> files;
  const char* chosen;  // relative path of a chosen file, or "" for the folder
  std::vector<Resource> resources;
  std::vector<std::string> orphans;
  uint64_t scanned;
};

class Pairing : public ::testing::TestWithParam<PairingCase> {};

TEST_P(Pairing, FindsResourcesSubtitlesAndOrphans) {
  const auto& c = GetParam();
  testing::TempDir dir;
  const fs::path root = dir.path() / "m";
  fs::create_directories(root);
  for (const auto& file : c.files) touch(root / file);
  const std::string chosen = *c.chosen ? (root / c.chosen).string() : root.string();

  auto found = discover_learning_resources(chosen);
  ASSERT_TRUE(found) << c.name << ": " << found.error().message;
  EXPECT_EQ(found->root_path, chosen);
  std::vector<Resource> resources;
  for (const auto& resource : found->resources) {
    Resource r{fs::relative(resource.path, root).string(), {}, !resource.warnings.empty()};
    for (const auto& subtitle : resource.subtitles) {
      r.subtitles.emplace_back(fs::relative(subtitle.path, root).string(), subtitle.language_tag);
    }
    if (r.warned) {
      EXPECT_EQ(resource.warnings, std::vector<std::string>{std::string(kNoSubtitleWarning)});
    }
    resources.push_back(std::move(r));
  }
  EXPECT_EQ(resources, c.resources) << c.name;
  std::vector<std::string> orphans;
  for (const auto& orphan : found->orphan_subtitles) {
    orphans.push_back(fs::relative(orphan.path, root).string());
  }
  EXPECT_EQ(orphans, c.orphans) << c.name;
  EXPECT_EQ(found->scanned_file_count, c.scanned) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Library, Pairing,
    ::testing::Values(
        PairingCase{"empty folder", {}, "", {}, {}, 0},
        PairingCase{"tags in path order",
                    {"a.mp3", "a.en.srt", "a.zh-CN.srt", "b.srt"},
                    "",
                    {{"a.mp3", {{"a.en.srt", "en"}, {"a.zh-CN.srt", "zh-cn"}}, false}},
                    {"b.srt"},
                    4},
        PairingCase{
            "the only video takes every subtitle",
            {"movie.mkv", "subs.srt", "other.vtt"},
            "",
            {{"movie.mkv", {{"other.vtt", std::nullopt}, {"subs.srt", std::nullopt}}, false}},
            {},
            3},
        PairingCase{"two videos take nothing by another name",
                    {"a.mp4", "b.mp4", "x.srt"},
                    "",
                    {{"a.mp4", {}, true}, {"b.mp4", {}, true}},
                    {"x.srt"},
                    3},
        PairingCase{"audio never takes another name",
                    {"talk.mp3", "notes.srt"},
                    "",
                    {{"talk.mp3", {}, true}},
                    {"notes.srt"},
                    2},
        PairingCase{"media rank: video over audio, same stem in any case",
                    {"Lesson.MP4", "lesson.mp3", "a.wav", "a.mp3"},
                    "",
                    {{"Lesson.MP4", {}, true}, {"a.mp3", {}, true}},
                    {},
                    4},
        PairingCase{"names pair case-sensitively",
                    {"Lesson.mp3", "lesson.srt"},
                    "",
                    {{"Lesson.mp3", {}, true}},
                    {"lesson.srt"},
                    2},
        PairingCase{
            "subfolders pair within their own folder",
            {"Unit1/a.mp3", "Unit1/a.srt", "Unit2/a.mp3"},
            "",
            {{"Unit1/a.mp3", {{"Unit1/a.srt", std::nullopt}}, false}, {"Unit2/a.mp3", {}, true}},
            {},
            3},
        PairingCase{"one chosen file reads only its folder",
                    {"a.mp3", "a.srt", "b.mp3", "b.srt", "x/c.mp3"},
                    "a.mp3",
                    {{"a.mp3", {{"a.srt", std::nullopt}}, false}},
                    {},
                    4},
        PairingCase{"dot files and names without extension are counted and ignored",
                    {".mp3", "README", "a.mp3"},
                    "",
                    {{"a.mp3", {}, true}},
                    {},
                    3},
        PairingCase{"a tagged stem pairs with the plain media name",
                    {"lesson.en.mp3", "lesson.en.srt", "lesson.mp3", "talk.fun.srt", "talk.mp3"},
                    "",
                    {{"lesson.en.mp3", {}, true},
                     {"lesson.mp3", {{"lesson.en.srt", "en"}}, false},
                     {"talk.mp3", {{"talk.fun.srt", "fun"}}, false}},
                    {},
                    5},
        PairingCase{"path order puts a folder before a longer sibling name",
                    {"Unit/a.mp3", "Unit 2.mp3"},
                    "",
                    {{"Unit/a.mp3", {}, true}, {"Unit 2.mp3", {}, true}},
                    {},
                    2}));

// ---- links, limits and failures ----------------------------------------------------------

TEST(Discovery, SkipsAndCountsLinksInsideTheFolder) {
  testing::TempDir dir;
  const fs::path root = dir.path() / "m";
  touch(root / "a.mp3");
  touch(dir.path() / "outside" / "b.mp3");
  fs::create_directory_symlink(dir.path() / "outside", root / "linked");
  fs::create_symlink(dir.path() / "outside" / "b.mp3", root / "b.mp3");
  auto found = discover_learning_resources(root.string());
  ASSERT_TRUE(found);
  ASSERT_EQ(found->resources.size(), 1u);
  EXPECT_EQ(found->skipped_link_count, 2u);
  EXPECT_EQ(found->scanned_file_count, 1u);
}

TEST(Discovery, DepthLimitIsTestedWhenAFolderIsTaken) {
  testing::TempDir dir;
  fs::path deep = dir.path() / "m";
  for (int level = 0; level < 24; ++level) deep /= "d";
  fs::create_directories(deep);
  EXPECT_TRUE(discover_learning_resources((dir.path() / "m").string()));
  fs::create_directories(deep / "e");
  auto refused = discover_learning_resources((dir.path() / "m").string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "学习资源目录超过安全扫描范围");
  EXPECT_EQ(refused.error().details["reason"], "目录层级超过 24 层");
  EXPECT_EQ(refused.error().details["path"], (dir.path() / "m").string());
}

struct FailureCase {
  const char* name;
  std::string (*chosen)(const fs::path& root);
  const char* message;
};

class DiscoveryFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DiscoveryFailures, NameThePath) {
  const auto& c = GetParam();
  testing::TempDir dir;
  const fs::path root = dir.path() / "m";
  touch(root / "a.mp3");
  touch(root / "a.srt");
  fs::create_symlink(root / "a.mp3", root / "link.mp3");
  const std::string chosen = c.chosen(root);
  auto found = discover_learning_resources(chosen);
  ASSERT_FALSE(found) << c.name;
  EXPECT_EQ(found.error().kind, ErrorKind::InvalidArgument);
  EXPECT_EQ(found.error().message, c.message) << c.name;
  EXPECT_EQ(found.error().details["path"], chosen) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Library, DiscoveryFailures,
    ::testing::Values(FailureCase{"blank", [](const fs::path&) { return std::string("   "); },
                                  "学习资源目录不能为空"},
                      FailureCase{"leading blanks are kept",
                                  [](const fs::path& root) { return " " + root.string(); },
                                  "找不到学习资源目录"},
                      FailureCase{"a chosen link",
                                  [](const fs::path& root) { return (root / "link.mp3").string(); },
                                  "学习资源文件不能是符号链接"},
                      FailureCase{"a chosen subtitle",
                                  [](const fs::path& root) { return (root / "a.srt").string(); },
                                  "请选择支持的音频或视频文件"},
                      FailureCase{"a relative file name",
                                  [](const fs::path&) { return std::string("a.mp3"); },
                                  "找不到学习资源目录"}));

}  // namespace
}  // namespace korvale::library::discovery
