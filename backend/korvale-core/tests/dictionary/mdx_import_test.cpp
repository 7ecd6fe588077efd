// Importing real MDX files through the dictionary service: the report, unchanged and moved files,
// and refusals of bad files that leave the store as it was.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "dictionary/content/mdx_importer.hpp"
#include "dictionary/store/service.hpp"
#include "mdict_writer.hpp"
#include "store_fixture.hpp"

namespace korvale::dictionary::testing {
namespace {

namespace fs = std::filesystem;
using korvale::mdict::BlockCompression;
using korvale::mdict::testing::MdictEntry;
using korvale::mdict::testing::WriterOptions;
using ::testing::ElementsAre;

std::vector<MdictEntry> words(size_t count) {
  std::vector<MdictEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    entries.push_back(
        {"word" + std::to_string(1000 + i), "<p>meaning of word " + std::to_string(i) + "</p>"});
  }
  return entries;
}

class MdxImport : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    service_.emplace(std::move(*database_));
    database_.reset();
  }
  DictionaryService& service() { return *service_; }
  DictionaryDatabase& service_store() { return service_->database(); }
  std::string write(const std::string& name, const std::vector<MdictEntry>& entries,
                    const WriterOptions& options = {}) {
    const auto path = dir_.file(name);
    korvale::mdict::testing::write_file(
        path, korvale::mdict::testing::build_mdict(entries, options).bytes);
    return path;
  }
  Result<DictionaryImportReport> import_file(const std::string& path, bool force = false) {
    return service().import_dictionary({path, force});
  }
  int64_t count_rows(const std::string& sql) {
    auto statement = service_store().connection.prepare_uncached(sql);
    EXPECT_TRUE(statement.step().value_or(false)) << sql;
    return statement.column_int64(0);
  }
  std::optional<DictionaryService> service_;
};

TEST_F(MdxImport, ImportsEntriesAndRedirects) {
  WriterOptions options;
  options.title = "Test Dictionary";
  options.description = "Words";
  const auto path = write("test.mdx",
                          {{"Apple", "<b>apple</b>"},
                           {"apples", "@@@LINK=Apple\r\n\0"},
                           {"blank", "@@@LINK=   "},
                           {"empty", ""},
                           {"ＦＵＬＬ  Width", "fw"}},
                          options);
  auto report = import_file(path);
  ASSERT_TRUE(report) << report.error().message;
  const auto sha = digest::sha256_hex(
      std::string_view(korvale::mdict::testing::build_mdict({{"Apple", "<b>apple</b>"},
                                                             {"apples", "@@@LINK=Apple\r\n\0"},
                                                             {"blank", "@@@LINK=   "},
                                                             {"empty", ""},
                                                             {"ＦＵＬＬ  Width", "fw"}},
                                                            options)
                           .bytes));
  EXPECT_EQ(report->dictionary_id, "dict_" + sha);
  EXPECT_EQ(report->title, "Test Dictionary");
  EXPECT_EQ(report->entry_count, 5u);
  EXPECT_EQ(report->content_entry_count, 4u);
  EXPECT_EQ(report->redirect_entry_count, 1u);
  EXPECT_FALSE(report->unchanged);
  EXPECT_TRUE(report->warnings.empty());

  auto found = service().lookup_dictionary({"apples", 10, {}});
  ASSERT_TRUE(found);
  EXPECT_THAT(headwords(found->entries), ElementsAre("Apple [apples>Apple]"));
  EXPECT_EQ(found->entries[0].content, "<b>apple</b>");
  EXPECT_EQ(service().lookup_dictionary({"full width", 10, {}})->entries.size(), 1u);
  EXPECT_EQ(service().lookup_dictionary({"empty", 10, {}})->entries[0].content, "");
  EXPECT_EQ(service().lookup_dictionary({"blank", 10, {}})->entries[0].content, "@@@LINK=   ");
  const auto listed = service().list_dictionaries().value();
  EXPECT_EQ(listed[0], (DictionaryDescription{report->dictionary_id, "Test Dictionary", "test.mdx",
                                              "Words", 5, true}));
}

