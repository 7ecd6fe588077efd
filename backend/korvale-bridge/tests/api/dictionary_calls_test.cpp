// The dictionary calls end to end through the library's exports, on a workspace in a temp folder
// and an MDX with its MDD written there: requests encoded by hand, replies compared byte for byte
// with the records the wire tables give.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "digest/digest.hpp"
#include "fruit_dictionary.hpp"
#include "mdict_writer.hpp"
#include "workspace_fixture.hpp"

namespace korvale::bridge::testing {
namespace {

namespace fs = std::filesystem;
namespace writer = korvale::mdict::testing;

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The reply of a successful call: action byte 0, then the record.
WireBytes success() {
  return WireBytes().u8(0);
}

WireBytes texts(const std::vector<std::string>& values) {
  WireBytes bytes;
  bytes.i32(static_cast<int32_t>(values.size()));
  for (const auto& value : values) bytes.text(value);
  return bytes;
}

class DictionaryCalls : public OpenWorkspace {
 protected:
  void SetUp() override {
    OpenWorkspace::SetUp();
    folder_ = dir_.path() / "library" / "Fruit";
    mdx_ = write_fruit_dictionary(folder_);
    mdd_ = (folder_ / "Fruit.mdd").string();
    sha256_ = digest::sha256_hex(file_bytes(mdx_));
    id_ = "dict_" + sha256_;
  }

  std::vector<uint8_t> on(int32_t function, const WireBytes& arguments = WireBytes()) {
    return call_on(handle_, function, arguments);
  }
  void import_fruit() {
    const auto reply = on(fn::kImportDictionary, WireBytes().text(mdx_).boolean(false));
    ASSERT_EQ(reply.at(0), 0) << "the import succeeds";
  }
  // DictionaryInfoDto of the fruit dictionary.
  WireBytes fruit_info(bool enabled) const {
    return WireBytes()
        .text(id_)
        .some_text("Fruit")
        .text("Fruit.mdx")
        .absent()
        .u64(4)
        .boolean(enabled);
  }
  // Builds the fruit dictionary's full-text index to the end.
  void index_fruit() {
    for (int chunk = 0; chunk < 4; ++chunk) {
      const auto reply = on(fn::kBuildDictionarySearchIndexChunk, WireBytes().text(id_).u32(500));
      WireCursor cursor(reply);
      ASSERT_EQ(cursor.u8(), 0);
      cursor.text();
      if (cursor.i32() == 2) return;  // ready
    }
    FAIL() << "the index never got ready";
  }

