#include "periodicals/article_cache.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "database/connection.hpp"
#include "digest/digest.hpp"
#include "temp_dir.hpp"

namespace korvale::periodicals {
namespace {

const std::string kReadable = R"({"title":"t","readable":true})";
const std::string kUnjudged = R"({"title":"t"})";

PeriodicalCacheRecord article(std::string url, int64_t published_ms,
                              std::string metadata = kReadable, std::string publisher = "Times") {
  return {std::move(url), std::move(publisher), published_ms, std::move(metadata)};
}

std::string sentences_json(int count, const std::string& sentence) {
  std::string json = "[";
  for (int i = 0; i < count; ++i) json += (i ? ",\"" : "\"") + sentence + "\"";
  return json + "]";
}

const std::string kDaruridSentence = "The harbour lights were bright over the quiet water tonight.";

class ArticleCacheTest : public ::testing::Test {
 protected:
  void store(const std::vector<PeriodicalCacheRecord>& entries, const std::string& source = "s1") {
    ASSERT_TRUE(cache_periodical_articles(path_, source, entries));
  }
  std::vector<PeriodicalCacheRecord> page(std::optional<int64_t> before_ms = {},
                                          std::optional<std::string> before_url = {},
                                          uint32_t limit = 40,
                                          std::vector<std::string> sources = {"s1"}) {
    auto listed =
        list_cached_periodical_articles(path_, sources, "Times", before_ms, before_url, limit);
    EXPECT_TRUE(listed);
    return listed.value_or(std::vector<PeriodicalCacheRecord>{});
  }
  std::vector<std::string> urls(const std::vector<PeriodicalCacheRecord>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.url);
    return out;
  }
  int64_t readable_of(const std::string& url) {
    auto db = db::Connection::open(path_).value();
    auto stmt = db.prepared("SELECT readable FROM periodical_articles WHERE url=?1");
    stmt.bind(1, url);
    EXPECT_TRUE(stmt.step().value_or(false)) << url;
    return stmt.column_int64(0);
  }
  void write_body(const std::string& url, const std::string& json) {
    std::ofstream(dir_.path() / ("article-" + digest::sha256_hex(url) + ".json")) << json;
  }
  // Any call settles pending rows on its open; an empty listing is the lightest.
  void open_again() { ASSERT_TRUE(list_cached_periodical_groups(path_, {"s1"})); }

