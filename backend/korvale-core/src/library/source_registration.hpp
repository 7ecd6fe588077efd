// Registration of planned sources: the second phase of an import, run inside the import's write
// transaction. A planned media file becomes a new source or updates the one it matches (by the
// place it was found, then by its content); its subtitle tracks are reused while their content is
// unchanged, created for new content, kept when the user attached them from another folder, and
// retired when no longer part of the source. Everything is written through the caller's
// transaction and nothing is committed here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "library/import_planning.hpp"
#include "library/library_enums.hpp"
#include "library/library_views.hpp"

namespace korvale::library::repository {

// The source a file belongs to: the one its origin path names, else the first imported source of
// that content (ties by id). (source id, revision), or none.
Result<std::optional<std::pair<std::string, int64_t>>> find_existing_source(
    db::Connection& connection, std::string_view origin_path, std::string_view content_hash);

// The last seen state of the file at a storage key. "file size" / "保存本机资料状态失败".
Status record_file_observation(db::Connection& connection, std::string_view storage_key,
                               std::string_view content_hash, uint64_t size,
                               LocalAssetAvailability availability);

// A place a subtitle file was imported from; the latest sighting is kept. "记录字幕本地来源失败".
Status record_subtitle_local_origin(db::Connection& connection, std::string_view track_id,
                                    std::string_view origin_path, int64_t seen_at_ms);

// Registers one planned source at the batch's single import time.
Result<ImportedSourceSummary> register_planned_source(db::Connection& connection,
                                                      PlannedSource planned,
                                                      int64_t import_time_ms);

}  // namespace korvale::library::repository