TEST_F(MdxImport, AnswersUnchangedAndMovedFilesWithoutImportingAgain) {
  const auto path = write("a.mdx", words(300));
  auto first = import_file(path);
  ASSERT_TRUE(first) << first.error().message;
  const auto imported_at = count_rows("SELECT imported_at_ms FROM dictionaries");
  auto again = import_file(path);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again,
            (DictionaryImportReport{first->dictionary_id, std::nullopt, 300, 300, 0, 0, true, {}}));
  EXPECT_EQ(count_rows("SELECT imported_at_ms FROM dictionaries"), imported_at);

  fs::create_directories(dir_.path() / "moved");
  const auto copy = (dir_.path() / "moved" / "a.mdx").string();
  fs::copy_file(path, copy);
  auto moved = import_file(copy);
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->unchanged);
  EXPECT_EQ(moved->dictionary_id, first->dictionary_id);
  EXPECT_EQ(*repository::find_dictionary_source(service_store(), first->dictionary_id).value(),
            (DictionarySource{first->dictionary_id, copy, first->dictionary_id.substr(5)}));

  auto forced = import_file(copy, true);
  ASSERT_TRUE(forced);
  EXPECT_FALSE(forced->unchanged);
  EXPECT_EQ(forced->entry_count, 300u);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM dictionaries"), 1);

  // Rewritten in place: new bytes, a new id, and the old row stays.
  write("moved/a.mdx", words(3));
  auto rewritten = import_file(copy);
  ASSERT_TRUE(rewritten);
  EXPECT_NE(rewritten->dictionary_id, first->dictionary_id);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM dictionaries"), 2);
}

TEST_F(MdxImport, ReportsTheEncipheredKeywordIndex) {
  WriterOptions options;
  options.encipher_key_index = true;
  const auto path = write("enc.mdx", words(5), options);
  auto inspection = service().inspect_dictionary(path);
  ASSERT_TRUE(inspection) << inspection.error().message;
  EXPECT_TRUE(inspection->key_index_encrypted);
  EXPECT_THAT(inspection->warnings,
              ElementsAre("词典关键字索引使用 MDict v2 兼容加密，已在本机解密"));
  EXPECT_EQ(inspection->entry_count, 5u);
  EXPECT_EQ(inspection->file_name, "enc.mdx");
  EXPECT_EQ(inspection->engine_version, "2.0");
  EXPECT_EQ(inspection->encoding, "UTF-8");
  EXPECT_EQ(inspection->title, std::nullopt);
  auto report = import_file(path);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->warnings, inspection->warnings);
}

