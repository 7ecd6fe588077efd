// The store of generated reading passages: one SQLite file per learning scope, named by the caller.
// A reading is saved once (a saved id is never overwritten), then only its progress and archive
// flag change; lists page newest first, 30 at a time, by (created_ms, id).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace korvale::generated_reading {

struct GeneratedReadingSummary {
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
  bool operator==(const GeneratedReadingSummary&) const = default;
};

struct GeneratedReadingRecord {
  GeneratedReadingSummary summary;
  std::string contentJson;
  bool operator==(const GeneratedReadingRecord&) const = default;
};

// Every failure, refused input included; the call interface answers "GENERATED_READING_STORAGE".
struct StorageError {
  bool operator==(const StorageError&) const = default;
};

template <class T>
using StorageResult = std::expected<T, StorageError>;

inline constexpr size_t kReadingPageSize = 30;

StorageResult<void> save_generated_reading(const std::string& path,
                                           const GeneratedReadingRecord& record);
StorageResult<std::optional<GeneratedReadingRecord>> load_generated_reading(
    const std::string& path, const std::string& wordbook_id, const std::string& id);
// Strictly after (before_created_ms, before_id) in the list order when a time is given; the id
// must then be given too. An id without a time is ignored.
StorageResult<std::vector<GeneratedReadingSummary>> list_generated_readings(
    const std::string& path, const std::string& wordbook_id, bool archived,
    std::optional<int64_t> before_created_ms, const std::optional<std::string>& before_id);
StorageResult<void> archive_generated_reading(const std::string& path,
                                              const std::string& wordbook_id, const std::string& id,
                                              bool archived);
// Progress above 100 is stored as 100.
StorageResult<void> save_generated_reading_progress(const std::string& path,
                                                    const std::string& wordbook_id,
                                                    const std::string& id, uint32_t progress);

}  // namespace korvale::generated_reading