  fs::path folder_;
  std::string mdx_;
  std::string mdd_;
  std::string sha256_;
  std::string id_;
};

TEST_F(DictionaryCalls, ScanInspectAndImportAFolder) {
  const auto root = (dir_.path() / "library").string();
  const auto scanned = call(fn::kScanDictionaryDirectory, WireBytes().text(root));
  EXPECT_EQ(scanned, success()
                         .text(root)
                         .i32(1)
                         .text(folder_.string())
                         .text("Fruit")
                         .i32(0)
                         .append(texts({mdx_}))
                         .append(texts({mdd_}))
                         .append(texts({}))
                         .append(texts({}))
                         .u64(1)
                         .u64(0)
                         .u64(2)
                         .u64(0)
                         .bytes());

  const auto inspected = on(fn::kInspectDictionary, WireBytes().text(mdx_));
  EXPECT_EQ(inspected, success()
                           .text(id_)
                           .i32(0)
                           .text(mdx_)
                           .text("Fruit.mdx")
                           .u64(fs::file_size(mdx_))
                           .text(sha256_)
                           .u64(4)
                           .some_text("Fruit")
                           .absent()
                           .some_text("2.0")
                           .some_text("UTF-8")
                           .boolean(false)
                           .append(texts({}))
                           .bytes());

  const auto imported = on(fn::kImportDictionary, WireBytes().text(mdx_).boolean(false));
  WireCursor report(imported);
  ASSERT_EQ(report.u8(), 0);
  EXPECT_EQ(report.text(), id_);
  EXPECT_EQ(report.optional_text(), "Fruit");
  EXPECT_EQ(report.u64(), 4u);
  EXPECT_EQ(report.u64(), 3u);
  EXPECT_EQ(report.u64(), 1u);
  report.u64();  // the import's duration
  EXPECT_FALSE(report.boolean());
  EXPECT_EQ(report.i32(), 0) << "no warnings";
  EXPECT_TRUE(report.at_end());

  EXPECT_EQ(on(fn::kImportDictionary, WireBytes().text(mdx_).boolean(false)),
            success()
                .text(id_)
                .some_text("Fruit")
                .u64(4)
                .u64(3)
                .u64(1)
                .u64(0)
                .boolean(true)
                .append(texts({}))
                .bytes())
      << "an unchanged file is answered from the catalogue";
  EXPECT_EQ(on(fn::kListDictionaries), success().i32(1).append(fruit_info(true)).bytes());
}

TEST_F(DictionaryCalls, AReusedDictionaryIsAnsweredWithoutWarnings) {
  writer::WriterOptions options;
  options.encipher_key_index = true;
  const auto original = (folder_ / "Locked.mdx").string();
  writer::write_file(original, writer::build_mdict(kFruitEntries, options).bytes);
  const auto imported = on(fn::kImportDictionary, WireBytes().text(original).boolean(false));
  WireCursor report(imported);
  ASSERT_EQ(report.u8(), 0);
  const auto id = report.text();
  for (int skip = 0; skip < 4; ++skip) report.u64();
  report.optional_text();
  EXPECT_FALSE(report.boolean());
  EXPECT_EQ(read_texts(report),
            std::vector<std::string>{"词典关键字索引使用 MDict v2 兼容加密，已在本机解密"})
      << "an import reports the inspection's warning";

  const auto copy = (dir_.path() / "Copy.mdx").string();
  fs::copy_file(original, copy);
  EXPECT_EQ(on(fn::kImportDictionary, WireBytes().text(copy).boolean(false)), success()
                                                                                  .text(id)
                                                                                  .absent()
                                                                                  .u64(4)
                                                                                  .u64(3)
                                                                                  .u64(1)
                                                                                  .u64(0)
                                                                                  .boolean(true)
                                                                                  .append(texts({}))
                                                                                  .bytes());
}

TEST_F(DictionaryCalls, TheCatalogueAndItsGroupsAnswerTheirRecords) {
  EXPECT_EQ(on(fn::kListDictionaries), success().i32(0).bytes());
  EXPECT_EQ(on(fn::kListDictionaryGroups), success().i32(0).bytes());
  import_fruit();

  EXPECT_EQ(on(fn::kSetDictionaryEnabled, WireBytes().text(id_).boolean(false)),
            success().append(fruit_info(false)).bytes());
  EXPECT_EQ(on(fn::kReorderDictionaries, texts({id_})),
            success().i32(1).append(fruit_info(false)).bytes());

  const auto group = WireBytes().text("g").text(" Fruit ").append(texts({id_}));
  EXPECT_EQ(on(fn::kUpsertDictionaryGroup, WireBytes().append(group).some_text(id_)),
            success().append(group).some_text(id_).bytes());
  EXPECT_EQ(on(fn::kUpsertDictionaryGroup, WireBytes().append(group).absent()),
            success().append(group).absent().bytes())
      << "an absent overview stays absent";
  EXPECT_EQ(on(fn::kListDictionaryGroups), success().i32(1).append(group).absent().bytes());
  EXPECT_EQ(on(fn::kRemoveDictionaryGroup, WireBytes().text("g")),
            success().append(group).absent().bytes());

  EXPECT_EQ(on(fn::kRemoveDictionary, WireBytes().text(id_)),
            success().append(fruit_info(false)).bytes());
  EXPECT_EQ(on(fn::kListDictionaries), success().i32(0).bytes());
  EXPECT_EQ(on(fn::kRemoveDictionary, WireBytes().text(id_)),
            WireBytes()
                .u8(1)
                .text("DICTIONARY_NOT_IMPORTED")
                .text("指定词典尚未导入")
                .text(R"({"dictionaryId":")" + id_ + "\"}")
                .boolean(false)
                .bytes());
}

TEST_F(DictionaryCalls, TheSearchIndexIsBuiltPausedAndReset) {
  import_fruit();
  const auto states = on(fn::kListDictionarySearchIndexStates);
  WireCursor listed(states);
  ASSERT_EQ(listed.u8(), 0);
  ASSERT_EQ(listed.i32(), 1);
  EXPECT_EQ(listed.text(), id_);
  EXPECT_EQ(listed.i32(), 0) << "pending";
  EXPECT_EQ(listed.u64(), 0u);
  EXPECT_EQ(listed.u64(), 3u);
  EXPECT_FALSE(listed.boolean()) << "no ordinal indexed yet";
  EXPECT_FALSE(listed.boolean()) << "no error";
  listed.u64();
  EXPECT_TRUE(listed.at_end());

  const auto chunk = on(fn::kBuildDictionarySearchIndexChunk, WireBytes().text(id_).u32(2));
  WireCursor built(chunk);
  ASSERT_EQ(built.u8(), 0);
  EXPECT_EQ(built.text(), id_);
  EXPECT_EQ(built.i32(), 1) << "indexing";
  EXPECT_EQ(built.u64(), 2u);
  EXPECT_EQ(built.u64(), 3u);
  ASSERT_TRUE(built.boolean());
  EXPECT_EQ(built.u64(), 2u) << "apple and banana are ordinals 0 and 2";

  const auto paused = on(fn::kPauseDictionarySearchIndex, WireBytes().text(id_));
  WireCursor pause(paused);
  ASSERT_EQ(pause.u8(), 0);
  pause.text();
  EXPECT_EQ(pause.i32(), 3) << "paused";

  const auto reset = on(fn::kResetDictionarySearchIndex, WireBytes().text(id_));
  WireCursor restarted(reset);
  ASSERT_EQ(restarted.u8(), 0);
  restarted.text();
  EXPECT_EQ(restarted.i32(), 0) << "pending again";
  EXPECT_EQ(restarted.u64(), 0u);
  EXPECT_EQ(restarted.u64(), 3u);
  EXPECT_FALSE(restarted.boolean());
}

TEST_F(DictionaryCalls, LookUpSuggestResolveAndSearch) {
  import_fruit();
  index_fruit();
  EXPECT_EQ(on(fn::kLookupDictionary, WireBytes().text("Apples").u32(0).absent()),
            success()
                .text("Apples")
                .i32(1)
                .text(id_)
                .u64(0)
                .some_text("Fruit")
                .text("Apples")
                .text("apple")
                .text("<b>apple</b> a round fruit")
                .append(texts({"apples", "apple"}))
                .absent()
                .absent()
                .bytes());

  const auto entry_of_group =
      on(fn::kLookupDictionaryGroup, WireBytes().text("none").text("banana").u32(5).absent());
  EXPECT_EQ(entry_of_group.at(0), 1) << "an unknown group is the store's error";

  EXPECT_EQ(on(fn::kSuggestDictionaryHeadwords, WireBytes().text("a").u32(1).absent()),
            success().text("a").i32(1).text("apple").u64(1).u64(1).absent().some_text("1").bytes());
  EXPECT_EQ(on(fn::kSuggestDictionaryHeadwords, WireBytes().text("a").u32(1).some_text("1")),
            success().text("a").i32(1).text("apples").u64(1).u64(1).absent().absent().bytes());

  EXPECT_EQ(on(fn::kResolveDictionaryQuery, WireBytes().text("CHERRY")),
            success().text("CHERRY").i32(1).text("cherry").i32(0).u64(1).u64(1).bytes());
  EXPECT_EQ(on(fn::kResolveDictionaryQuery, WireBytes().text("ice cream")),
            success().text("ice cream").i32(0).bytes());

  const auto hits =
      on(fn::kSearchDictionaryFullText, WireBytes().text("yellow").u32(10).absent().i32(0));
  WireCursor page(hits);
  ASSERT_EQ(page.u8(), 0);
  EXPECT_EQ(page.text(), "yellow");
  ASSERT_EQ(page.i32(), 1);
  EXPECT_EQ(page.text(), id_);
  EXPECT_EQ(page.u64(), 2u);
  EXPECT_EQ(page.optional_text(), "Fruit");
  EXPECT_EQ(page.text(), "banana");
  EXPECT_NE(page.text().find("〔yellow〕"), std::string::npos) << "the match is marked";
  EXPECT_FALSE(page.boolean());
  EXPECT_TRUE(page.at_end());

  const auto group = WireBytes().text("g").text("Fruit").append(texts({id_})).absent();
  ASSERT_EQ(on(fn::kUpsertDictionaryGroup, group).at(0), 0);
  const auto group_hits =
      on(fn::kSearchDictionaryGroupFullText, WireBytes().text("g").text("round").u32(5).absent());
  WireCursor group_page(group_hits);
  ASSERT_EQ(group_page.u8(), 0);
  group_page.text();
  EXPECT_EQ(group_page.i32(), 1);
}

TEST_F(DictionaryCalls, ResourcesAndTheirDiagnostics) {
  import_fruit();
  EXPECT_EQ(on(fn::kLookupDictionaryResource, WireBytes().text(id_).text("/A.png")),
            success()
                .u8(1)
                .text(id_)
                .text("\\a.png")
                .text("image/png")
                .text("PNG0")  // bytes travel as their length and the raw bytes, like a text
                .bytes());
  EXPECT_EQ(on(fn::kLookupDictionaryResource, WireBytes().text(id_).text("\\none.png")),
            success().u8(0).bytes())
      << "a key the files do not hold is an absent result, not an error";
  EXPECT_EQ(on(fn::kLookupDictionaryResource, WireBytes().text("").text("\\a.png")).at(0), 1)
      << "an empty id passes the check and is refused by the store";

  EXPECT_EQ(on(fn::kListDictionaryResourceDiagnostics),
            success()
                .i32(1)
                .text(id_)
                .i32(0)
                .u64(1)
                .u64(1)
                .u64(1)
                .append(texts({"已读取 1 个 MDD 分卷索引，共 1 条资源索引"}))
                .bytes());
  fs::remove(mdd_);
  EXPECT_EQ(on(fn::kListDictionaryResourceDiagnostics),
            success()
                .i32(1)
                .text(id_)
                .i32(1)
                .u64(0)
                .u64(0)
                .u64(0)
                .append(texts({"未发现同名 MDD 资源文件；纯文本词典内容仍可正常使用"}))
                .bytes());
}

TEST_F(DictionaryCalls, RebindingAnswersItsFourCounts) {
  import_fruit();
  const auto moved = dir_.path() / "moved";
  fs::create_directories(moved);
  fs::rename(mdx_, moved / "Fruit.mdx");
  const auto manifest =
      WireBytes().text(moved.string()).i32(1).text(id_).text(sha256_).text("Fruit.mdx");
  EXPECT_EQ(on(fn::kRebindDictionarySources, manifest),
            success().u64(1).u64(1).u64(1).u64(0).bytes());
  EXPECT_EQ(on(fn::kRebindDictionarySources, manifest),
            success().u64(1).u64(1).u64(0).u64(1).bytes());
}

}  // namespace
}  // namespace korvale::bridge::testing
