#include "dictionary/content/resource_lookup.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "dictionary/content/companion_files.hpp"
#include "digest/digest.hpp"
#include "mdict_text.hpp"

namespace korvale::dictionary::resource {

namespace fs = std::filesystem;

namespace {

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

uint64_t saturating_sub(uint64_t a, uint64_t b) {
  return a > b ? a - b : 0;
}

void drop_front_reader(ResourceCache& cache) {
  auto& front = cache.readers.front();
  cache.total_keys = saturating_sub(cache.total_keys, front.key_count);
  cache.total_heap_bytes = saturating_sub(cache.total_heap_bytes, front.heap_size);
  cache.readers.pop_front();
}

bool is_lower_hex_digest(std::string_view text) {
  return digest::is_lower_hex64(text);
}

// Proves the MDX is the imported file; returns the identity it was verified under.
Result<service::SourceFileIdentity> verify_source(ResourceCache& cache,
                                                  std::string_view dictionary_id,
                                                  const fs::path& source_path,
                                                  std::string_view stored_sha256) {
  auto current = stat_file_identity(source_path);
  if (!current) return fail(current.error());
  const auto found = std::find_if(cache.sources.begin(), cache.sources.end(), [&](const auto& s) {
    return s.dictionary_id == dictionary_id && s.path == source_path && s.sha256 == stored_sha256;
  });
  if (found != cache.sources.end()) {
    auto entry = std::move(*found);
    cache.sources.erase(found);
    if (entry.identity == *current) {
      const auto identity = entry.identity;
      cache.sources.push_back(std::move(entry));
      return identity;
    }
  }
  auto opened = open_companion_file(source_path);
  if (!opened) return fail(opened.error());
  digest::Sha256 hasher;
  std::array<uint8_t, 8192> buffer{};
  off_t offset = 0;
  while (true) {
    const ssize_t read = ::pread(opened->handle.native(), buffer.data(), buffer.size(), offset);
    if (read < 0) return fail(source_changed_error(source_path));
    if (read == 0) break;
    hasher.update(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(read)));
    offset += read;
  }
  const auto digest = digest::to_hex(hasher.finish());
  auto again = service::source_identity(opened->handle);
  if (!again) return fail(source_missing_error(source_path));
  if (*again != opened->identity) return fail(source_changed_error(source_path));
  if (digest != stored_sha256) {
    return fail(identity_mismatch_error(dictionary_id, source_path, stored_sha256, digest));
  }
  if (cache.sources.size() >= kMaximumVerifiedSources) cache.sources.pop_front();
  const auto identity = opened->identity;
  cache.sources.push_back({std::string(dictionary_id), source_path, std::string(stored_sha256),
                           identity, std::move(opened->handle)});
  return identity;
}

// One volume's answer for `key`, through the reader cache.
Result<std::optional<korvale::mdict::Resource>> read_from_volume(ResourceCache& cache,
                                                                 const fs::path& volume,
                                                                 std::string_view key) {
  auto identity = stat_file_identity(volume);
  if (!identity) return fail(identity.error());
  std::optional<CachedReader> entry;
  const auto found = std::find_if(cache.readers.begin(), cache.readers.end(),
                                  [&](const CachedReader& r) { return r.path == volume; });
  if (found != cache.readers.end()) {
    cache.total_keys = saturating_sub(cache.total_keys, found->key_count);
    cache.total_heap_bytes = saturating_sub(cache.total_heap_bytes, found->heap_size);
    if (found->identity == *identity) entry = std::move(*found);
    cache.readers.erase(found);
  }
  if (!entry) {
    while (cache.total_heap_bytes > kReaderHeapBeforeOpen && !cache.readers.empty()) {
      drop_front_reader(cache);
    }
    auto opened = open_companion_file(volume);
    if (!opened) return fail(opened.error());
    auto reader = korvale::mdict::MddFile::open_handle(volume, std::move(opened->handle));
    if (!reader) return fail(reader_error(volume, reader.error()));
    const uint64_t keys = reader->resource_key_count();
    const uint64_t heap = reader->heap_size();
    entry = CachedReader{volume, opened->identity, std::move(*reader), keys, heap};
  }
  auto resource = korvale::mdict::MddFile::read_resource(entry->reader, key);
  auto after = stat_file_identity(volume);
  const auto opened_identity = entry->identity;
  // Keep the reader when it may be cached, whatever this read gave.
  if (entry->key_count <= kMaximumReaderKeys && entry->heap_size <= kMaximumReaderHeapBytes) {
    while (!cache.readers.empty() &&
           (cache.readers.size() > kMaximumCachedReaders - 1 ||
            saturating_add(cache.total_heap_bytes, entry->heap_size) > kMaximumReaderHeapBytes ||
            saturating_add(cache.total_keys, entry->key_count) > kMaximumReaderKeys)) {
      drop_front_reader(cache);
    }
    cache.total_keys = saturating_add(cache.total_keys, entry->key_count);
    cache.total_heap_bytes = saturating_add(cache.total_heap_bytes, entry->heap_size);
    cache.readers.push_back(std::move(*entry));
  }
  if (!resource) return fail(reader_error(volume, resource.error()));
  if (!after) return fail(after.error());
  if (*after != opened_identity) return fail(source_changed_error(volume));
  return std::move(*resource);
}

}  // namespace

