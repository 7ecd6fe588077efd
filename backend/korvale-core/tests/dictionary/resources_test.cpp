// Serving MDD resources of imported dictionaries, and diagnosing their resource files.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "dictionary/content/companion_files.hpp"
#include "dictionary/store/service.hpp"
#include "mdict_writer.hpp"
#include "store_fixture.hpp"

namespace korvale::dictionary::testing {
namespace {

namespace fs = std::filesystem;
using korvale::mdict::MdictFileKind;
using korvale::mdict::testing::MdictEntry;
using korvale::mdict::testing::WriterOptions;
using ::testing::ElementsAre;
using Diagnosis = DictionaryResourceDiagnosticStatus;

void write_mdd(const fs::path& path, const std::vector<MdictEntry>& resources) {
  WriterOptions options;
  options.kind = MdictFileKind::Mdd;
  korvale::mdict::testing::write_file(
      path, korvale::mdict::testing::build_mdict(resources, options).bytes);
}

class Resources : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    folder_ = dir_.path() / "dict";
    fs::create_directories(folder_ / "img");
    mdx_ = (folder_ / "Dict.mdx").string();
    korvale::mdict::testing::write_file(
        mdx_, korvale::mdict::testing::build_mdict({{"apple", "<img src=\"a.png\">"}}).bytes);
    write_mdd(folder_ / "Dict.mdd", {{"\\a.png", "PNG0"}, {"\\style.css", "p{}"}});
    write_mdd(folder_ / "dict.1.MDD", {{"\\sound\\b.mp3", "MP3!"}});
    std::ofstream((folder_ / "img" / "loose.gif").string()) << "GIF8";
    service_.emplace(std::move(*database_));
    database_.reset();
    auto imported = service_->import_dictionary({mdx_, false});
    ASSERT_TRUE(imported) << imported.error().message;
    id_ = imported->dictionary_id;
  }
  Result<std::optional<DictionaryResource>> get(const std::string& key,
                                                std::optional<std::string> id = std::nullopt) {
    return service_->lookup_dictionary_resource(id.value_or(id_), key);
  }
  DictionaryService& service() { return *service_; }

  fs::path folder_;
  std::string mdx_;
  std::string id_;
  std::optional<DictionaryService> service_;
};

TEST_F(Resources, ServesVolumesInOrderThenLooseFiles) {
  struct Case {
    const char* key;
    const char* found_key;
    const char* type;
    const char* bytes;
  };
  const Case cases[] = {
      {"\\a.png", "\\a.png", "image/png", "PNG0"},
      {"/A.PNG", "\\a.png", "image/png", "PNG0"},                  // keys compare normalised
      {"\\sound\\b.mp3", "\\sound\\b.mp3", "audio/mpeg", "MP3!"},  // volume 2
      {" /img\\loose.gif", "img/loose.gif", "image/gif", "GIF8"},  // a loose file
  };
  for (const auto& c : cases) {
    auto found = get(c.key);
    ASSERT_TRUE(found) << c.key << ": " << found.error().message;
    ASSERT_TRUE(*found) << c.key;
    EXPECT_EQ((*found)->dictionary_id, id_);
    EXPECT_EQ((*found)->resource_key, c.found_key);
    EXPECT_EQ((*found)->mime_type, c.type);
    EXPECT_EQ(std::string((*found)->bytes.begin(), (*found)->bytes.end()), c.bytes);
  }
  for (const char* key : {"\\missing.png", "Dict.mdx"}) {
    auto none = get(key);
    ASSERT_TRUE(none) << key;
    EXPECT_FALSE(*none) << key;
  }
  EXPECT_EQ(service().resource_cache().readers.size(), 2u);
  EXPECT_EQ(service().resource_cache().sources.size(), 1u);
}

