#include "periodicals/article_cache.hpp"

#include <charconv>
#include <filesystem>

#include "codec/json_reader.hpp"
#include "database/named_store.hpp"
#include "digest/digest.hpp"
#include "fs/file.hpp"
#include "text/unicode.hpp"

namespace korvale::periodicals {
namespace {

std::unexpected<ArticleCacheError> cache_failure() {
  return std::unexpected(ArticleCacheError{});
}

constexpr std::string_view kBaseSchema = R"sql(
PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;
CREATE TABLE IF NOT EXISTS periodical_articles(url TEXT PRIMARY KEY, publisher TEXT NOT NULL,
  published_ms INTEGER NOT NULL, metadata_json TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS periodical_article_page
  ON periodical_articles(publisher,published_ms DESC,url DESC);
CREATE TABLE IF NOT EXISTS periodical_sources(source_id TEXT NOT NULL,url TEXT NOT NULL,
  PRIMARY KEY(source_id,url));
)sql";

constexpr std::string_view kReadableIndexes = R"sql(
CREATE INDEX IF NOT EXISTS periodical_readable_page
  ON periodical_articles(publisher,readable,published_ms DESC,url DESC);
CREATE INDEX IF NOT EXISTS periodical_readability_pending ON periodical_articles(readable,url);
)sql";

// Schema 1 to 2: private feed summaries become not readable.
constexpr std::string_view kMigrationTo2 = R"sql(
UPDATE periodical_articles SET readable=0 WHERE json_valid(metadata_json)
  AND json_extract(metadata_json,'$.feedSummary')=1
  AND COALESCE(json_extract(metadata_json,'$.publicFeedSummary'),0)<>1;
PRAGMA user_version=2;
)sql";

// The three members of the metadata the cache reads, each only when it is a JSON boolean.
struct ArticleFlags {
  std::optional<bool> readable;
  bool feed_summary = false;
  bool public_feed_summary = false;

  bool private_feed_summary() const { return feed_summary && !public_feed_summary; }
};

