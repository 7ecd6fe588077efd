// The periodical article cache: one SQLite file (articles.sqlite) named by the caller, holding the
// articles the application fetched, linked to the sources that delivered them. Only readable
// articles are listed and counted: an article the metadata marks readable, or, when it says
// nothing, one whose body file beside the database holds a full Darurid text. Every open settles
// up to 40 articles still waiting for that judgement.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace korvale::periodicals {

struct PeriodicalCacheRecord {
  std::string url;
  std::string publisher;
  int64_t publishedMs = 0;
  std::string metadataJson;
  bool operator==(const PeriodicalCacheRecord&) const = default;
};

struct PeriodicalCacheGroup {
  std::string publisher;
  uint32_t articleCount = 0;      // readable articles of the publisher
  int64_t latestPublishedMs = 0;  // the latest publication time among them
  bool operator==(const PeriodicalCacheGroup&) const = default;
};

// Every failure, refused input included; the call interface answers "ARTICLE_CACHE".
struct ArticleCacheError {
  bool operator==(const ArticleCacheError&) const = default;
};

template <class T>
using ArticleCacheResult = std::expected<T, ArticleCacheError>;

inline constexpr size_t kMaxEntriesPerBatch = 40;
inline constexpr size_t kMaxListedSources = 64;
inline constexpr uint32_t kMaxPageSize = 40;
inline constexpr size_t kMaxJudgedBodyBytes = 3'145'728;

// Stores a batch of one source's articles in one transaction: all of them or none.
ArticleCacheResult<void> cache_periodical_articles(
    const std::string& path, const std::string& source_id,
    const std::vector<PeriodicalCacheRecord>& entries);
// One group per publisher of the readable articles linked to any of the sources, by publisher.
ArticleCacheResult<std::vector<PeriodicalCacheGroup>> list_cached_periodical_groups(
    const std::string& path, const std::vector<std::string>& source_ids);
// One page of a publisher's readable articles, newest first (then url descending), strictly after
// the cursor when both of its parts are given; the limit is clamped to 1..40.
ArticleCacheResult<std::vector<PeriodicalCacheRecord>> list_cached_periodical_articles(
    const std::string& path, const std::vector<std::string>& source_ids,
    const std::string& publisher, std::optional<int64_t> before_published_ms,
    const std::optional<std::string>& before_url, uint32_t limit);

// Whether the body file of `url` in `folder` holds a full Darurid article; never fails.
bool judge_article_readability(const std::string& url, const std::string& folder);

}  // namespace korvale::periodicals
