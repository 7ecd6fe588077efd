// The built-in dictionary's import: its pronunciation pack checked against its manifest, and its
// ECDICT records laid out with links to the recordings.
#include "dictionary/content/pronunciation_pack.hpp"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "dictionary/content/mdx_importer.hpp"
#include "dictionary/store/service.hpp"
#include "mdict_writer.hpp"
#include "pronunciation_pack.hpp"
#include "store_fixture.hpp"

namespace korvale::dictionary::testing {
namespace {

namespace fs = std::filesystem;
namespace pron = korvale::mdict::pronunciation;
namespace writer = korvale::mdict::testing;
using Accent = pron::PronunciationAccent;

class BuiltinPronunciation : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    folder_ = dir_.path() / "builtin";
    fs::create_directories(folder_);
    mdx_ = folder_ / "ecdict.mdx";
    const auto mdx = writer::build_mdict(
        {{"apple",
          "<b style=\"font-size:180%;\">apple</b></br><font color=dodgerblue>[ˈæpl]</font>"},
         {"apples", "@@@LINK=apple"},
         {"pear", "<b style=\"font-size:180%;\">pear</b></br>n. 梨"}});
    writer::write_file(mdx_, mdx.bytes);
    sha_ = digest::sha256_hex(std::string_view(mdx.bytes));
    recordings_ = {{"apple", Accent::Uk, "UK-AUDIO"}, {"Apple", Accent::Us, "US-AUDIO"}};
    write_pack(writer::pack_manifest(recordings_));
  }
  void write_pack(const pron::PronunciationManifest& manifest,
                  std::vector<korvale::mdict::testing::MdictEntry> extra = {}) {
    std::ofstream((folder_ / "pronunciation_manifest.json").string())
        << writer::manifest_json(manifest);
    auto resources = writer::pack_resources(manifest, recordings_);
    for (auto& resource : extra) resources.push_back(std::move(resource));
    writer::WriterOptions options;
    options.kind = korvale::mdict::MdictFileKind::Mdd;
    writer::write_file(folder_ / "ecdict.mdd", writer::build_mdict(resources, options).bytes);
  }
  Result<DictionaryImportReport> import_builtin() {
    DictionaryService service(std::move(*database_),
                              std::make_unique<MdictDictionaryImporter>(sha_));
    auto report = service.import_dictionary({mdx_.string(), false});
    database_.emplace(std::move(service.database()));
    return report;
  }
  std::string content(const char* word) {
    auto page = repository::lookup_dictionary(store(), {word, 5, {}});
    EXPECT_TRUE(page && !page->entries.empty()) << word;
    return page && !page->entries.empty() ? page->entries[0].content : "";
  }

  fs::path folder_;
  fs::path mdx_;
  std::string sha_;
  std::vector<writer::PackRecording> recordings_;
};

TEST_F(BuiltinPronunciation, LaysOutEntriesWithTheirRecordings) {
  auto report = import_builtin();
  ASSERT_TRUE(report) << report.error().message << " " << report.error().details.dump();
  EXPECT_EQ(content("apple"),
            "<div class=\"korvale-ecdict-entry\">\n"
            "<div class=\"korvale-ecdict-headword\">apple</div>\n"
            "<div class=\"korvale-ecdict-pronunciation\"><span class=\"korvale-ecdict-phonetic\">"
            "[ˈæpl]</span><span class=\"korvale-ecdict-audio\">"
            "<a class=\"pron-uk korvale-standard-pronunciation-uk\" "
            "href=\"sound://pronunciation/uk/apple.mp3\">英</a>"
            "<a class=\"pron-us korvale-standard-pronunciation-us\" "
            "href=\"sound://pronunciation/us/apple.mp3\">美</a></span></div>\n</div>");
  EXPECT_THAT(content("pear"), ::testing::HasSubstr("korvale-ecdict-definition\">梨</span>"));
  EXPECT_THAT(content("apples"), ::testing::HasSubstr("korvale-ecdict-audio"));  // via the redirect
}

TEST_F(BuiltinPronunciation, ImportsWithoutLinksWhenNoManifestIsThere) {
  fs::remove(folder_ / "pronunciation_manifest.json");
  ASSERT_TRUE(import_builtin());
  EXPECT_THAT(content("apple"), ::testing::HasSubstr("korvale-ecdict-phonetic"));
  EXPECT_THAT(content("apple"), ::testing::Not(::testing::HasSubstr("sound://")));
}

TEST_F(BuiltinPronunciation, RefusesAPackThatDoesNotMatchItsManifest) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* message;
    const char* reason_prefix;
  };
  const Case cases[] = {
      {"pack missing", [this] { fs::remove(folder_ / "ecdict.mdd"); }, "内置词典发音包校验失败",
       "No such file"},
      {"manifest is a folder",
       [this] {
         fs::remove(folder_ / "pronunciation_manifest.json");
         fs::create_directory(folder_ / "pronunciation_manifest.json");
       },
       "内置词典发音清单必须是普通文件", nullptr},
      {"an extra recording",
       [this] {
         write_pack(writer::pack_manifest(recordings_), {{"\\pronunciation\\uk\\x.mp3", "X"}});
       },
       "内置词典发音包校验失败",
       "pronunciation MDD attribution mismatch: MDD resource count differs"},
      {"one accent twice",
       [this] {
         const auto twice =
             writer::pack_manifest({{"apple", Accent::Us, "A"}, {"APPLE", Accent::Us, "B"}});
         std::ofstream((folder_ / "pronunciation_manifest.json").string())
             << writer::manifest_json(twice);
       },
       "内置词典发音包校验失败", "duplicate pronunciation resource key: "},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder_);
    SetUp();
    c.arrange();
    auto refused = import_builtin();
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().message, c.message) << c.name;
    EXPECT_EQ(refused.error().kind, ErrorKind::DictionaryParseFailed);
    if (c.reason_prefix) {
      EXPECT_THAT(refused.error().details["reason"].get<std::string>(),
                  ::testing::StartsWith(c.reason_prefix))
          << c.name;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM dictionaries"), 0) << c.name;
  }
}

TEST(PronunciationIndex, JoinsAccentsAndRefusesAmbiguousHeadwords) {
  using Resource = discovery::PronunciationResource;
  auto index = pronunciation::pronunciation_manifest_check_duplicates(
      {Resource{"apple", "\\uk-key", Accent::Uk}, Resource{"Apple", "\\us-key", Accent::Us}});
  ASSERT_TRUE(index);
  ASSERT_EQ(index->size(), 1u);
  EXPECT_EQ(index->at("apple").british_key, "\\uk-key");
  EXPECT_EQ(index->at("apple").american_key, "\\us-key");
  EXPECT_EQ(pronunciation::pronunciation_manifest_check_duplicates(
                {Resource{"apple", "a", Accent::Us}, Resource{"APPLE", "b", Accent::Us}})
                .error(),
            "发音清单包含重复词头和口音");
  EXPECT_EQ(
      pronunciation::pronunciation_manifest_check_duplicates({Resource{" \t", "a", Accent::Us}})
          .error(),
      "发音清单包含空词头");
}

}  // namespace
}  // namespace korvale::dictionary::testing
