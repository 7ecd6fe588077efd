// Planning reads files only: subtitle files within their limits, containment in the chosen root,
// titles, and the subtitles the application generated for one media file.
#include "library/import_planning.hpp"

#include <gtest/gtest.h>

#include "library/subtitle_file.hpp"
#include "library_fixture.hpp"

namespace korvale::library::repository {
namespace {

namespace fs = std::filesystem;
using library::testing::srt;
using library::testing::write_file;

class ImportPlanning : public ::testing::Test {
 protected:
  korvale::testing::TempDir dir_;
  const fs::path music_ = dir_.path() / "Music";
};

TEST_F(ImportPlanning, SubtitleFilesWithinTheirLimits) {
  const fs::path file = music_ / "a.srt";
  std::string exact = srt("x", 1);
  exact.resize(16 * 1024 * 1024, ' ');
  write_file(file, exact);
  auto read = read_subtitle_file(file, StoredSubtitleFormat::Srt);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->file_size_bytes, exact.size());
  EXPECT_EQ(read->cues.size(), 1u);

  write_file(file, exact + " ");
  auto large = read_subtitle_file(file, StoredSubtitleFormat::Srt);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().message, "字幕文件超过 16 MiB 安全上限");
  EXPECT_EQ(large.error().details["field"], "subtitle");

  write_file(file, "caf\xE9");
  auto latin = read_subtitle_file(file, StoredSubtitleFormat::Srt);
  ASSERT_FALSE(latin);
  EXPECT_EQ(latin.error().message, "字幕必须使用 UTF-8");

  write_file(file, "");
  auto empty = read_subtitle_file(file, StoredSubtitleFormat::Lrc);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "无法解析 LRC 字幕") << "an empty file reaches the parser";

  write_file(file, srt("x", 1));
  fs::create_symlink(file, music_ / "link.srt");
  auto linked = read_subtitle_file(music_ / "link.srt", StoredSubtitleFormat::Srt);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().message, "无法读取学习资源文件");
  EXPECT_EQ(linked.error().details["path"], (music_ / "link.srt").string());
}

TEST_F(ImportPlanning, FilesMustLieInsideTheChosenRootComponentWise) {
  write_file(music_ / "a.mp3", "a");
  write_file(dir_.path() / "Music2" / "b.mp3", "b");
  fs::create_directory_symlink(dir_.path() / "Music2", music_ / "junction");
  const auto root = *resolve_import_root(music_.string());
  EXPECT_TRUE(resolve_file_within_root((music_ / "a.mp3").string(), root));
  auto sibling = resolve_file_within_root((dir_.path() / "Music2" / "b.mp3").string(), root);
  ASSERT_FALSE(sibling);
  EXPECT_EQ(sibling.error().message, "学习资源文件超出已选目录");
  EXPECT_EQ(sibling.error().details["reason"], "SOURCE_PATH_ESCAPED_ROOT");
  auto through_link = resolve_file_within_root((music_ / "junction" / "b.mp3").string(), root);
  ASSERT_FALSE(through_link);
  EXPECT_EQ(through_link.error().details["reason"], "SOURCE_PATH_ESCAPED_ROOT");

  auto linked_root = resolve_import_root((music_ / "junction").string());
  ASSERT_FALSE(linked_root);
  EXPECT_EQ(linked_root.error().message, "学习资源根目录不能是符号链接");
}

TEST_F(ImportPlanning, TitlesAreCheckedByBytesAfterTrimming) {
  write_file(music_ / "a.mp3", "a");
  const auto root = *resolve_import_root(music_.string());
  discovery::DiscoveredLearningResource media{(music_ / "a.mp3").string(), "", {}, {}, false};
  for (const std::string& title : {std::string("   "), std::string(4097, 't')}) {
    media.title = title;
    auto refused = plan_discovered_media(media, root, std::nullopt, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "学习资源标题无效或超过允许长度");
  }
  media.title = std::string(4096, 't');
  EXPECT_TRUE(plan_discovered_media(media, root, std::nullopt, {}));
}

TEST_F(ImportPlanning, GeneratedSubtitlesTakeTheirFormatAndTagFromTheName) {
  write_file(music_ / "a.mp3", "a");
  const auto root = *resolve_import_root(music_.string());
  const fs::path generated = dir_.path() / "generated";
  write_file(generated / "Lesson.EN.SRT", srt("x", 1));
  write_file(generated / "en.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nx\n");
  write_file(generated / "noextension", srt("x", 1));
  discovery::DiscoveredLearningResource media{
      (music_ / "a.mp3").string(), "a", {}, {"未找到同名字幕，可先作为泛听资源导入"}, false};
  auto planned = plan_discovered_media(
      media, root, std::nullopt,
      {(generated / "Lesson.EN.SRT").string(), (generated / "en.vtt").string()});
  ASSERT_TRUE(planned) << planned.error().message;
  ASSERT_EQ(planned->subtitles.size(), 2u);
  EXPECT_EQ(planned->subtitles[0].format, StoredSubtitleFormat::Srt);
  EXPECT_FALSE(planned->subtitles[0].language_tag);
  EXPECT_EQ(planned->subtitles[1].format, StoredSubtitleFormat::WebVtt);
  EXPECT_EQ(planned->subtitles[1].language_tag, "en");
  EXPECT_TRUE(planned->warnings.empty()) << "a generated subtitle answers the discovery note";
  EXPECT_EQ(planned->media_storage_key.substr(0, 6), "blobs/");

  auto refused =
      plan_discovered_media(media, root, std::nullopt, {(generated / "noextension").string()});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "请选择 SRT、VTT 或 LRC 字幕文件");
  EXPECT_EQ(refused.error().details["field"], "generatedSubtitlePaths");
}

}  // namespace
}  // namespace korvale::library::repository
