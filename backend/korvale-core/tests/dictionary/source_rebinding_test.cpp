// Re-pointing catalogued dictionaries at moved MDX files from a source manifest.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "dictionary/store/service.hpp"
#include "store_fixture.hpp"

namespace korvale::dictionary::testing {
namespace {

namespace fs = std::filesystem;

class SourceRebinding : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    root_ = fs::canonical(dir_.path()) / "bundle";
    fs::create_directories(root_ / "set");
    touch(root_ / "set" / "a.mdx");
    touch(root_ / "set" / "b.MDX");
    sha_a_ = digest::sha256_hex("a");
    sha_b_ = digest::sha256_hex("b");
    sha_old_ = digest::sha256_hex("old");
    insert("dict_" + sha_a_, sha_a_, (dir_.path() / "elsewhere" / "a.mdx").string());
    insert("dict_" + sha_b_, sha_b_, (root_ / "set" / "b.MDX").string());
    insert("dict_" + sha_old_, sha_old_, (root_ / "old.mdx").string());
    touch(root_ / "old.mdx");
    service_.emplace(std::move(*database_));
    database_.reset();
  }
  void touch(const fs::path& path) { std::ofstream(path.string()) << "mdx"; }
  void insert(const std::string& id, const std::string& sha, const std::string& path) {
    exec(
        "INSERT INTO dictionaries (id, path, file_name, format, sha256, entry_count, "
        "imported_at_ms, sort_order) VALUES ('" +
        id + "', '" + path + "', 'f', 'MDICT_MDX', '" + sha + "', 0, 0, 0)");
  }
  DictionarySourceEntry entry(const std::string& sha, std::string relative) {
    return {"dict_" + sha, sha, std::move(relative)};
  }
  Result<DictionarySourceRebindReport> rebind(std::vector<DictionarySourceEntry> entries) {
    return service_->rebind_dictionary_sources({root_.string(), std::move(entries)});
  }
  std::string column(const std::string& sql) {
    auto statement = service_->database().connection.prepare_uncached(sql);
    EXPECT_TRUE(statement.step().value_or(false)) << sql;
    return std::string(statement.column_text(0));
  }
  fs::path root_;
  std::string sha_a_, sha_b_, sha_old_;
  std::optional<DictionaryService> service_;
};

TEST_F(SourceRebinding, MovesListedDictionariesAndRetiresTheOlderSet) {
  auto report = rebind({entry(sha_a_, "set/a.mdx"), entry(sha_b_, "set//./b.MDX"),
                        entry(digest::sha256_hex("unknown"), "set/a.mdx.copy.mdx")});
  ASSERT_FALSE(report);  // the third names no file
  EXPECT_EQ(report.error().details["reason"], "DICTIONARY_SOURCE_PATH_UNAVAILABLE");
  EXPECT_EQ(report.error().details["path"], (root_ / "set" / "a.mdx.copy.mdx").string());

  report = rebind({entry(sha_a_, "set/a.mdx"), entry(sha_b_, "set//./b.MDX")});
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(*report, (DictionarySourceRebindReport{2, 2, 1, 1}));
  EXPECT_EQ(column("SELECT path FROM dictionaries WHERE sha256 = '" + sha_a_ + "'"),
            (root_ / "set" / "a.mdx").string());
  EXPECT_EQ(column("SELECT is_enabled FROM dictionaries WHERE sha256 = '" + sha_old_ + "'"), "0");

  EXPECT_EQ(rebind({}).value(), (DictionarySourceRebindReport{0, 0, 0, 0}));
  EXPECT_EQ(column("SELECT SUM(is_enabled) FROM dictionaries"), "0");
}

TEST_F(SourceRebinding, RemovesDictionariesWhoseFilesAreGone) {
  fs::remove(root_ / "old.mdx");
  auto report = rebind({entry(sha_b_, "set/b.MDX")});
  ASSERT_TRUE(report);
  EXPECT_EQ(column("SELECT COUNT(*) FROM dictionaries"), "1");  // a (elsewhere) and old are gone
}

TEST_F(SourceRebinding, RefusesBadManifests) {
  fs::create_symlink(root_ / "set", root_ / "linked");
  fs::create_directories(root_ / "dir.mdx");
  const std::string upper(64, 'A');
  struct Case {
    std::vector<DictionarySourceEntry> entries;
    const char* message;
    const char* field;
  };
  const Case cases[] = {
      {{{"dict_x", "x", "set/a.mdx"}}, "词典来源清单包含无效 SHA-256", "sha256"},
      {{{"dict_" + upper, upper, "set/a.mdx"}}, "词典来源清单包含无效 SHA-256", "sha256"},
      {{{"dict_" + sha_b_, sha_a_, "set/a.mdx"}}, "词典来源 ID 与 SHA-256 不匹配", "dictionaryId"},
      {{{"  ", sha_a_, "set/a.mdx"}}, "词典来源清单包含无效词典 ID", "dictionaryId"},
      {{entry(sha_a_, "set/a.mdx"), entry(sha_a_, "set/b.MDX")},
       "词典来源清单包含重复词典 ID",
       "dictionaryId"},
      {{entry(sha_a_, "set/a.mdx"), entry(sha_b_, "set/a.mdx")},
       "词典来源清单包含重复相对路径",
       "relativePath"},
      {{entry(sha_a_, "../bundle/set/a.mdx")},
       "词典来源必须使用不含父级跳转的相对路径",
       "relativePath"},
      {{entry(sha_a_, "./set/a.mdx")}, "词典来源必须使用不含父级跳转的相对路径", "relativePath"},
      {{entry(sha_a_, (root_ / "set/a.mdx").string())},
       "词典来源必须使用不含父级跳转的相对路径",
       "relativePath"},
      {{entry(sha_a_, "set/a.txt")}, "词典来源目标必须是 MDX 文件", "relativePath"},
      {{entry(sha_a_, "linked/a.mdx")}, "词典来源路径不能包含符号链接", "relativePath"},
      {{entry(sha_a_, "dir.mdx")}, "词典来源目标必须是根目录内的普通 MDX 文件", "relativePath"},
      {{entry(sha_a_, "")}, "词典来源相对路径无效", "relativePath"},
  };
  for (const auto& c : cases) {
    auto refused = rebind(c.entries);
    ASSERT_FALSE(refused) << c.message;
    EXPECT_EQ(refused.error().message, c.message);
    EXPECT_EQ(refused.error().details["field"], c.field) << c.message;
  }
  std::vector<DictionarySourceEntry> too_many(1025, entry(sha_a_, "x.mdx"));
  auto limit = rebind(too_many);
  ASSERT_FALSE(limit);
  EXPECT_EQ(limit.error().details.dump(),
            R"({"maximumDictionaries":1024,"reason":"DICTIONARY_SOURCE_MANIFEST_LIMIT"})");
  for (const auto& [root, message] :
       {std::pair{std::string("relative/root"), "词典来源根目录必须是绝对路径"},
        std::pair{std::string(" "), "词典来源根目录无效"},
        std::pair{(root_ / "linked").string(), "词典来源根目录必须是普通目录且不能是符号链接"}}) {
    auto refused = service_->rebind_dictionary_sources({root, {}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, message);
  }
  // Nothing was written by any refused manifest.
  EXPECT_EQ(column("SELECT SUM(is_enabled) FROM dictionaries"), "3");
}

}  // namespace
}  // namespace korvale::dictionary::testing
