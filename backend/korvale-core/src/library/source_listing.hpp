// Reading sources: one by id, a page newest change first, and the summary of the library. Each
// read completes its rows with the source's active subtitle tracks and with what this device
// knows of the files: managed copies are looked at in the store, files referenced in place by
// their last recorded observation (or on disk when none is recorded, or when one source is read).
// New observations are recorded best effort and never fail a read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "library/library_enums.hpp"
#include "library/library_views.hpp"

namespace korvale::library::repository {

struct SourceQuery {
  std::optional<MediaKind> mediaKind;
  uint32_t pageSize = 0;  // 1 to 100
  std::optional<std::string> cursor;
};

// The state of one stored file. Keys beginning with "blobs/" are looked for in the managed store
// (and `stored_path` becomes that file's path); a file referenced in place by an absolute path
// keeps its last observation unless there is none or `force` is set, and a new answer is
// appended to `changes`; a managed copy that its location row calls available is checked on disk.
// A stored file looked at on disk (following links): UNAVAILABLE when it cannot be seen, CORRUPT
// when it is a link, not a regular file, or of another size.
LocalAssetAvailability observe_stored_file(const std::string& path, uint64_t size);

struct FileObservation {
  std::string storage_key;
  std::string content_hash;
  uint64_t size = 0;
  LocalAssetAvailability availability = LocalAssetAvailability::Unavailable;
};
Result<LocalAssetAvailability> resolve_file_availability(
    std::string& stored_path, std::string_view content_hash, uint64_t size,
    LocalAssetAvailability location, std::optional<LocalAssetAvailability> observed,
    const std::optional<std::filesystem::path>& managed_root, bool force,
    std::vector<FileObservation>& changes);

Result<SourceRecord> get_source(db::Connection& connection,
                                const std::optional<std::filesystem::path>& managed_root,
                                std::string_view source_id);
Result<SourcePage> list_sources(db::Connection& connection,
                                const std::optional<std::filesystem::path>& managed_root,
                                const SourceQuery& query);
Result<TodaySourceSummary> get_today_source_summary(
    db::Connection& connection, const std::optional<std::filesystem::path>& managed_root);

}  // namespace korvale::library::repository