  testing::TempDir dir_;
  std::string path_ = dir_.file("articles.sqlite");
};

TEST_F(ArticleCacheTest, RefusedBatchesStoreNothing) {
  EXPECT_FALSE(cache_periodical_articles("articles.sqlite", "s1", {}));
  std::vector<PeriodicalCacheRecord> too_many(41, article("https://a.example/x", 1));
  EXPECT_FALSE(cache_periodical_articles(path_, "s1", too_many));
  EXPECT_FALSE(cache_periodical_articles(path_, "", {}));
  EXPECT_FALSE(cache_periodical_articles(path_, std::string(101, 's'), {}));
  EXPECT_FALSE(std::filesystem::exists(path_));

  ASSERT_TRUE(cache_periodical_articles(path_, "s1", {}));
  EXPECT_TRUE(std::filesystem::exists(path_));

  std::vector<PeriodicalCacheRecord> batch;
  for (int i = 0; i < 12; ++i)
    batch.push_back(article("https://a.example/" + std::to_string(i), i));
  batch[9].url = "http://a.example/9";
  EXPECT_FALSE(cache_periodical_articles(path_, "s1", batch));
  batch[9] = article("https://a.example/9", 9, "{not json");
  EXPECT_FALSE(cache_periodical_articles(path_, "s1", batch));
  EXPECT_TRUE(page().empty());
}

TEST_F(ArticleCacheTest, EntryUrlsAreHttpsOrThisSourcesCachedFiles) {
  const std::string digest(64, 'a');
  const std::string file = "korvale-reading://periodical-file/";
  struct Case {
    const char* name;
    std::string source;
    std::string url;
    bool stored;
  };
  const Case cases[] = {
      {"https", "s1", "https://x.example/a", true},
      {"bare scheme", "s1", "https://", true},
      {"seven bytes", "s1", "https:/", false},
      {"capital scheme", "s1", "HTTPS://x.example/a", false},
      {"own cached file", "web-lib1", file + "web-lib1/" + digest + "/42", true},
      {"largest number", "web-lib1", file + "web-lib1/" + digest + "/18446744073709551615", true},
      {"number overflows", "web-lib1", file + "web-lib1/" + digest + "/18446744073709551616",
       false},
      {"other source", "web-lib1", file + "web-lib2/" + digest + "/42", false},
      {"source not web-", "feed-1", file + "feed-1/" + digest + "/42", false},
      {"source with dot", "web-a.b", file + "web-a.b/" + digest + "/42", false},
      {"uppercase digest", "web-lib1", file + "web-lib1/" + std::string(64, 'A') + "/42", false},
      {"short digest", "web-lib1", file + "web-lib1/" + std::string(63, 'a') + "/42", false},
      {"fourth segment", "web-lib1", file + "web-lib1/" + digest + "/42/7", false},
      {"empty number", "web-lib1", file + "web-lib1/" + digest + "/", false},
      {"signed number", "web-lib1", file + "web-lib1/" + digest + "/+4", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cache_periodical_articles(path_, c.source, {article(c.url, 1)}).has_value(), c.stored)
        << c.name;
  }
  std::vector<PeriodicalCacheRecord> limits = {article("https://x.example/b", 1)};
  limits[0].publisher = std::string(201, 'p');
  EXPECT_FALSE(cache_periodical_articles(path_, "s1", limits));
  limits[0] = article("https://x.example/b", 1, R"({"p":")" + std::string(11'993, 'm') + "\"}");
  EXPECT_FALSE(cache_periodical_articles(path_, "s1", limits));
  limits[0].url = "https://x.example/" + std::string(4'079, 'u');
  limits[0].metadataJson = kReadable;
  EXPECT_FALSE(cache_periodical_articles(path_, "s1", limits));
}

TEST_F(ArticleCacheTest, UpsertKeepsUnchangedRowsAndTheLaterPublicationTime) {
  store({article("https://x.example/a", 100)});
  store({article("https://x.example/a", 500)});  // same metadata and readable value
  EXPECT_EQ(page().at(0).publishedMs, 100);
  const std::string changed = R"({"title":"new","readable":true})";
  store({article("https://x.example/a", 50, changed)});
  auto rows = page();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].publishedMs, 100);
  EXPECT_EQ(rows[0].metadataJson, changed);
}

TEST_F(ArticleCacheTest, FeedSummariesNeverDowngradeAFullArticleUnlessPrivate) {
  store({article("https://x.example/a", 1)});
  store({article("https://x.example/a", 2,
                 R"({"feedSummary":true,"publicFeedSummary":true,"readable":false})")});
  EXPECT_EQ(readable_of("https://x.example/a"), 1);
  EXPECT_EQ(page().at(0).metadataJson, kReadable);
  store({article("https://x.example/a", 3, R"({"feedSummary":true,"publicFeedSummary":"yes"})")});
  EXPECT_EQ(readable_of("https://x.example/a"), 0);
  EXPECT_TRUE(page().empty());
}

TEST_F(ArticleCacheTest, PendingArticlesAreJudgedByTheirBodyOnTheNextOpen) {
  write_body("https://x.example/full",
             R"({"full":true,"sentences":)" + sentences_json(30, kDaruridSentence) + "}");
  write_body("https://x.example/partial",
             R"({"full":false,"sentences":)" + sentences_json(30, kDaruridSentence) + "}");
  store({article("https://x.example/full", 3, kUnjudged),
         article("https://x.example/partial", 2, kUnjudged),
         article("https://x.example/missing", 1, kUnjudged)});
  EXPECT_EQ(readable_of("https://x.example/full"), -1);
  EXPECT_EQ(urls(page()), std::vector<std::string>{"https://x.example/full"});
  EXPECT_EQ(readable_of("https://x.example/partial"), 0);
  EXPECT_EQ(readable_of("https://x.example/missing"), 0);
}