// A bad file gets a clear error and leaves the store exactly as it was: here an earlier import of
// another dictionary stays, and nothing of the bad file is written.
TEST_F(MdxImport, RefusesBadFilesAndWritesNothing) {
  ASSERT_TRUE(import_file(write("good.mdx", words(10))));
  struct Case {
    const char* name;
    std::function<std::string()> make;
    ErrorKind kind;
    const char* message;
  };
  const Case cases[] = {
      {"blank path", [] { return std::string("   "); }, ErrorKind::InvalidArgument,
       "词典路径不能为空"},
      {"another extension", [this] { return write("a.mdd", words(3)); },
       ErrorKind::DictionaryFormatUnsupported, "当前版本只支持 MDict .mdx 主词典"},
      {"missing", [this] { return dir_.file("missing.mdx"); }, ErrorKind::DictionaryFileNotFound,
       "找不到词典文件"},
      {"a folder",
       [this] {
         fs::create_directories(dir_.path() / "dir.mdx");
         return dir_.file("dir.mdx");
       },
       ErrorKind::DictionaryFileNotFound, "找不到词典文件"},
      {"a link",
       [this] {
         fs::create_symlink(dir_.file("good.mdx"), dir_.path() / "link.mdx");
         return dir_.file("link.mdx");
       },
       ErrorKind::DictionaryFileNotFound, "找不到词典文件"},
      {"truncated",
       [this] {
         auto image = korvale::mdict::testing::build_mdict(words(500));
         image.bytes.resize(image.bytes.size() - 100);
         korvale::mdict::testing::write_file(dir_.file("cut.mdx"), image.bytes);
         return dir_.file("cut.mdx");
       },
       ErrorKind::DictionaryParseFailed, "无法安全解析该 MDX 词典"},
      {"a damaged last record block",
       [this] {
         WriterOptions options;
         options.record_block_bytes = 2048;
         auto image = korvale::mdict::testing::build_mdict(words(600), options);
         options.bad_record_block_checksum = image.record_blocks.size() - 1;
         return write("damaged.mdx", words(600), options);
       },
       ErrorKind::DictionaryParseFailed, "无法安全解析该 MDX 词典"},
      {"another engine version",
       [this] {
         WriterOptions options;
         options.engine_version = "3.0";
         return write("v3.mdx", words(3), options);
       },
       ErrorKind::DictionaryFormatUnsupported, "该 MDX 词典使用了当前版本尚未支持的格式能力"},
      {"another encoding",
       [this] {
         WriterOptions options;
         options.encoding = "UTF-16";
         return write("utf16.mdx", words(3), options);
       },
       ErrorKind::DictionaryEncodingUnsupported, "该 MDX 词典使用了当前版本尚未支持的文字编码"},
      {"password encryption",
       [this] {
         WriterOptions options;
         options.encrypted_attribute = "1";
         return write("locked.mdx", words(3), options);
       },
       ErrorKind::DictionaryFormatUnsupported, "该 MDX 词典使用了当前版本尚未支持的格式能力"},
  };
  for (const auto& c : cases) {
    auto refused = import_file(c.make());
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().kind, c.kind) << c.name;
    EXPECT_EQ(refused.error().message, c.message) << c.name;
    EXPECT_FALSE(refused.error().retryable);
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM dictionaries"), 1) << c.name;
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM dictionary_entries"), 10) << c.name;
    EXPECT_FALSE(service_store().connection.in_transaction()) << c.name;
  }
  auto parse = import_file(dir_.file("damaged.mdx"));
  EXPECT_EQ(parse.error().details["format"], "MDICT_MDX");
  EXPECT_THAT(parse.error().details["reason"].get<std::string>(),
              ::testing::StartsWith("invalid MDX data"));
  auto extension = import_file(dir_.file("a.mdd"));
  EXPECT_EQ(extension.error().details["supportedExtensions"].dump(), R"(["mdx"])");
}

TEST_F(MdxImport, RefusesAFileThatChangedSinceItWasInspected) {
  const auto path = write("a.mdx", words(5));
  MdictDictionaryImporter importer;
  int rows = 0;
  auto changed =
      importer.import_entries(path, std::string(64, '0'), [&](DictionaryEntryRecord&&) -> Status {
        ++rows;
        return {};
      });
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message, "词典文件在导入期间发生了变化，请重新扫描后再导入");
  EXPECT_EQ(changed.error().details["expectedSha256"], std::string(64, '0'));
  EXPECT_EQ(rows, 0);
}

// The inspection of an import keeps the opened file for the stream; a file rewritten in between,
// even with the same length, is refused all the same.
TEST_F(MdxImport, AFileKeptFromItsInspectionMustBeUnchangedWhenStreamed) {
  const auto path = write("a.mdx", words(5));
  MdictDictionaryImporter importer;
  const auto inspection = importer.inspect_for_import(path);
  ASSERT_TRUE(inspection);
  int rows = 0;
  const auto count = [&](DictionaryEntryRecord&&) -> Status {
    ++rows;
    return {};
  };
  ASSERT_TRUE(importer.import_entries(path, inspection->sha256, count));
  EXPECT_EQ(rows, 5);

  ASSERT_TRUE(importer.inspect_for_import(path));
  auto bytes = korvale::mdict::testing::build_mdict(words(5)).bytes;
  bytes.back() ^= 1;  // same length, other bytes
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  korvale::mdict::testing::write_file(path, bytes);
  rows = 0;
  auto changed = importer.import_entries(path, inspection->sha256, count);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().details["reason"], "DICTIONARY_SOURCE_CHANGED");
  EXPECT_EQ(rows, 0);
}

