#include "translation/translation_cache.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

#include "database/named_store.hpp"
#include "fs/file.hpp"
#include "text/unicode.hpp"

namespace korvale::translation {
namespace {

constexpr const char* kPathInvalid = "翻译缓存路径无效";
constexpr const char* kUnavailable = "翻译缓存暂不可用";
constexpr const char* kReadFailed = "翻译缓存读取失败";
constexpr const char* kWriteFailed = "翻译缓存写入失败";
constexpr const char* kClearFailed = "翻译缓存清理失败";
constexpr const char* kContentInvalid = "翻译缓存内容无效";

constexpr std::string_view kJournal = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;";

// Every object the cache needs, each created only when missing; the counters row is never reset.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS translations(
  cache_key TEXT PRIMARY KEY, text TEXT NOT NULL, bytes INTEGER NOT NULL,
  accessed INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS translation_lru ON translations(accessed, cache_key);
CREATE TABLE IF NOT EXISTS translation_stats(
  id INTEGER PRIMARY KEY CHECK(id=1), bytes INTEGER NOT NULL, count INTEGER NOT NULL);
INSERT OR IGNORE INTO translation_stats VALUES(1, 0, 0);
CREATE TRIGGER IF NOT EXISTS translation_insert AFTER INSERT ON translations BEGIN
  UPDATE translation_stats SET bytes=bytes+new.bytes, count=count+1 WHERE id=1; END;
CREATE TRIGGER IF NOT EXISTS translation_delete AFTER DELETE ON translations BEGIN
  UPDATE translation_stats SET bytes=bytes-old.bytes, count=count-1 WHERE id=1; END;
CREATE TRIGGER IF NOT EXISTS translation_update AFTER UPDATE OF bytes ON translations BEGIN
  UPDATE translation_stats SET bytes=bytes+new.bytes-old.bytes WHERE id=1; END;
)sql";

// The script above writes (its INSERT OR IGNORE takes the write lock even when it inserts
// nothing), so a cache that already holds all of it skips it: readers then never queue behind a
// writer just to open the file.
bool schema_complete(db::Connection& db) {
  auto stmt = db.prepared(
      "SELECT (SELECT COUNT(*) FROM sqlite_schema WHERE name IN ('translations','translation_lru',"
      "'translation_stats','translation_insert','translation_delete','translation_update'))=6 "
      "AND EXISTS(SELECT 1 FROM translation_stats WHERE id=1)");
  auto row = stmt.step();
  return row && *row && stmt.column_int64(0) == 1;
}

TranslationResult<db::Connection> open_translation_cache(const std::string& path) {
  auto db = db::open_named_store(path);
  if (!db) {
    return translation_failure(db.error() == db::NamedStoreFailure::PathNotAbsolute ? kPathInvalid
                                                                                    : kUnavailable);
  }
  if (!db->exec(kJournal)) return translation_failure(kUnavailable);
  if (!schema_complete(*db) && !db->exec(kSchema)) return translation_failure(kUnavailable);
  return std::move(*db);
}

// The caches a thread keeps open between its calls, most recently used last. Opening and checking
// the schema costs many times the work of a read, so a thread's connection outlives its call; it is
// used again only while the path still names the file it was opened on (device and inode): a cache
// deleted or replaced since is opened afresh, as the first call on it would.
struct HeldCache {
  std::string path;
  fs::FileIdentity file;
  db::Connection db;
};
constexpr size_t kHeldCachesPerThread = 4;
thread_local std::vector<HeldCache> t_held_caches;

// This thread's open connection to the cache at `path`, opened (and its schema prepared) when it
// holds none that still fits; the connection stays valid until the thread's next call.
TranslationResult<db::Connection*> held_cache(const std::string& path) {
  auto& held = t_held_caches;
  const auto at_path = fs::status_of(path);
  auto found = std::find_if(held.begin(), held.end(),
                            [&](const HeldCache& cache) { return cache.path == path; });
  if (found != held.end()) {
    if (at_path && at_path->kind == fs::FileKind::Regular &&
        at_path->identity.same_file(found->file)) {
      std::rotate(found, found + 1, held.end());
      return &held.back().db;
    }
    held.erase(found);
  }
  auto db = open_translation_cache(path);
  if (!db) return std::unexpected(db.error());
  const auto opened = fs::status_of(path);
  if (!opened) return translation_failure(kUnavailable);
  if (held.size() == kHeldCachesPerThread) held.erase(held.begin());
  held.push_back({path, opened->identity, std::move(*db)});
  return &held.back().db;
}

// Runs `work` on this thread's connection to the cache; a failed call closes the connection, so
// the next one starts from a fresh open.
template <class Work>
auto with_cache(const std::string& path, Work&& work)
    -> decltype(work(std::declval<db::Connection&>())) {
  auto db = held_cache(path);
  if (!db) return std::unexpected(db.error());
  auto result = work(**db);
  if (!result) {
    std::erase_if(t_held_caches, [&](const HeldCache& cache) { return cache.path == path; });
  }
  return result;
}

bool valid_entry(const std::string& key, const std::string& text) {
  return key.size() == kCacheKeyBytes && text.size() <= kMaxCachedTextBytes &&
         !text::trim(text).empty();
}

struct Totals {
  int64_t bytes = 0;
  int64_t count = 0;
};

TranslationResult<Totals> read_totals(db::Connection& db) {
  auto stmt = db.prepared("SELECT bytes,count FROM translation_stats WHERE id=1");
  auto row = stmt.step();
  if (!row || !*row) return translation_failure(kReadFailed);
  return Totals{stmt.column_int64(0), stmt.column_int64(1)};
}

}  // namespace

