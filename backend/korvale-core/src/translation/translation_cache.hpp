// The cache of finished translations: one SQLite file named by the caller, keyed by a 64-byte key,
// bounded to 20,000 entries and 128 MiB of text; the least recently used entries leave first, in
// batches of 128. A counters row kept by triggers makes the bound check one single-row read. Each
// thread keeps its connections to the last few caches it used open between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "translation/translation_error.hpp"

namespace korvale::translation {

inline constexpr size_t kCacheKeyBytes = 64;
inline constexpr size_t kMaxCachedTextBytes = 1'048'576;
inline constexpr int64_t kMaxCacheEntries = 20'000;
inline constexpr int64_t kMaxCacheBytes = 134'217'728;
inline constexpr int kEvictionBatch = 128;

// Milliseconds since the Unix epoch; 0 before 1970.
int64_t wall_clock_ms();

// The cached text, or none; a hit becomes the newest entry (accessed = now_ms).
TranslationResult<std::optional<std::string>> translation_cache_read(const std::string& path,
                                                                     const std::string& key,
                                                                     int64_t now_ms);
TranslationResult<void> translation_cache_write(const std::string& path, const std::string& key,
                                                const std::string& text, int64_t now_ms);
TranslationResult<void> translation_cache_clear(const std::string& path);

inline TranslationResult<std::optional<std::string>> translation_cache_read(
    const std::string& path, const std::string& key) {
  return translation_cache_read(path, key, wall_clock_ms());
}
inline TranslationResult<void> translation_cache_write(const std::string& path,
                                                       const std::string& key,
                                                       const std::string& text) {
  return translation_cache_write(path, key, text, wall_clock_ms());
}

}  // namespace korvale::translation