// A file rewritten in place with bytes of the same length, its modification time put back: only
// the digest of what was streamed shows the change.
TEST_F(MdxImport, AFileRewrittenWithTheSameSizeAndTimeIsRefusedByItsDigest) {
  WriterOptions options;
  options.record_compression = {korvale::mdict::BlockCompression::None};
  const auto original = korvale::mdict::testing::build_mdict({{"a", "<p>one</p>"}}, options).bytes;
  const auto rewritten = korvale::mdict::testing::build_mdict({{"a", "<p>two</p>"}}, options).bytes;
  ASSERT_EQ(original.size(), rewritten.size());
  const auto path = dir_.file("a.mdx");
  korvale::mdict::testing::write_file(path, original);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  MdictDictionaryImporter importer;
  const auto inspection = importer.inspect_for_import(path);
  ASSERT_TRUE(inspection);
  korvale::mdict::testing::write_file(path, rewritten);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino);

  auto changed = importer.import_entries(path, inspection->sha256,
                                         [](DictionaryEntryRecord&&) -> Status { return {}; });
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message, "词典文件在导入期间发生了变化，请重新扫描后再导入");
  EXPECT_EQ(changed.error().details["expectedSha256"], inspection->sha256);
  EXPECT_EQ(changed.error().details["actualSha256"], digest::sha256_hex(rewritten));
}

TEST_F(MdxImport, StopsAtTheFirstSinkFailure) {
  const auto path = write("a.mdx", words(2000));
  MdictDictionaryImporter importer;
  const auto sha = importer.fingerprint(path).value();
  int rows = 0;
  auto stopped = importer.import_entries(path, sha, [&](DictionaryEntryRecord&& row) -> Status {
    if (++rows == 1000) return fail(CoreError::internal("停"));
    EXPECT_EQ(row.ordinal, static_cast<uint64_t>(rows - 1));
    return {};
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "停");
  EXPECT_EQ(rows, 1000);
}

TEST_F(MdxImport, ResolvesQueriesByStage) {
  ASSERT_TRUE(import_file(write("a.mdx", {{"went", "w"},
                                          {"go", "g"},
                                          {"study", "s"},
                                          {"Colour", "c"},
                                          {"receive", "r"},
                                          {"recede", "d"}})));
  struct Case {
    const char* query;
    std::vector<DictionaryQueryCandidate> candidates;
  };
  using Kind = DictionaryQueryMatchKind;
  const Case cases[] = {
      {"Went", {{"went", Kind::ExactOrAlias, 1, 1}}},
      {"studies", {{"study", Kind::Lemma, 1, 1}}},
      {"recieve", {{"receive", Kind::Spelling, 1, 1}}},
      {"COLOUR", {{"colour", Kind::ExactOrAlias, 1, 1}}},
      {"ice cream", {}},
      {"café", {}},
      {"x-ray", {}},
      {"don't", {}},
      {"x2", {}},
      {"abcdefghijklmnopqrstuvwxyzabcdefg", {}},
      {"", {}},
      {"zzzzqqq", {}},
  };
  for (const auto& c : cases) {
    auto resolved = service().resolve_dictionary_query(c.query);
    ASSERT_TRUE(resolved) << c.query;
    EXPECT_EQ(resolved->query, c.query);
    EXPECT_EQ(resolved->candidates, c.candidates) << c.query;
  }
}

TEST(QueryResolution, FailsOnlyForWordsWhenNothingIsImported) {
  korvale::testing::TempDir dir;
  auto connection = db::Connection::open(dir.file("k.db"));
  auto database = repository::open(std::move(*connection));
  ASSERT_TRUE(repository::migrate_schema(*database, TestClock::kStartMs));
  ASSERT_TRUE(repository::attach_builtin_database(*database, std::nullopt));
  DictionaryService service(std::move(*database));
  auto refused = service.resolve_dictionary_query("hello");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "尚未导入词典");
  EXPECT_TRUE(service.resolve_dictionary_query("hello world")->candidates.empty());
}

}  // namespace
}  // namespace korvale::dictionary::testing
