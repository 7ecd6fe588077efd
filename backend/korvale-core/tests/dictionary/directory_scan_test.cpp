// The folder scan before an import.
#include "dictionary/store/directory_scan.hpp"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "temp_dir.hpp"

namespace korvale::dictionary::discovery {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class DirectoryScan : public ::testing::Test {
 protected:
  void touch(const std::string& relative) {
    const auto path = dir_.path() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path.string()) << "x";
  }
  std::string at(const std::string& relative) { return (dir_.path() / relative).string(); }
  korvale::testing::TempDir dir_;
};

TEST_F(DirectoryScan, ReportsFoldersWithDictionaryFiles) {
  for (const char* file :
       {"z/a.mdx", "z/a.mdd", "z/a.css", "z/cover.PNG", "z/notes.txt", "y/x.mdd", "b/a.mdx",
        "b/b.mdx", "readme.txt", "__MACOSX/m.mdx", "z/._a.mdx", ".DS_Store"}) {
    touch(file);
  }
  fs::create_directories(dir_.path() / "linked");
  fs::create_directory_symlink(dir_.path() / "z", dir_.path() / "linked" / "to-z");
  auto report = scan_dictionary_directory(dir_.path().string());
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->root_path, dir_.path().string());
  ASSERT_EQ(report->candidates.size(), 3u);
  const auto& b = report->candidates[0];
  EXPECT_EQ(b.directory_path, at("b"));
  EXPECT_EQ(b.display_name, "b");
  EXPECT_THAT(b.mdx_files, ElementsAre(at("b/a.mdx"), at("b/b.mdx")));
  EXPECT_THAT(b.warnings, ElementsAre("目录包含多个 MDX 主文件，导入前将逐个预检"));
  const auto& y = report->candidates[1];
  EXPECT_EQ(y.status, DictionaryCandidateStatus::MissingMainFile);
  EXPECT_THAT(y.warnings, ElementsAre("已跳过：仅找到配套资源，未找到 MDX 主词典文件"));
  const auto& z = report->candidates[2];
  EXPECT_EQ(z.status, DictionaryCandidateStatus::Ready);
  EXPECT_THAT(z.mdd_files, ElementsAre(at("z/a.mdd")));
  EXPECT_THAT(z.asset_files, ElementsAre(at("z/a.css"), at("z/cover.PNG")));
  EXPECT_TRUE(z.warnings.empty());
  EXPECT_EQ(report->ready_count, 2u);
  EXPECT_EQ(report->missing_main_file_count, 1u);
  EXPECT_EQ(report->file_count, 9u);
  EXPECT_EQ(report->skipped_link_count, 1u);
}

TEST_F(DirectoryScan, RefusesBadRootsAndStopsAtItsLimits) {
  touch("file.mdx");
  const std::pair<std::string, const char*> roots[] = {{"   ", "词典目录不能为空"},
                                                       {at("missing"), "找不到词典目录"},
                                                       {at("file.mdx"), "找不到词典目录"}};
  for (const auto& [root, message] : roots) {
    auto refused = scan_dictionary_directory(root);
    ASSERT_FALSE(refused) << root;
    EXPECT_EQ(refused.error().message, message);
  }
  std::string deep = "d";
  for (int level = 1; level < 24; ++level) deep += "/d";
  fs::create_directories(dir_.path() / deep);
  EXPECT_TRUE(scan_dictionary_directory(dir_.path().string()));  // 24 levels pass
  fs::create_directories(dir_.path() / deep / "d");
  auto too_deep = scan_dictionary_directory(dir_.path().string());
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().message, "词典目录超过安全扫描范围");
  EXPECT_EQ(too_deep.error().details["reason"], "目录层级超过 24 层");
  EXPECT_EQ(too_deep.error().kind, ErrorKind::DictionaryParseFailed);
  fs::remove_all(dir_.path() / "d");

  for (int i = 0; i < 1025; ++i) touch("many/" + std::to_string(i) + ".mdx");
  auto too_many = scan_dictionary_directory(dir_.path().string());
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().details["reason"], "MDX 主词典超过 1,024 本");
  auto long_path = scan_dictionary_directory(std::string(16385, 'x'));
  EXPECT_EQ(long_path.error().details["reason"], "目录路径超过 16 KiB");
}

}  // namespace
}  // namespace korvale::dictionary::discovery