TEST_F(Resources, RefusesWhatIsNotTheImportedDictionary) {
  auto unknown = get("\\a.png", "dict_" + std::string(64, 'a'));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "指定词典尚未导入");
  EXPECT_EQ(unknown.error().kind, ErrorKind::DictionaryNotImported);

  auto bad_key = get("\\a\\..\\b.png");
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.error().message, "词典资源键无效");
  EXPECT_EQ(bad_key.error().kind, ErrorKind::InvalidArgument);

  // The MDX rewritten with other bytes is no longer the imported dictionary.
  korvale::mdict::testing::write_file(
      mdx_, korvale::mdict::testing::build_mdict({{"pear", "other"}}).bytes);
  auto mismatch = get("\\a.png");
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message, "词典源文件与已导入索引不匹配，请重新导入");
  EXPECT_EQ(mismatch.error().details["reason"], "DICTIONARY_IDENTITY_MISMATCH");
  EXPECT_EQ(mismatch.error().details["expectedSha256"], id_.substr(5));

  fs::remove(mdx_);
  auto missing = get("\\a.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::DictionaryFileNotFound);

  ASSERT_TRUE(
      service().database().connection.exec("UPDATE dictionaries SET sha256 = upper(sha256)"));
  auto refused = get("\\a.png");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().details["actualSha256"], "INVALID_DICTIONARY_IDENTITY");
}

TEST_F(Resources, RereadsReplacedFilesAndForgetsRemovedDictionaries) {
  ASSERT_TRUE(get("\\a.png").value());
  // A volume replaced on disk is parsed again.
  write_mdd(folder_ / "Dict.mdd", {{"\\a.png", "NEW!"}});
  auto replaced = get("\\a.png");
  ASSERT_TRUE(replaced && *replaced) << (replaced ? "" : replaced.error().message);
  EXPECT_EQ(std::string((*replaced)->bytes.begin(), (*replaced)->bytes.end()), "NEW!");

  // A second service (another work queue) with readers cached: a removal on the first one makes
  // it answer "not imported" before it consults its cache.
  auto lane = repository::open_resource_connection(database_path(), std::nullopt);
  ASSERT_TRUE(lane) << lane.error().message;
  DictionaryService resources(std::move(*lane));
  ASSERT_TRUE(resources.lookup_dictionary_resource(id_, "\\a.png").value());
  ASSERT_TRUE(service().remove_dictionary(id_));
  EXPECT_TRUE(service().resource_cache().readers.empty());
  auto gone = resources.lookup_dictionary_resource(id_, "\\a.png");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "指定词典尚未导入");
  EXPECT_FALSE(resources.resource_cache().readers.empty());
}

