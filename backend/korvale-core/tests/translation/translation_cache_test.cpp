#include "translation/translation_cache.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "database/connection.hpp"
#include "temp_dir.hpp"

namespace korvale::translation {
namespace {

std::string key_of(int n) {
  char buffer[65];
  std::snprintf(buffer, sizeof buffer, "%064d", n);
  return buffer;
}

class TranslationCacheTest : public ::testing::Test {
 protected:
  db::Connection inspect() {
    auto db = db::Connection::open(path_);
    EXPECT_TRUE(db);
    return std::move(*db);
  }
  int64_t query(const std::string& sql) {
    auto db = inspect();
    auto stmt = db.prepared(sql);
    auto row = stmt.step();
    EXPECT_TRUE(row && *row) << sql;
    return stmt.column_int64(0);
  }
  std::pair<int64_t, int64_t> totals() {
    return {query("SELECT bytes FROM translation_stats WHERE id=1"),
            query("SELECT count FROM translation_stats WHERE id=1")};
  }
  // Rows written straight into the file: `count` keys from `first`, accessed at their index.
  void prefill(int first, int count, int64_t bytes_each) {
    ASSERT_TRUE(translation_cache_clear(path_));
    auto db = inspect();
    auto insert = db.prepared(
        "WITH RECURSIVE n(i) AS (SELECT ?1 UNION ALL SELECT i+1 FROM n WHERE i+1<?1+?2) "
        "INSERT INTO translations SELECT printf('%064d',i),'old',?3,i FROM n");
    insert.bind(1, first).bind(2, count).bind(3, bytes_each);
    ASSERT_TRUE(insert.execute());
  }

  testing::TempDir dir_;
  std::string path_ = dir_.file("cache/nested/translation-v1.sqlite");
};

TEST_F(TranslationCacheTest, RefusedContentFailsBeforeTheFileExists) {
  struct Case {
    const char* name;
    std::string key;
    std::string text;
  };
  const Case cases[] = {
      {"63-byte key", std::string(63, 'a'), "你好"},
      {"65-byte key", std::string(65, 'a'), "你好"},
      {"empty text", key_of(1), ""},
      {"blank text", key_of(1), " \n\t\u3000\r\n"},
      {"1,048,577 bytes", key_of(1), std::string(kMaxCachedTextBytes + 1, 'x')},
  };
  for (const auto& c : cases) {
    auto written = translation_cache_write(path_, c.key, c.text, 1);
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error().message, "翻译缓存内容无效") << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "cache"));
  ASSERT_TRUE(translation_cache_write(path_, key_of(1), std::string(kMaxCachedTextBytes, 'x'), 1));
  EXPECT_EQ(totals(), std::make_pair(int64_t{1'048'576}, int64_t{1}));
}

TEST_F(TranslationCacheTest, RelativePathFailsForEveryFunction) {
  for (const std::string path : {"translation-v1.sqlite", "./a.sqlite", "", "file:/x.sqlite"}) {
    EXPECT_EQ(translation_cache_read(path, key_of(1), 1).error().message, "翻译缓存路径无效");
    EXPECT_EQ(translation_cache_write(path, key_of(1), "文", 1).error().message,
              "翻译缓存路径无效");
    EXPECT_EQ(translation_cache_clear(path).error().message, "翻译缓存路径无效");
  }
}

TEST_F(TranslationCacheTest, UnopenableFileIsUnavailable) {
  std::filesystem::create_directories(path_);  // a folder where the file should be
  EXPECT_EQ(translation_cache_read(path_, key_of(1), 1).error().message, "翻译缓存暂不可用");
}

TEST_F(TranslationCacheTest, MissOnAMissingFileCreatesAnEmptyCache) {
  auto read = translation_cache_read(path_, key_of(7), 1);
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
  EXPECT_EQ(totals(), std::make_pair(int64_t{0}, int64_t{0}));
  EXPECT_EQ(query("SELECT COUNT(*) FROM sqlite_schema WHERE type='trigger'"), 3);
  auto db = inspect();
  auto mode = db.prepared("PRAGMA journal_mode");
  ASSERT_TRUE(mode.step().value());
  EXPECT_EQ(mode.column_text(0), "wal");
}

TEST_F(TranslationCacheTest, RewritingAKeyReplacesItsTextAndFollowsItsLength) {
  ASSERT_TRUE(translation_cache_write(path_, key_of(1), "短", 10));
  ASSERT_TRUE(translation_cache_write(path_, key_of(2), "abc", 11));
  ASSERT_TRUE(translation_cache_write(path_, key_of(1), "更长的译文", 12));
  EXPECT_EQ(totals(), std::make_pair(int64_t{15 + 3}, int64_t{2}));
  auto read = translation_cache_read(path_, key_of(1), 13);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, "更长的译文");
  EXPECT_EQ(query("SELECT accessed FROM translations WHERE cache_key='" + key_of(1) + "'"), 13);
}