int64_t wall_clock_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<int64_t>(ms);
}

TranslationResult<std::optional<std::string>> translation_cache_read(const std::string& path,
                                                                     const std::string& key,
                                                                     int64_t now_ms) {
  if (!db::is_absolute_store_path(path)) return translation_failure(kPathInvalid);
  return with_cache(path, [&](db::Connection& db) -> TranslationResult<std::optional<std::string>> {
    std::optional<std::string> text;
    {
      auto select = db.prepared("SELECT text FROM translations WHERE cache_key=?1");
      select.bind(1, key);
      auto row = select.step();
      if (!row) return translation_failure(kReadFailed);
      if (!*row) return std::nullopt;
      text.emplace(select.column_text(0));
    }
    auto touch = db.prepared("UPDATE translations SET accessed=?1 WHERE cache_key=?2");
    touch.bind(1, now_ms).bind(2, key);
    if (!touch.execute()) return translation_failure(kReadFailed);
    return text;
  });
}

TranslationResult<void> translation_cache_write(const std::string& path, const std::string& key,
                                                const std::string& text, int64_t now_ms) {
  if (!valid_entry(key, text)) return translation_failure(kContentInvalid);
  if (!db::is_absolute_store_path(path)) return translation_failure(kPathInvalid);
  return with_cache(path, [&](db::Connection& db) -> TranslationResult<void> {
    // Immediate: the write reads the counters after its upsert, and a deferred transaction that
    // must upgrade its lock fails at once under WAL instead of waiting for the other writer.
    auto transaction = db::Transaction::begin(db, db::Transaction::Mode::Immediate);
    if (!transaction) return translation_failure(kWriteFailed);
    {
      auto upsert = db.prepared(
          "INSERT INTO translations VALUES(?1,?2,?3,?4) ON CONFLICT(cache_key) DO UPDATE SET "
          "text=excluded.text,bytes=excluded.bytes,accessed=excluded.accessed");
      upsert.bind(1, key).bind(2, text).bind(3, static_cast<int64_t>(text.size())).bind(4, now_ms);
      if (!upsert.execute()) return translation_failure(kWriteFailed);
    }
    for (;;) {
      auto totals = read_totals(db);
      if (!totals) return std::unexpected(totals.error());
      if (totals->count <= kMaxCacheEntries && totals->bytes <= kMaxCacheBytes) break;
      auto evict = db.prepared(
          "DELETE FROM translations WHERE cache_key IN "
          "(SELECT cache_key FROM translations ORDER BY accessed,cache_key LIMIT 128)");
      auto removed = evict.execute();
      if (!removed || *removed == 0) return translation_failure(kClearFailed);
    }
    if (!transaction->commit()) return translation_failure(kWriteFailed);
    return {};
  });
}

TranslationResult<void> translation_cache_clear(const std::string& path) {
  if (!db::is_absolute_store_path(path)) return translation_failure(kPathInvalid);
  return with_cache(path, [](db::Connection& db) -> TranslationResult<void> {
    if (!db.prepared("DELETE FROM translations").execute()) {
      return translation_failure(kClearFailed);
    }
    return {};
  });
}

}  // namespace korvale::translation