void ResourceCache::clear() {
  sources.clear();
  readers.clear();
  volume_counts.clear();
  total_keys = 0;
  total_heap_bytes = 0;
}

CoreError identity_mismatch_error(std::string_view dictionary_id, const fs::path& source_path,
                                  std::string_view expected, std::string_view actual) {
  return CoreError::make(ErrorKind::DictionaryParseFailed,
                         "词典源文件与已导入索引不匹配，请重新导入")
      .with_details({{"actualSha256", std::string(actual)},
                     {"dictionaryId", std::string(dictionary_id)},
                     {"expectedSha256", std::string(expected)},
                     {"path", korvale::mdict::utf8_lossy(source_path.string())},
                     {"reason", "DICTIONARY_IDENTITY_MISMATCH"}});
}

Result<std::optional<FoundResource>> lookup_resource(ResourceCache& cache,
                                                     std::string_view dictionary_id,
                                                     const fs::path& source_path,
                                                     std::string_view stored_sha256,
                                                     std::string_view key) {
  if (auto checked = korvale::mdict::check_resource_key(key); !checked) {
    return fail(reader_error(source_path, checked.error()));
  }
  if (!is_lower_hex_digest(stored_sha256) ||
      dictionary_id != "dict_" + std::string(stored_sha256)) {
    return fail(identity_mismatch_error(dictionary_id, source_path, stored_sha256,
                                        "INVALID_DICTIONARY_IDENTITY"));
  }
  auto verified = verify_source(cache, dictionary_id, source_path, stored_sha256);
  if (!verified) return fail(verified.error());
  auto volumes = discover_mdd_volumes(source_path);
  if (!volumes) return fail(volumes.error());
  for (const auto& volume : *volumes) {
    auto resource = read_from_volume(cache, volume, key);
    if (!resource) return fail(resource.error());
    if (!*resource) continue;
    if (auto same = verify_file_unchanged(source_path, *verified); !same) return fail(same.error());
    return std::optional<FoundResource>(
        FoundResource{std::move((*resource)->key), std::move((*resource)->bytes)});
  }
  auto loose = read_loose_resource(source_path, key);
  if (!loose) return fail(loose.error());
  if (auto same = verify_file_unchanged(source_path, *verified); !same) return fail(same.error());
  if (!*loose) return std::optional<FoundResource>();
  return std::optional<FoundResource>(
      FoundResource{std::move((*loose)->key), std::move((*loose)->bytes)});
}

}  // namespace korvale::dictionary::resource