TEST_F(ArticleCacheTest, BodiesThatAreNotFullDaruridTextAreNotReadable) {
  const std::string words23 = [] {
    std::string s;
    for (int i = 0; i < 23; ++i) s += "harbour ";
    return s + std::string(160, '.');
  }();
  struct Case {
    const char* name;
    std::string body;
    bool readable;
  };
  const Case cases[] = {
      {"full Darurid", R"({"full":true,"sentences":)" + sentences_json(30, kDaruridSentence) + "}",
       true},
      {"mostly Chinese",
       R"({"full":true,"sentences":)" +
           sentences_json(30, "The harbour 港口的灯光在夜里照亮了安静的水面和远处的山") + "}",
       false},
      {"under 160 characters",
       R"({"full":true,"sentences":)" + sentences_json(2, kDaruridSentence) + "}", false},
      {"23 words", R"({"full":true,"sentences":[")" + words23 + R"("]})", false},
      {"full as text",
       R"({"full":"true","sentences":)" + sentences_json(30, kDaruridSentence) + "}", false},
      {"sentences not a list", R"({"full":true,"sentences":"x"})", false},
      {"not JSON", "{", false},
      {"not UTF-8", "{\"full\":true,\"sentences\":[\"\xff\"]}", false},
  };
  int i = 0;
  for (const auto& c : cases) {
    const std::string url = "https://x.example/case" + std::to_string(i++);
    write_body(url, c.body);
    EXPECT_EQ(judge_article_readability(url, dir_.path().string()), c.readable) << c.name;
  }
  // Oversized bodies and links are refused without reading them.
  const std::string big = "https://x.example/big";
  write_body(big, R"({"full":true,"sentences":)" + sentences_json(30, kDaruridSentence) + "}" +
                      std::string(kMaxJudgedBodyBytes, ' '));
  EXPECT_FALSE(judge_article_readability(big, dir_.path().string()));
  const std::string linked = "https://x.example/linked";
  std::filesystem::create_symlink(
      dir_.path() / ("article-" + digest::sha256_hex("https://x.example/case0") + ".json"),
      dir_.path() / ("article-" + digest::sha256_hex(linked) + ".json"));
  EXPECT_FALSE(judge_article_readability(linked, dir_.path().string()));
}

TEST_F(ArticleCacheTest, EachOpenSettlesAtMostFortyPendingArticles) {
  std::vector<PeriodicalCacheRecord> batch;
  for (int i = 0; i < 40; ++i)
    batch.push_back(article("https://x.example/" + std::to_string(i), i, kUnjudged));
  store(batch);
  batch.clear();
  for (int i = 40; i < 45; ++i)
    batch.push_back(article("https://x.example/" + std::to_string(i), i, kUnjudged));
  store(batch);  // its own open settled the first 40
  auto db = db::Connection::open(path_).value();
  auto pending = db.prepared("SELECT COUNT(*) FROM periodical_articles WHERE readable=-1");
  ASSERT_TRUE(pending.step().value());
  EXPECT_EQ(pending.column_int64(0), 5);
}

TEST_F(ArticleCacheTest, ListingsCheckSourcesAndClampTheLimit) {
  EXPECT_TRUE(list_cached_periodical_groups(path_, {}).value().empty());
  EXPECT_TRUE(list_cached_periodical_articles(path_, {}, "Times", {}, {}, 40).value().empty());
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_FALSE(list_cached_periodical_groups(path_, std::vector<std::string>(65, "s")));
  EXPECT_FALSE(list_cached_periodical_groups(path_, {std::string(101, 's')}));
  EXPECT_TRUE(list_cached_periodical_groups(path_, std::vector<std::string>(64, "")));

  std::vector<PeriodicalCacheRecord> batch;
  for (int i = 0; i < 40; ++i)
    batch.push_back(article("https://x.example/" + std::to_string(100 + i), i));
  store(batch);
  store({article("https://x.example/200", 1000)}, "s2");
  EXPECT_EQ(page({}, {}, 0).size(), 1u);
  EXPECT_EQ(page({}, {}, 100, {"s1", "s2"}).size(), 40u);
  EXPECT_EQ(urls(page(5, std::nullopt, 1)), std::vector<std::string>{"https://x.example/139"});
}

