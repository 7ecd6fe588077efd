// What one dictionary service keeps open for serving resources: the MDX sources it verified, the
// MDD readers it parsed, and the key counts its diagnostics took. Each queue is ordered from least
// to most recently used and bounded; every entry is checked against the file's identity on use, so
// a replaced or moved file is never served from a stale entry. A service's cache belongs to its
// thread alone.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>

#include "dictionary/store/source_files.hpp"
#include "mdict_reader.hpp"

namespace korvale::dictionary::resource {

inline constexpr size_t kMaximumVerifiedSources = 32;
inline constexpr size_t kMaximumCachedReaders = 32;
inline constexpr uint64_t kMaximumReaderHeapBytes = 134217728;
inline constexpr uint64_t kMaximumReaderKeys = 2000000;
inline constexpr uint64_t kReaderHeapBeforeOpen = 16777216;
inline constexpr size_t kMaximumVolumeCounts = 1024;

struct VerifiedSource {
  std::string dictionary_id;
  std::filesystem::path path;
  std::string sha256;
  service::SourceFileIdentity identity;
  korvale::mdict::FileHandle handle;
};

struct CachedReader {
  std::filesystem::path path;
  service::SourceFileIdentity identity;
  korvale::mdict::MdictReader reader;
  uint64_t key_count = 0;
  uint64_t heap_size = 0;
};

struct CachedVolumeCount {
  std::filesystem::path path;
  service::SourceFileIdentity identity;
  uint64_t key_count = 0;
};

struct ResourceCache {
  std::deque<VerifiedSource> sources;
  std::deque<CachedReader> readers;
  std::deque<CachedVolumeCount> volume_counts;
  uint64_t total_keys = 0;        // over `readers`, saturating
  uint64_t total_heap_bytes = 0;  // over `readers`, saturating

  // Closes every handle and reader and resets both totals.
  void clear();
};

}  // namespace korvale::dictionary::resource
