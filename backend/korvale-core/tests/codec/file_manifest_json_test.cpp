#include <gtest/gtest.h>

#include "codec/record_json.hpp"
#include "dictionary/attribution_manifest.hpp"
#include "library/baidu_catalog.hpp"
#include "local_backup/backup_manifest.hpp"

namespace korvale {
namespace {

TEST(BackupManifestJson, WritesRecordOrderAndReadsBack) {
  local_backup::BackupReport report{1,
                                    1700000000000,
                                    {{"db/korvale.db", 4096, std::string(64, 'e')}},
                                    {{"sources", 2}, {"learning_items", 7}},
                                    4096};
  const auto text = codec::to_json_text(report);
  EXPECT_EQ(
      text,
      R"({"formatVersion":1,"createdAtMs":1700000000000,"files":[{"path":"db/korvale.db","bytes":4096,)"
      R"("sha256":")" +
          std::string(64, 'e') +
          R"("}],"databaseCounts":{"learning_items":7,"sources":2},"totalBytes":4096})");
  auto back = codec::from_json_text<local_backup::BackupReport>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, report);

  auto repeated = codec::from_json_text<local_backup::BackupReport>(
      R"({"formatVersion":1,"createdAtMs":0,"files":[],"databaseCounts":{"a":1,"a":2},"totalBytes":0,"x":{}})");
  ASSERT_TRUE(repeated) << repeated.error().message;
  EXPECT_EQ(repeated->databaseCounts.at("a"), 2u);
  auto short_array = codec::from_json_text<local_backup::BackupFileInfo>(R"(["p",1])");
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error().message.substr(0, 59),
            "invalid length 2, expected struct BackupFileInfo with 3 ele");
  EXPECT_FALSE(codec::from_json_text<local_backup::BackupReport>(
      R"({"formatVersion":1,"createdAtMs":-1,"files":[],"databaseCounts":{},"totalBytes":0})"));
  EXPECT_FALSE(codec::from_json_text<local_backup::BackupReport>(
      R"({"formatVersion":1,"createdAtMs":0,"files":[],"databaseCounts":{"a":null},"totalBytes":0})"));
}

TEST(AttributionManifestJson, EntriesSkipUnknownKeysTheManifestRefusesThem) {
  const std::string entry =
      R"({"headword":"kel","accent":{"us":null},"resourceKey":"\\pronunciation\\us\\kel.mp3","creator":"c",)"
      R"("sourceUrl":"https://s","license":"CC","licenseUrl":"https://l","changes":"","source":"s","model":"",)"
      R"("sha256":"h","bytes":3,"comment":{"deep":[[1]]}})";
  auto manifest = codec::from_json_text<dictionary::EmbeddedAttributionManifest>(
      R"({"entries":[)" + entry + R"(],"generatedBy":"korvale-mdict","schemaVersion":1})");
  ASSERT_TRUE(manifest) << manifest.error().message;
  EXPECT_EQ(manifest->entries.at(0).accent, dictionary::PronunciationAccent::Us);
  EXPECT_EQ(manifest->entries.at(0).resourceKey, "\\pronunciation\\us\\kel.mp3");

  const std::pair<const char*, std::string> refused[] = {
      {"extra top-level key", R"({"schemaVersion":1,"generatedBy":"g","entries":[],"comment":1})"},
      {"capital accent",
       R"({"schemaVersion":1,"generatedBy":"g","entries":[)" +
           std::string(entry).replace(entry.find(R"({"us":null})"), 11, R"("US")") + "]}"},
      {"version 1.0", R"({"schemaVersion":1.0,"generatedBy":"g","entries":[]})"},
      {"null member", R"({"schemaVersion":1,"generatedBy":null,"entries":[]})"},
      {"repeated key", R"({"schemaVersion":1,"schemaVersion":1,"generatedBy":"g","entries":[]})"},
      {"byte order mark",
       "\xef\xbb\xbf"
       R"({"schemaVersion":1,"generatedBy":"g","entries":[]})"},
  };
  for (const auto& [name, text] : refused) {
    EXPECT_FALSE(codec::from_json_text<dictionary::EmbeddedAttributionManifest>(text)) << name;
  }
  auto array = codec::from_json_text<dictionary::EmbeddedAttributionManifest>(R"([1,"g",[]])");
  ASSERT_TRUE(array);
  auto short_array = codec::from_json_text<dictionary::EmbeddedAttributionManifest>(R"([1,"g"])");
  ASSERT_FALSE(short_array);
  EXPECT_NE(short_array.error().message.find("struct EmbeddedAttributionManifest with 3 elements"),
            std::string::npos);
}

std::string catalog(const std::string& files, const std::string& account = "123") {
  return R"({"schemaVersion":1,"accountId":")" + account + R"(","files":[)" + files + "]}";
}

std::string file(const std::string& path, const std::string& name, const std::string& more = "") {
  return R"({"id":1,"path":")" + path + R"(","name":")" + name +
         R"(","size":5,"modifiedAt":0,"isDirectory":false,"cloudHash":""})" + more;
}

TEST(BaiduCatalogJson, ReadsAndEnforcesTheCatalogueRules) {
  auto read = library::read_baidu_catalog(catalog(file("/a/b.mp3", "b.mp3")));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->files.at(0).path, "/a/b.mp3");

  struct Case {
    const char* name;
    std::string content;
    const char* message;
  };
  const Case cases[] = {
      {"lacks cloud hash",
       catalog(R"({"id":1,"path":"/b","name":"b","size":5,"modifiedAt":0,"isDirectory":false})"),
       "网盘清单格式无效"},
      {"negative modified time",
       catalog(
           R"({"id":1,"path":"/b","name":"b","size":5,"modifiedAt":-1,"isDirectory":false,"cloudHash":""})"),
       "网盘清单格式无效"},
      {"empty account", catalog("", ""), "网盘清单格式无效"},
      {"account with a letter", catalog("", "12a"), "网盘清单格式无效"},
      {"path ending in a slash", catalog(file("/a/", "a")), "网盘文件信息无效"},
      {"double slash", catalog(file("/a//b", "b")), "网盘文件信息无效"},
      {"dot component", catalog(file("/./b", "b")), "网盘文件信息无效"},
      {"name differing in case", catalog(file("/a/B", "b")), "网盘文件信息无效"},
      {"same name twice", catalog(file("/a/b", "b") + "," + file("/c/b", "b")), "网盘文件信息无效"},
      {"too large", std::string(library::kMaxBaiduCatalogBytes + 1, ' '), "网盘清单超过允许大小"},
  };
  for (const auto& c : cases) {
    auto result = library::read_baidu_catalog(c.content);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().message, c.message) << c.name;
  }

  std::string many;
  for (int i = 0; i < 10'001; ++i) {
    if (i) many += ',';
    many += file("/f" + std::to_string(i), "f" + std::to_string(i));
  }
  EXPECT_FALSE(library::read_baidu_catalog(catalog(many)));
  many.resize(many.rfind(",{"));
  EXPECT_TRUE(library::read_baidu_catalog(catalog(many)));
}

}  // namespace
}  // namespace korvale