TEST_F(TranslationCacheTest, WriteOverTheEntryBoundEvictsOneBatchOfTheOldest) {
  prefill(0, 20'000, 3);
  // A read makes entry 0 the newest, so entries 1-128 leave instead.
  ASSERT_TRUE(translation_cache_read(path_, key_of(0), 50'000).value());
  ASSERT_TRUE(translation_cache_write(path_, key_of(99'999), "新的译文", 60'000));
  EXPECT_EQ(totals().second, 19'873);
  EXPECT_EQ(query("SELECT COUNT(*) FROM translations"), 19'873);
  EXPECT_EQ(query("SELECT COUNT(*) FROM translations WHERE cache_key IN ('" + key_of(0) + "','" +
                  key_of(99'999) + "','" + key_of(129) + "')"),
            3);
  EXPECT_EQ(query("SELECT COUNT(*) FROM translations WHERE cache_key BETWEEN '" + key_of(1) +
                  "' AND '" + key_of(128) + "'"),
            0);
  EXPECT_EQ(totals().first, query("SELECT SUM(bytes) FROM translations"));
}

TEST_F(TranslationCacheTest, EqualAccessTimesLeaveInKeyOrder) {
  prefill(0, 20'000, 1);
  auto db = inspect();
  ASSERT_TRUE(db.exec("UPDATE translations SET accessed=5"));
  ASSERT_TRUE(translation_cache_write(path_, key_of(20'000), "译文", 6));
  EXPECT_EQ(query("SELECT MIN(cache_key) FROM translations"), 128);
}

TEST_F(TranslationCacheTest, WriteOverTheByteBoundEvictsUntilTheTotalFits) {
  prefill(0, 300, 1'000'000);  // 300 MB counted, far below 20,000 entries
  ASSERT_TRUE(translation_cache_write(path_, key_of(1'000), "译文", 1'000));
  const auto [bytes, count] = totals();
  EXPECT_LE(bytes, kMaxCacheBytes);
  EXPECT_EQ(count, 300 + 1 - 256);  // two batches: 172 MB still too much after the first
  EXPECT_EQ(query("SELECT MIN(accessed) FROM translations"), 256);
}

TEST_F(TranslationCacheTest, ClearEmptiesEntriesAndCounters) {
  ASSERT_TRUE(translation_cache_write(path_, key_of(1), "一", 1));
  ASSERT_TRUE(translation_cache_write(path_, key_of(2), "二", 1));
  ASSERT_TRUE(translation_cache_clear(path_));
  EXPECT_EQ(totals(), std::make_pair(int64_t{0}, int64_t{0}));
  EXPECT_EQ(query("SELECT COUNT(*) FROM translation_stats"), 1);
  EXPECT_FALSE(translation_cache_read(path_, key_of(1), 2).value());
}

// A thread keeps its connection between calls; a cache deleted since is opened afresh, not read
// from the file that is gone.
TEST_F(TranslationCacheTest, ACacheDeletedBetweenCallsIsCreatedAgain) {
  ASSERT_TRUE(translation_cache_write(path_, key_of(1), "旧译文", 1));
  ASSERT_TRUE(translation_cache_read(path_, key_of(1), 2).value());
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_ + suffix);

  EXPECT_FALSE(translation_cache_read(path_, key_of(1), 3).value());
  ASSERT_TRUE(std::filesystem::exists(path_));
  EXPECT_EQ(totals(), std::make_pair(int64_t{0}, int64_t{0}));
  ASSERT_TRUE(translation_cache_write(path_, key_of(2), "新译文", 4));
  EXPECT_EQ(query("SELECT COUNT(*) FROM translations"), 1);
}

TEST_F(TranslationCacheTest, CountersStayTheSumsUnderConcurrentCalls) {
  ASSERT_TRUE(translation_cache_clear(path_));
  constexpr int kThreads = 8;
  constexpr int kWrites = 25;
  std::vector<std::thread> threads;
  std::atomic<int> failures = 0;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) {
        // Half the keys are shared between threads, so rewrites and reads interleave.
        const int n = i % 2 == 0 ? i : t * 1000 + i;
        if (!translation_cache_write(path_, key_of(n), std::string(1 + t + i, 'y'), t * 100 + i))
          ++failures;
        if (!translation_cache_read(path_, key_of(n), t * 100 + i)) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(totals().first, query("SELECT SUM(bytes) FROM translations"));
  EXPECT_EQ(totals().second, query("SELECT COUNT(*) FROM translations"));
  EXPECT_EQ(totals().second, kThreads * (kWrites / 2) + (kWrites + 1) / 2);
}

}  // namespace
}  // namespace korvale::translation
