// The local services through the library's exports, spoken to in the wire format alone: the
// translation cache and tokenizer, the periodical article cache, generated readings, echo
// denoising and local backups. None takes a workspace handle; every call names its own file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "bridge_client.hpp"
#include "database/connection.hpp"
#include "function_ids.hpp"
#include "temp_dir.hpp"
#include "wire/calls.hpp"
#include "wire_records.hpp"

namespace korvale::bridge::testing {
namespace {

namespace fs = std::filesystem;

// The ids the client uses are those the declarations give the calls.
template <class Call>
constexpr bool id_is(int32_t id) {
  return function_id<Call>() == id;
}
static_assert(id_is<calls::ArchiveGeneratedReading>(fn::kArchiveGeneratedReading));
static_assert(id_is<calls::CachePeriodicalArticles>(fn::kCachePeriodicalArticles));
static_assert(id_is<calls::DenoiseEchoPcm48k>(fn::kDenoiseEchoPcm48k));
static_assert(id_is<calls::ExportLocalBackup>(fn::kExportLocalBackup));
static_assert(id_is<calls::InspectLocalBackup>(fn::kInspectLocalBackup));
static_assert(id_is<calls::ListCachedPeriodicalArticles>(fn::kListCachedPeriodicalArticles));
static_assert(id_is<calls::ListCachedPeriodicalGroups>(fn::kListCachedPeriodicalGroups));
static_assert(id_is<calls::ListGeneratedReadings>(fn::kListGeneratedReadings));
static_assert(id_is<calls::LoadGeneratedReading>(fn::kLoadGeneratedReading));
static_assert(id_is<calls::SaveGeneratedReading>(fn::kSaveGeneratedReading));
static_assert(id_is<calls::SaveGeneratedReadingProgress>(fn::kSaveGeneratedReadingProgress));
static_assert(id_is<calls::TranslationCacheClear>(fn::kTranslationCacheClear));
static_assert(id_is<calls::TranslationCacheRead>(fn::kTranslationCacheRead));
static_assert(id_is<calls::TranslationCacheWrite>(fn::kTranslationCacheWrite));
static_assert(id_is<calls::TranslationDecode>(fn::kTranslationDecode));
static_assert(id_is<calls::TranslationTokenize>(fn::kTranslationTokenize));

const fs::path kTokenizerFixtures = KORVALE_TOKENIZER_FIXTURES;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

WireBytes int32_list(const std::vector<int32_t>& values) {
  WireBytes bytes;
  bytes.i32(static_cast<int32_t>(values.size()));
  for (const auto value : values) bytes.i32(value);
  return bytes;
}

WireBytes text_list(const std::vector<std::string>& values) {
  WireBytes bytes;
  bytes.i32(static_cast<int32_t>(values.size()));
  for (const auto& value : values) bytes.text(value);
  return bytes;
}

std::string read_text(WireCursor& cursor) {
  return cursor.text();
}

std::vector<uint8_t> success_nothing() {
  return {0};
}

class LocalServiceCalls : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(start_bridge()); }

  // The value of a call that must succeed.
  template <class T, class Read>
  T must(int32_t function_id, const WireBytes& arguments, Read read) {
    return expect_value<T>(function_id, call(function_id, arguments), read);
  }

  // The ApiError of a call that must fail.
  ApiErrorReply refused(int32_t function_id, const WireBytes& arguments) {
    return expect_api_error(function_id, call(function_id, arguments));
  }

  void expect_refused(int32_t function_id, const WireBytes& arguments, const std::string& code,
                      const std::string& message, bool retryable) {
    const auto error = refused(function_id, arguments);
    EXPECT_EQ(error.code, code);
    EXPECT_EQ(error.message, message);
    EXPECT_EQ(error.details, "{}");
    EXPECT_EQ(error.retryable, retryable);
  }

  // True when the call was answered with a fault (a malformed request).
  bool faulted(int32_t function_id, const WireBytes& arguments) {
    const auto reply = call(function_id, arguments);
    return !reply.empty() && reply[0] == 3;
  }

  korvale::testing::TempDir dir_;
};

// --- translation --------------------------------------------------------------------------------

class TranslationCalls : public LocalServiceCalls {
 protected:
  void SetUp() override {
    LocalServiceCalls::SetUp();
    // A path of odd length, so the token list behind it starts at an odd offset of the request.
    std::string name = "pack/tokenizer.json";
    if ((dir_.file(name).size() % 2) == 0) name = "pack-/tokenizer.json";
    tokenizer_ = dir_.file(name);
    write_file(tokenizer_, read_file(kTokenizerFixtures / "pack_tokenizer.json"));
  }