TEST_F(Resources, DiagnosesEachDictionary) {
  const auto text_only = folder_ / "plain";
  fs::create_directories(text_only);
  korvale::mdict::testing::write_file(text_only / "plain.mdx",
                                      korvale::mdict::testing::build_mdict({{"x", "y"}}).bytes);
  const auto plain =
      service().import_dictionary({(text_only / "plain.mdx").string(), false}).value();
  const auto gone_dir = dir_.path() / "gone";
  fs::create_directories(gone_dir);
  korvale::mdict::testing::write_file(gone_dir / "gone.mdx",
                                      korvale::mdict::testing::build_mdict({{"g", "h"}}).bytes);
  const auto gone = service().import_dictionary({(gone_dir / "gone.mdx").string(), false}).value();
  fs::remove_all(gone_dir);

  auto first = service().list_dictionary_resource_diagnostics();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 3u);
  EXPECT_EQ((*first)[0],
            (DictionaryResourceDiagnostic{
                id_, Diagnosis::Ready, 2, 2, 3, {"已读取 2 个 MDD 分卷索引，共 3 条资源索引"}}));
  EXPECT_EQ((*first)[1], (DictionaryResourceDiagnostic{
                             plain.dictionary_id,
                             Diagnosis::NoCompanion,
                             0,
                             0,
                             0,
                             {"未发现同名 MDD 资源文件；纯文本词典内容仍可正常使用"}}));
  EXPECT_EQ((*first)[2], (DictionaryResourceDiagnostic{
                             gone.dictionary_id,
                             Diagnosis::MissingSource,
                             0,
                             0,
                             0,
                             {"MDX 源文件已移动或不可访问，请重新绑定或导入词典目录"}}));
  EXPECT_EQ(service().resource_cache().volume_counts.size(), 2u);

  // A truncated second volume: the first still counts, the second is named with its error.
  std::string bytes;
  {
    std::ifstream in((folder_ / "dict.1.MDD").string(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  bytes.resize(bytes.size() / 2);
  korvale::mdict::testing::write_file(folder_ / "dict.1.MDD", bytes);
  const auto second = service().list_dictionary_resource_diagnostics().value();
  EXPECT_EQ(second[0].status, Diagnosis::UnreadableCompanion);
  EXPECT_EQ(second[0].volume_count, 2u);
  EXPECT_EQ(second[0].read_volume_count, 1u);
  EXPECT_EQ(second[0].resource_count, 2u);
  ASSERT_EQ(second[0].messages.size(), 2u);
  EXPECT_THAT(second[0].messages[0],
              ::testing::StartsWith("dict.1.MDD：无法安全读取词典配套资源（"));
  EXPECT_EQ(second[0].messages[1], "请补齐或重新导入完整的 MDX/MDD 词典目录");

  // A case variant of the MDX makes the volumes ambiguous.
  std::ofstream((folder_ / "DICT.mdx").string()) << "x";
  const auto third = service().list_dictionary_resource_diagnostics().value();
  EXPECT_EQ(third[0].status, Diagnosis::UnreadableCompanion);
  EXPECT_THAT(
      third[0].messages,
      ElementsAre(
          "词典配套资源目录无效（同一目录存在仅大小写不同的同名 MDX，无法唯一关联 MDD 资源）"));
}

TEST_F(Resources, LooseFilesStayInsideTheDictionaryFolder) {
  std::ofstream((dir_.path() / "outside.txt").string()) << "secret";
  std::ofstream((folder_ / "empty.css").string());
  fs::create_symlink(dir_.path() / "outside.txt", folder_ / "link.txt");
  for (const char* key : {"../outside.txt", "img/../../outside.txt", "link.txt", "img", "Dict.mdx",
                          "  /// ", "nothing.png"}) {
    auto none = resource::read_loose_resource(mdx_, key);
    ASSERT_TRUE(none) << key << ": " << none.error().message;
    EXPECT_FALSE(*none) << key;
  }
  auto empty = resource::read_loose_resource(mdx_, "empty.css");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().details["reason"], "词典配套资源大小无效");
}

TEST(MddVolumes, NumberAndOrderTheFilesBesideTheMdx) {
  korvale::testing::TempDir dir;
  const auto touch = [&](const char* name) { std::ofstream(dir.file(name)) << "x"; };
  const auto names = [&]() {
    std::vector<std::string> out;
    auto volumes = resource::discover_mdd_volumes(dir.file("Dict.mdx"));
    EXPECT_TRUE(volumes) << volumes.error().message;
    for (const auto& volume : volumes.value_or(std::vector<fs::path>{})) {
      out.push_back(volume.filename().string());
    }
    return out;
  };
  for (const char* name :
       {"Dict.mdx", "dict.MDD", "DICT.1.mdd", "Dict.2.Mdd", "Dict.x.mdd", "Dict..mdd",
        "Dict.4294967295.mdd", "Dict.99999999999.mdd", "Other.mdd"}) {
    touch(name);
  }
  EXPECT_THAT(names(), ElementsAre("dict.MDD", "DICT.1.mdd", "Dict.2.Mdd"));
  touch("Dict.01.mdd");
  auto duplicate = resource::discover_mdd_volumes(dir.file("Dict.mdx"));
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().details["reason"], "多个 MDD 文件映射到同一逻辑分卷：DICT.1.mdd");
  std::filesystem::remove(dir.file("Dict.01.mdd"));
  touch("Dict.00000000001.mdd");  // leading zeros do not count: volume 2 again
  EXPECT_FALSE(resource::discover_mdd_volumes(dir.file("Dict.mdx")));
}

}  // namespace
}  // namespace korvale::dictionary::testing