TEST_F(ArticleCacheTest, PagingVisitsEveryArticleOnceAcrossEqualTimes) {
  std::vector<PeriodicalCacheRecord> batch;
  for (const char* u : {"a", "b", "c", "d", "e"})
    batch.push_back(article(std::string("https://x.example/") + u, 7));
  batch.push_back(article("https://x.example/z", 9, kReadable, "Other"));
  store(batch);
  std::vector<std::string> seen;
  std::optional<int64_t> ms;
  std::optional<std::string> url;
  for (;;) {
    auto rows = page(ms, url, 2);
    for (const auto& row : rows) seen.push_back(row.url);
    if (rows.size() < 2) break;
    ms = rows.back().publishedMs;
    url = rows.back().url;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"https://x.example/e", "https://x.example/d",
                                            "https://x.example/c", "https://x.example/b",
                                            "https://x.example/a"}));
}

TEST_F(ArticleCacheTest, GroupsCountEachReadableArticleOncePerPublisher) {
  store({article("https://x.example/a", 5), article("https://x.example/b", 9),
         article("https://x.example/c", 20, R"({"readable":false})"),
         article("https://x.example/d", 3, kReadable, "Daily")});
  store({article("https://x.example/a", 5)}, "s2");
  store({article("https://x.example/e", 30)}, "s3");
  auto groups = list_cached_periodical_groups(path_, {"s1", "s2"});
  ASSERT_TRUE(groups);
  EXPECT_EQ(*groups, (std::vector<PeriodicalCacheGroup>{{"Daily", 1, 3}, {"Times", 2, 9}}));
}

TEST_F(ArticleCacheTest, FirstSchemaFileMigrates) {
  {
    auto db = db::Connection::open(path_).value();
    ASSERT_TRUE(
        db.exec("CREATE TABLE periodical_articles(url TEXT PRIMARY KEY, publisher TEXT NOT NULL, "
                "published_ms INTEGER NOT NULL, metadata_json TEXT NOT NULL);"
                "CREATE TABLE periodical_sources(source_id TEXT NOT NULL,url TEXT NOT NULL,"
                "PRIMARY KEY(source_id,url)); PRAGMA user_version=1;"
                "INSERT INTO periodical_articles VALUES"
                "('https://x.example/private','Times',1,'{\"feedSummary\":true}'),"
                "('https://x.example/public','Times',2,"
                "'{\"feedSummary\":true,\"publicFeedSummary\":true,\"readable\":true}'),"
                "('https://x.example/plain','Times',3,'{\"readable\":true}');"
                "INSERT INTO periodical_sources SELECT 's1',url FROM periodical_articles;"));
  }
  EXPECT_EQ(urls(page()),
            (std::vector<std::string>{"https://x.example/plain", "https://x.example/public"}));
  EXPECT_EQ(readable_of("https://x.example/private"), 0);
  auto db = db::Connection::open(path_).value();
  auto version = db.prepared("PRAGMA user_version");
  ASSERT_TRUE(version.step().value());
  EXPECT_EQ(version.column_int64(0), 2);
  auto indexes = db.prepared(
      "SELECT COUNT(*) FROM sqlite_schema WHERE type='index' AND name IN "
      "('periodical_article_page','periodical_readable_page','periodical_readability_pending')");
  ASSERT_TRUE(indexes.step().value());
  EXPECT_EQ(indexes.column_int64(0), 3);
}

}  // namespace
}  // namespace korvale::periodicals