  void expect_translation_error(int32_t function_id, const WireBytes& arguments,
                                const std::string& message) {
    expect_refused(function_id, arguments, "TRANSLATION", message, true);
  }

  std::string tokenizer_;
  std::string cache_ = dir_.file("cache/translation-v1.sqlite");
};

TEST_F(TranslationCalls, TokenizeAndDecodeCarryTheModelsIdsWithoutPadding) {
  ASSERT_EQ(tokenizer_.size() % 2, 1u);
  // The fixture's first sentence and the ids sentencepiece gave it, between the target-language
  // token (3) and the end token (0).
  const std::string sentence = "The harbour lights were bright tonight.";
  const std::vector<int32_t> text_ids{34, 26, 43, 137, 7, 61, 47, 82, 83, 22, 17, 83, 11};
  std::vector<int32_t> expected{3};
  expected.insert(expected.end(), text_ids.begin(), text_ids.end());
  expected.push_back(0);

  const auto tokenized =
      call(fn::kTranslationTokenize, WireBytes().text(tokenizer_).text(sentence));
  EXPECT_EQ(tokenized, WireBytes().u8(0).append(int32_list(expected)).bytes());

  std::vector<int32_t> model_output = text_ids;
  model_output.push_back(0);
  EXPECT_EQ(
      must<std::string>(fn::kTranslationDecode,
                        WireBytes().text(tokenizer_).append(int32_list(model_output)), read_text),
      sentence);
  // An empty list is its count alone.
  EXPECT_EQ(call(fn::kTranslationDecode, WireBytes().text(tokenizer_).i32(0)),
            WireBytes().u8(0).text("").bytes());
}