std::optional<ArticleFlags> read_flags(std::string_view metadata_json) {
  auto value = codec::parse_json(metadata_json);
  if (!value) return std::nullopt;
  ArticleFlags flags;
  if (!value->is_object()) return flags;
  const auto boolean = [&](const char* key) -> std::optional<bool> {
    auto it = value->find(key);
    if (it == value->end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
  };
  flags.readable = boolean("readable");
  flags.feed_summary = boolean("feedSummary").value_or(false);
  flags.public_feed_summary = boolean("publicFeedSummary").value_or(false);
  return flags;
}

// The body is read only when it is a regular file (no link is followed), and never past the
// limit: one byte more than the limit tells an oversized body.
std::optional<std::string> read_body_file(const std::string& path) {
  auto file = fs::open_regular(path);
  if (!file) return std::nullopt;
  const auto identity = file->identity();
  if (!identity || identity->size > kMaxJudgedBodyBytes) return std::nullopt;
  // One byte past the size read: a body that grew since is seen as longer than it claimed.
  std::string bytes(static_cast<size_t>(identity->size) + 1, '\0');
  size_t filled = 0;
  while (filled < bytes.size()) {
    const auto got =
        file->read({reinterpret_cast<uint8_t*>(bytes.data()) + filled, bytes.size() - filled});
    if (!got) return std::nullopt;
    if (*got == 0) break;
    filled += *got;
  }
  if (filled > identity->size) return std::nullopt;
  bytes.resize(filled);
  return bytes;
}

bool is_ascii_letter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool readable_text(std::string_view text) {
  size_t letters = 0, ideographs = 0, code_points = 0, words = 0, word_letters = 0;
  size_t offset = 0;
  while (offset < text.size()) {
    const auto c = text::next_code_point(text, offset);
    if (!c) return false;
    ++code_points;
    if (is_ascii_letter(*c)) {
      ++letters;
      ++word_letters;
    } else if (*c >= 0x3400 && *c <= 0x9FFF) {
      ++ideographs;
    }
    if (text::is_white_space(*c)) {
      if (word_letters >= 2) ++words;
      word_letters = 0;
    }
  }
  if (word_letters >= 2) ++words;
  return letters > 5 * ideographs && code_points >= 160 && words >= 24;
}

bool valid_digest_segment(std::string_view segment) {
  return digest::is_lower_hex64(segment);
}

bool valid_number_segment(std::string_view segment) {
  if (segment.empty() || segment.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(segment.data(), segment.data() + segment.size(), value);
  return error == std::errc() && end == segment.data() + segment.size();
}

bool valid_web_source_segment(std::string_view segment, std::string_view source_id) {
  return segment == source_id && segment.size() >= 4 && segment.starts_with("web-") &&
         segment.find_first_not_of(
             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
             "0123456789-") == std::string_view::npos;
}

// "https://..." or this source's own cached-file address:
// "korvale-reading://periodical-file/<source id>/<64 hex>/<decimal>".
bool valid_article_url(std::string_view url, std::string_view source_id) {
  if (url.starts_with("https://")) return true;
  constexpr std::string_view kFilePrefix = "korvale-reading://periodical-file/";
  if (url.size() < 34 || !url.starts_with(kFilePrefix)) return false;
  std::string_view rest = url.substr(kFilePrefix.size());
  const size_t first = rest.find('/');
  if (first == std::string_view::npos) return false;
  const size_t second = rest.find('/', first + 1);
  if (second == std::string_view::npos) return false;
  return valid_web_source_segment(rest.substr(0, first), source_id) &&
         valid_digest_segment(rest.substr(first + 1, second - first - 1)) &&
         valid_number_segment(rest.substr(second + 1));
}

bool valid_entry(const PeriodicalCacheRecord& entry, std::string_view source_id) {
  return entry.url.size() >= 8 && entry.url.size() <= 4'096 &&
         entry.metadataJson.size() <= 12'000 && entry.publisher.size() <= 200 &&
         valid_article_url(entry.url, source_id);
}

bool has_readable_column(db::Connection& db) {
  auto info = db.prepare_uncached("PRAGMA table_info(periodical_articles)");
  for (;;) {
    auto row = info.step();
    if (!row || !*row) return false;
    if (info.column_text(1) == "readable") return true;
  }
}

std::optional<int64_t> read_user_version(db::Connection& db) {
  auto version = db.prepare_uncached("PRAGMA user_version");
  auto row = version.step();
  if (!row || !*row) return std::nullopt;
  return version.column_int64(0);
}

struct PendingRow {
  std::string url;
  std::string metadata_json;
};

ArticleCacheResult<void> backfill_readability(db::Connection& db, const std::string& folder) {
  std::vector<PendingRow> pending;
  {
    auto select =
        db.prepared("SELECT url,metadata_json FROM periodical_articles WHERE readable=-1 LIMIT 40");
    for (;;) {
      auto row = select.step();
      if (!row) return cache_failure();
      if (!*row) break;
      pending.push_back({std::string(select.column_text(0)), std::string(select.column_text(1))});
    }
  }
  if (pending.empty()) return {};
  std::vector<bool> decisions;
  decisions.reserve(pending.size());
  for (const auto& row : pending) {
    const auto flags = read_flags(row.metadata_json);
    if (flags && flags->private_feed_summary()) {
      decisions.push_back(false);
    } else if (flags && flags->readable) {
      decisions.push_back(*flags->readable);
    } else {
      decisions.push_back(judge_article_readability(row.url, folder));
    }
  }
  auto transaction = db::Transaction::begin(db, db::Transaction::Mode::Immediate);
  if (!transaction) return cache_failure();
  for (size_t i = 0; i < pending.size(); ++i) {
    auto update =
        db.prepared("UPDATE periodical_articles SET readable=?1 WHERE url=?2 AND readable=-1");
    update.bind(1, decisions[i] ? 1 : 0).bind(2, pending[i].url);
    if (!update.execute()) return cache_failure();
  }
  if (!transaction->commit()) return cache_failure();
  return {};
}

ArticleCacheResult<db::Connection> open_article_cache(const std::string& path) {
  auto db = db::open_named_store(path);
  if (!db || !db->exec(kBaseSchema)) return cache_failure();
  if (!has_readable_column(*db)) {
    if (!db->exec("ALTER TABLE periodical_articles ADD COLUMN readable INTEGER NOT NULL "
                  "DEFAULT -1;")) {
      return cache_failure();
    }
  }
  if (!db->exec(kReadableIndexes)) return cache_failure();
  const auto version = read_user_version(*db);
  if (!version) return cache_failure();
  if (*version <= 1 && !db->exec(kMigrationTo2)) return cache_failure();
  const auto folder = std::filesystem::path(path).parent_path().string();
  if (auto settled = backfill_readability(*db, folder); !settled) return cache_failure();
  return std::move(*db);
}

ArticleCacheResult<std::string> source_placeholders(const std::vector<std::string>& source_ids) {
  if (source_ids.size() > kMaxListedSources) return cache_failure();
  std::string placeholders;
  for (const auto& id : source_ids) {
    if (id.size() > 100) return cache_failure();
    if (!placeholders.empty()) placeholders += ',';
    placeholders += '?';
  }
  return placeholders;
}

}  // namespace

bool judge_article_readability(const std::string& url, const std::string& folder) {
  const auto path =
      (std::filesystem::path(folder) / ("article-" + digest::sha256_hex(url) + ".json")).string();
  const auto body = read_body_file(path);
  if (!body || !text::is_valid_utf8(*body)) return false;
  const auto value = codec::parse_json(*body);
  if (!value || !value->is_object()) return false;
  const auto full = value->find("full");
  if (full == value->end() || !full->is_boolean() || !full->get<bool>()) return false;
  const auto sentences = value->find("sentences");
  if (sentences == value->end() || !sentences->is_array()) return false;
  std::string joined;
  bool first = true;
  for (const auto& sentence : *sentences) {
    if (!sentence.is_string()) continue;
    if (!first) joined += ' ';
    joined += sentence.get_ref<const std::string&>();
    first = false;
  }
  return readable_text(joined);
}

ArticleCacheResult<void> cache_periodical_articles(
    const std::string& path, const std::string& source_id,
    const std::vector<PeriodicalCacheRecord>& entries) {
  if (entries.size() > kMaxEntriesPerBatch || source_id.empty() || source_id.size() > 100) {
    return cache_failure();
  }
  auto db = open_article_cache(path);
  if (!db) return cache_failure();
  auto transaction = db::Transaction::begin(*db, db::Transaction::Mode::Immediate);
  if (!transaction) return cache_failure();
  for (const auto& entry : entries) {
    if (!valid_entry(entry, source_id)) return cache_failure();
    const auto flags = read_flags(entry.metadataJson);
    if (!flags) return cache_failure();
    const bool public_summary = flags->feed_summary && flags->public_feed_summary;
    const int readable = flags->private_feed_summary() ? 0
                         : flags->readable             ? (*flags->readable ? 1 : 0)
                                                       : -1;
    auto upsert = db->prepared(
        "INSERT INTO periodical_articles(url,publisher,published_ms,metadata_json,readable) "
        "VALUES(?1,?2,?3,?4,?5) ON CONFLICT(url) DO UPDATE SET "
        "publisher=excluded.publisher,"
        "published_ms=MAX(periodical_articles.published_ms,excluded.published_ms),"
        "metadata_json=excluded.metadata_json,readable=excluded.readable "
        "WHERE (metadata_json<>excluded.metadata_json OR readable<>excluded.readable) "
        "AND NOT (?6 AND periodical_articles.readable=1 "
        "AND COALESCE(json_extract(periodical_articles.metadata_json,'$.feedSummary'),0)<>1)");
    upsert.bind(1, entry.url)
        .bind(2, entry.publisher)
        .bind(3, entry.publishedMs)
        .bind(4, entry.metadataJson)
        .bind(5, readable)
        .bind(6, public_summary);
    if (!upsert.execute()) return cache_failure();
    auto link = db->prepared("INSERT OR IGNORE INTO periodical_sources VALUES(?1,?2)");
    link.bind(1, source_id).bind(2, entry.url);
    if (!link.execute()) return cache_failure();
  }
  if (!transaction->commit()) return cache_failure();
  return {};
}

ArticleCacheResult<std::vector<PeriodicalCacheGroup>> list_cached_periodical_groups(
    const std::string& path, const std::vector<std::string>& source_ids) {
  auto placeholders = source_placeholders(source_ids);
  if (!placeholders) return cache_failure();
  if (source_ids.empty()) return std::vector<PeriodicalCacheGroup>{};
  auto db = open_article_cache(path);
  if (!db) return cache_failure();
  auto select = db->prepared(
      "SELECT a.publisher,COUNT(*),MAX(a.published_ms) FROM periodical_articles a "
      "WHERE a.readable=1 AND EXISTS(SELECT 1 FROM periodical_sources s WHERE s.url=a.url AND "
      "s.source_id IN (" +
      *placeholders + ")) GROUP BY a.publisher ORDER BY a.publisher");
  for (size_t i = 0; i < source_ids.size(); ++i)
    select.bind(static_cast<int>(i) + 1, source_ids[i]);
  std::vector<PeriodicalCacheGroup> groups;
  for (;;) {
    auto row = select.step();
    if (!row) return cache_failure();
    if (!*row) break;
    groups.push_back({std::string(select.column_text(0)),
                      static_cast<uint32_t>(select.column_int64(1)), select.column_int64(2)});
  }
  return groups;
}

ArticleCacheResult<std::vector<PeriodicalCacheRecord>> list_cached_periodical_articles(
    const std::string& path, const std::vector<std::string>& source_ids,
    const std::string& publisher, std::optional<int64_t> before_published_ms,
    const std::optional<std::string>& before_url, uint32_t limit) {
  auto placeholders = source_placeholders(source_ids);
  if (!placeholders) return cache_failure();
  if (source_ids.empty()) return std::vector<PeriodicalCacheRecord>{};
  const bool after_cursor = before_published_ms && before_url;
  auto db = open_article_cache(path);
  if (!db) return cache_failure();
  auto select = db->prepared(
      "SELECT a.url,a.publisher,a.published_ms,a.metadata_json FROM periodical_articles a "
      "WHERE a.publisher=? AND a.readable=1 AND EXISTS(SELECT 1 FROM periodical_sources s "
      "WHERE s.url=a.url AND s.source_id IN (" +
      *placeholders + "))" + (after_cursor ? " AND (a.published_ms,a.url)<(?,?)" : "") +
      " ORDER BY a.published_ms DESC,a.url DESC LIMIT ?");
  int index = 1;
  select.bind(index++, publisher);
  for (const auto& id : source_ids) select.bind(index++, id);
  if (after_cursor) {
    select.bind(index++, *before_published_ms);
    select.bind(index++, *before_url);
  }
  select.bind(index, std::clamp<uint32_t>(limit, 1, kMaxPageSize));
  std::vector<PeriodicalCacheRecord> page;
  for (;;) {
    auto row = select.step();
    if (!row) return cache_failure();
    if (!*row) break;
    page.push_back({std::string(select.column_text(0)), std::string(select.column_text(1)),
                    select.column_int64(2), std::string(select.column_text(3))});
  }
  return page;
}

}  // namespace korvale::periodicals