TEST_F(TranslationCalls, RefusalsAreTranslationErrorsAndMalformedListsFaults) {
  expect_translation_error(
      fn::kTranslationDecode,
      WireBytes().text(tokenizer_).append(int32_list(std::vector<int32_t>(1'025, 5))),
      "翻译输出超限");
  expect_translation_error(fn::kTranslationDecode,
                           WireBytes().text(tokenizer_).append(int32_list({5, -1})),
                           "翻译输出无效");
  expect_translation_error(fn::kTranslationTokenize,
                           WireBytes().text(dir_.file("missing/tokenizer.json")).text("the"),
                           "翻译分词文件无效，请重新下载");
  expect_translation_error(fn::kTranslationTokenize,
                           WireBytes().text(tokenizer_).text(std::string(32'769, 'a')),
                           "句子过长，请分段翻译");

  EXPECT_TRUE(faulted(fn::kTranslationDecode, WireBytes().text(tokenizer_).i32(-1)));
  EXPECT_TRUE(faulted(fn::kTranslationDecode, WireBytes().text(tokenizer_).i32(2).i32(7)));
  EXPECT_TRUE(faulted(fn::kTranslationTokenize, WireBytes().text(tokenizer_)));
  EXPECT_TRUE(faulted(fn::kTranslationCacheClear, WireBytes().text(cache_).u8(0)));
}

TEST_F(TranslationCalls, CacheKeepsTextsByKeyInARealFile) {
  const std::string key(64, 'a');
  const auto read_request = WireBytes().text(cache_).text(key);
  // A read of a missing file creates the cache and answers "absent".
  EXPECT_EQ(call(fn::kTranslationCacheRead, read_request), WireBytes().u8(0).u8(0).bytes());
  EXPECT_TRUE(fs::exists(cache_));

  EXPECT_EQ(call(fn::kTranslationCacheWrite, WireBytes().text(cache_).text(key).text("港口的灯")),
            success_nothing());
  EXPECT_EQ(call(fn::kTranslationCacheRead, read_request),
            WireBytes().u8(0).u8(1).text("港口的灯").bytes());
  {
    auto db = db::Connection::open(cache_).value();
    auto stats = db.prepared("SELECT bytes,count FROM translation_stats WHERE id=1");
    ASSERT_TRUE(stats.step().value_or(false));
    EXPECT_EQ(stats.column_int64(0), static_cast<int64_t>(std::string("港口的灯").size()));
    EXPECT_EQ(stats.column_int64(1), 1);
  }

  EXPECT_EQ(call(fn::kTranslationCacheClear, WireBytes().text(cache_)), success_nothing());
  EXPECT_EQ(call(fn::kTranslationCacheRead, read_request), WireBytes().u8(0).u8(0).bytes());

  for (const auto& request :
       {std::pair{fn::kTranslationCacheRead, WireBytes().text("cache.sqlite").text(key)},
        std::pair{fn::kTranslationCacheWrite,
                  WireBytes().text("cache.sqlite").text(key).text("文")},
        std::pair{fn::kTranslationCacheClear, WireBytes().text("cache.sqlite")}}) {
    expect_translation_error(request.first, request.second, "翻译缓存路径无效");
  }
  for (const auto& [bad_key, text] :
       {std::pair{std::string(63, 'a'), std::string("文")}, std::pair{key, std::string(" \n ")}}) {
    expect_translation_error(fn::kTranslationCacheWrite,
                             WireBytes().text(cache_).text(bad_key).text(text), "翻译缓存内容无效");
  }
}

// --- periodical article cache -------------------------------------------------------------------

const std::string kReadable = R"({"title":"t","readable":true})";

WireBytes article(const std::string& url, const std::string& publisher, int64_t published_ms,
                  const std::string& metadata = kReadable) {
  return WireBytes().text(url).text(publisher).i64(published_ms).text(metadata);
}

struct ArticleRecord {
  std::string url;
  std::string publisher;
  int64_t publishedMs = 0;
  std::string metadataJson;
};

ArticleRecord read_article(WireCursor& c) {
  ArticleRecord record;
  record.url = c.text();
  record.publisher = c.text();
  record.publishedMs = c.i64();
  record.metadataJson = c.text();
  return record;
}

struct GroupRecord {
  std::string publisher;
  uint32_t articleCount = 0;
  int64_t latestPublishedMs = 0;
};

GroupRecord read_group(WireCursor& c) {
  GroupRecord record;
  record.publisher = c.text();
  record.articleCount = c.u32();
  record.latestPublishedMs = c.i64();
  return record;
}

class PeriodicalCalls : public LocalServiceCalls {
 protected:
  WireBytes batch(const std::string& source, const std::vector<WireBytes>& articles) {
    WireBytes bytes;
    bytes.text(database_).text(source).i32(static_cast<int32_t>(articles.size()));
    for (const auto& a : articles) bytes.append(a);
    return bytes;
  }
  std::vector<ArticleRecord> page(std::optional<int64_t> before_ms,
                                  std::optional<std::string> before_url, uint32_t limit) {
    WireBytes bytes;
    bytes.text(database_).append(text_list({"s1", "s2"})).text("Times");
    if (before_ms)
      bytes.u8(1).i64(*before_ms);
    else
      bytes.absent();
    if (before_url)
      bytes.some_text(*before_url);
    else
      bytes.absent();
    bytes.u32(limit);
    return must<std::vector<ArticleRecord>>(
        fn::kListCachedPeriodicalArticles, bytes,
        [](WireCursor& c) { return read_list<ArticleRecord>(c, read_article); });
  }
  static std::vector<std::string> urls(const std::vector<ArticleRecord>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.url);
    return out;
  }

  std::string database_ = dir_.file("periodicals/articles.sqlite");
};

TEST_F(PeriodicalCalls, ArticlesAreStoredGroupedAndPagedNewestFirst) {
  EXPECT_EQ(call(fn::kCachePeriodicalArticles,
                 batch("s1", {article("https://a.example/1", "Times", 100),
                              article("https://a.example/2", "Times", 300),
                              article("https://a.example/3", "Post", 200)})),
            success_nothing());
  EXPECT_EQ(call(fn::kCachePeriodicalArticles,
                 batch("s2", {article("https://b.example/4", "Times", 200),
                              article("https://b.example/5", "Times", 400, R"({"title":"t"})")})),
            success_nothing());

  const auto groups = must<std::vector<GroupRecord>>(
      fn::kListCachedPeriodicalGroups, WireBytes().text(database_).append(text_list({"s1", "s2"})),
      [](WireCursor& c) { return read_list<GroupRecord>(c, read_group); });
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].publisher, "Post");
  EXPECT_EQ(groups[0].articleCount, 1u);
  EXPECT_EQ(groups[1].publisher, "Times");
  EXPECT_EQ(groups[1].articleCount, 3u);  // the unjudged article without a body is not readable
  EXPECT_EQ(groups[1].latestPublishedMs, 300);

  const auto first = page(std::nullopt, std::nullopt, 2);
  EXPECT_EQ(urls(first), (std::vector<std::string>{"https://a.example/2", "https://b.example/4"}));
  EXPECT_EQ(first[0].publisher, "Times");
  EXPECT_EQ(first[0].publishedMs, 300);
  EXPECT_EQ(first[0].metadataJson, kReadable);
  EXPECT_EQ(urls(page(first[1].publishedMs, first[1].url, 2)),
            (std::vector<std::string>{"https://a.example/1"}));
  // A cursor needs both parts; limit 0 counts as 1.
  EXPECT_EQ(urls(page(200, std::nullopt, 40)), urls(page(std::nullopt, std::nullopt, 40)));
  EXPECT_EQ(page(std::nullopt, std::nullopt, 0).size(), 1u);
  EXPECT_EQ(page(std::nullopt, std::nullopt, 100).size(), 3u);

  // No sources: an empty list at once.
  EXPECT_EQ(call(fn::kListCachedPeriodicalGroups, WireBytes().text(database_).i32(0)),
            WireBytes().u8(0).i32(0).bytes());
}

TEST_F(PeriodicalCalls, RefusedBatchesAreArticleCacheErrorsAndStoreNothing) {
  std::vector<WireBytes> too_many;
  for (int i = 0; i < 41; ++i)
    too_many.push_back(article("https://a.example/" + std::to_string(i), "Times", i));
  const std::vector<std::pair<std::string, std::vector<WireBytes>>> refused_batches{
      {"s1", too_many},
      {"", {article("https://a.example/1", "Times", 1)}},
      {std::string(101, 's'), {article("https://a.example/1", "Times", 1)}},
      {"s1", {article("https://a.example/1", "Times", 1), article("ftp://x", "Times", 1)}},
  };
  for (const auto& [source, articles] : refused_batches) {
    expect_refused(fn::kCachePeriodicalArticles, batch(source, articles), "ARTICLE_CACHE",
                   "外刊本地缓存暂不可用，请重试", true);
  }
  EXPECT_TRUE(page(std::nullopt, std::nullopt, 40).empty());
  expect_refused(fn::kListCachedPeriodicalGroups,
                 WireBytes().text("articles.sqlite").append(text_list({"s1"})), "ARTICLE_CACHE",
                 "外刊本地缓存暂不可用，请重试", true);
}

// --- generated readings -------------------------------------------------------------------------

struct ReadingSummary {
  std::string id;
  std::string wordbookId;
  std::string title;
  std::string topic;
  std::string summary;
  int64_t createdMs = 0;
  std::string targetWordsJson;
  uint32_t wordCount = 0;
  uint32_t progress = 0;
  bool archived = false;
  bool operator==(const ReadingSummary&) const = default;
};

ReadingSummary read_summary(WireCursor& c) {
  ReadingSummary s;
  s.id = c.text();
  s.wordbookId = c.text();
  s.title = c.text();
  s.topic = c.text();
  s.summary = c.text();
  s.createdMs = c.i64();
  s.targetWordsJson = c.text();
  s.wordCount = c.u32();
  s.progress = c.u32();
  s.archived = c.boolean();
  return s;
}

struct ReadingRecord {
  ReadingSummary summary;
  std::string contentJson;
};

ReadingRecord read_reading(WireCursor& c) {
  ReadingRecord record;
  record.summary = read_summary(c);
  record.contentJson = c.text();
  return record;
}

class GeneratedReadingCalls : public LocalServiceCalls {
 protected:
  // A reading as the application sends it; its progress and archive flag are ignored on save.
  WireBytes reading(const std::string& id, int64_t created_ms,
                    const std::string& content = R"({"paragraphs":["The harbour."]})") {
    return WireBytes()
        .text(database_)
        .text(id)
        .text("wb1")
        .text("Harbour " + id)
        .text("travel")
        .text("A walk by the harbour.")
        .i64(created_ms)
        .text(R"(["harbour"])")
        .u32(120)
        .u32(55)
        .boolean(true)
        .text(content);
  }
  std::vector<ReadingSummary> list(bool archived, std::optional<int64_t> before_ms,
                                   std::optional<std::string> before_id) {
    return must<std::vector<ReadingSummary>>(
        fn::kListGeneratedReadings, list_request(archived, before_ms, before_id),
        [](WireCursor& c) { return read_list<ReadingSummary>(c, read_summary); });
  }
  WireBytes list_request(bool archived, std::optional<int64_t> before_ms,
                         std::optional<std::string> before_id) {
    WireBytes bytes;
    bytes.text(database_).text("wb1").boolean(archived);
    if (before_ms)
      bytes.u8(1).i64(*before_ms);
    else
      bytes.absent();
    if (before_id)
      bytes.some_text(*before_id);
    else
      bytes.absent();
    return bytes;
  }
  std::optional<ReadingRecord> load(const std::string& id) {
    return must<std::optional<ReadingRecord>>(
        fn::kLoadGeneratedReading, WireBytes().text(database_).text("wb1").text(id),
        [](WireCursor& c) { return read_optional<ReadingRecord>(c, read_reading); });
  }

  std::string database_ = dir_.file("generated-readings-v1/scope/library.sqlite");
};

TEST_F(GeneratedReadingCalls, ReadingsSaveOncePageByThirtyAndKeepProgressAndArchive) {
  for (int i = 0; i < 31; ++i) {
    EXPECT_EQ(call(fn::kSaveGeneratedReading, reading("r" + std::to_string(100 + i), 1'000 + i)),
              success_nothing());
  }
  const auto first = list(false, std::nullopt, std::nullopt);
  ASSERT_EQ(first.size(), 30u);
  EXPECT_EQ(first.front().id, "r130");
  EXPECT_EQ(first.front().progress, 0u);  // a new reading starts unread and not archived
  EXPECT_FALSE(first.front().archived);
  const auto second = list(false, first.back().createdMs, first.back().id);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].id, "r100");

  // Saving an id again keeps the first copy, and succeeds.
  EXPECT_EQ(call(fn::kSaveGeneratedReading, reading("r100", 5, R"({"changed":true})")),
            success_nothing());
  const auto loaded = load("r100");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->summary, second[0]);
  EXPECT_EQ(loaded->contentJson, R"({"paragraphs":["The harbour."]})");
  EXPECT_EQ(call(fn::kLoadGeneratedReading, WireBytes().text(database_).text("wb1").text("none")),
            WireBytes().u8(0).u8(0).bytes());

  EXPECT_EQ(call(fn::kSaveGeneratedReadingProgress,
                 WireBytes().text(database_).text("wb1").text("r100").u32(250)),
            success_nothing());
  EXPECT_EQ(load("r100")->summary.progress, 100u);
  EXPECT_EQ(call(fn::kArchiveGeneratedReading,
                 WireBytes().text(database_).text("wb1").text("r100").boolean(true)),
            success_nothing());
  const auto archived = list(true, std::nullopt, std::nullopt);
  ASSERT_EQ(archived.size(), 1u);
  EXPECT_TRUE(archived[0].archived);
  EXPECT_EQ(list(false, std::nullopt, std::nullopt).size(), 30u);
  // Changes to a reading that is not stored succeed without effect.
  EXPECT_EQ(call(fn::kArchiveGeneratedReading,
                 WireBytes().text(database_).text("wb1").text("none").boolean(true)),
            success_nothing());
}

TEST_F(GeneratedReadingCalls, FailuresAreStorageErrors) {
  for (const auto& [function, arguments] :
       {std::pair{fn::kListGeneratedReadings, list_request(false, 5, std::nullopt)},
        std::pair{fn::kSaveGeneratedReading, reading("r1", 1, "[]")},
        std::pair{fn::kSaveGeneratedReading, reading("", 1)},
        std::pair{fn::kLoadGeneratedReading,
                  WireBytes().text("library.sqlite").text("wb1").text("r1")}}) {
    expect_refused(function, arguments, "GENERATED_READING_STORAGE", "文章暂未保存，请重试", true);
  }
}

// --- echo recordings ----------------------------------------------------------------------------

TEST_F(LocalServiceCalls, DenoiseAnswersAsManyBytesAsItGotOrInvalidAudio) {
  for (const size_t bytes : {size_t{1}, size_t{3}, size_t{0}, size_t{33'554'434}}) {
    expect_refused(
        fn::kDenoiseEchoPcm48k,
        WireBytes().i32(static_cast<int32_t>(bytes)).raw(std::string(bytes, '\0').data(), bytes),
        "INVALID_AUDIO", "跟读录音必须是 48 kHz 单声道 16 位 PCM", false);
  }
  for (const size_t samples : {size_t{1}, size_t{500}, size_t{4'801}}) {
    std::vector<int16_t> pcm(samples);
    for (size_t i = 0; i < samples; ++i)
      pcm[i] = static_cast<int16_t>(8'000 * std::sin(static_cast<double>(i) * 0.05));
    const auto reply =
        call(fn::kDenoiseEchoPcm48k,
             WireBytes().i32(static_cast<int32_t>(2 * samples)).raw(pcm.data(), 2 * samples));
    WireCursor cursor(reply);
    ASSERT_EQ(cursor.u8(), 0);
    EXPECT_EQ(cursor.i32(), static_cast<int32_t>(2 * samples));
    EXPECT_EQ(reply.size(), 5 + 2 * samples);
  }
}

// --- local backups ------------------------------------------------------------------------------

const std::string kKey = "00112233-44556677-8899aabb-ccddeeff-00112233-44556677-8899aabb-ccddeeff";

class LocalBackupCalls : public LocalServiceCalls {
 protected:
  void SetUp() override {
    LocalServiceCalls::SetUp();
    fs::create_directories(support());
    fs::create_directories(dir_.path() / "out");
    auto db = db::Connection::open((support() / "korvale.db").string()).value();
    db.exec(
          "PRAGMA journal_mode=WAL;"
          "CREATE TABLE learning_items(id INTEGER PRIMARY KEY, darurid TEXT);"
          "INSERT INTO learning_items(darurid) VALUES ('harbour'),('lighthouse');")
        .value();
    write_file(support() / "recordings" / "a.wav", std::string(5'000, 'w'));
  }
  fs::path support() const { return dir_.path() / "data" / "support"; }
  std::string roots() const {
    return nlohmann::json::array({{{"label", "support"}, {"path", support().string()}}}).dump();
  }
  WireBytes export_request(const std::string& roots_json, const std::string& output,
                           const std::string& key = kKey) {
    return WireBytes().text(roots_json).text(R"({"theme":"dark"})").text(output).text(key);
  }

  std::string output_ = (dir_.path() / "out" / "backup.kvbak").string();
};

TEST_F(LocalBackupCalls, ExportAnswersTheReportAndInspectionReadsTheSameBack) {
  const auto report_text =
      must<std::string>(fn::kExportLocalBackup, export_request(roots(), output_), read_text);
  const auto report = nlohmann::json::parse(report_text);
  EXPECT_EQ(report["formatVersion"], 1);
  EXPECT_EQ(report["databaseCounts"]["learning_items"], 2);
  std::vector<std::string> paths;
  for (const auto& file : report["files"]) paths.push_back(file["path"]);
  EXPECT_NE(std::find(paths.begin(), paths.end(), "support/korvale.db"), paths.end());
  EXPECT_NE(std::find(paths.begin(), paths.end(), "support/recordings/a.wav"), paths.end());
  EXPECT_TRUE(fs::is_regular_file(output_));

  EXPECT_EQ(
      must<std::string>(fn::kInspectLocalBackup, WireBytes().text(output_).text(kKey), read_text),
      report_text);
  // An existing backup is never replaced.
  const auto written = read_file(output_);
  EXPECT_EQ(refused(fn::kExportLocalBackup, export_request(roots(), output_)).code,
            "INVALID_ARGUMENT");
  EXPECT_EQ(read_file(output_), written);
}

TEST_F(LocalBackupCalls, RefusalsCarryTheirMessages) {
  for (const auto& roots_json : {std::string("{}"), std::string(R"([{"label":"support"}])"),
                                 std::string("[1]"), std::string("not json")}) {
    expect_refused(fn::kExportLocalBackup, export_request(roots_json, output_), "INVALID_ARGUMENT",
                   "备份目录无效", false);
  }
  EXPECT_FALSE(fs::exists(output_));
  expect_refused(fn::kExportLocalBackup, export_request(roots(), output_, "00ff"),
                 "INVALID_ARGUMENT", "恢复密钥格式无效", false);

  ASSERT_TRUE(read_answer<std::string>(
                  call(fn::kExportLocalBackup, export_request(roots(), output_)), read_text)
                  .value);
  std::string wrong_key = kKey;
  wrong_key.back() = '0';
  expect_refused(fn::kInspectLocalBackup, WireBytes().text(output_).text(wrong_key),
                 "INVALID_ARGUMENT", "恢复密钥不匹配或备份已损坏", false);
  expect_refused(fn::kInspectLocalBackup,
                 WireBytes().text(dir_.file("out/missing.kvbak")).text(kKey), "INVALID_ARGUMENT",
                 "本地备份读写失败，请检查可用空间与目录权限", false);
}

}  // namespace
}  // namespace korvale::bridge::testing
