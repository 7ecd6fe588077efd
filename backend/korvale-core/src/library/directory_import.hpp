// The import of a folder, a single media file or a cloud-drive catalogue as learning resources.
//
// One import is one logical operation under the client's request id, in three phases so that the
// database is never held while files are hashed:
//   1. check_import_request (database thread): the request's form and the replay of an earlier
//      import with the same id;
//   2. plan_import (any thread, no database): root, discovery, hashing and parsing;
//   3. register_import (database thread): one BEGIN IMMEDIATE transaction that checks the replay
//      again, registers every planned source, writes the sync event with the stored report and
//      the import projections, and commits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "library/import_planning.hpp"
#include "library/library_views.hpp"

namespace korvale::library::repository {

inline constexpr std::string_view kImportOperation = "IMPORT_LEARNING_RESOURCE_DIRECTORY";

struct ImportLearningResourceDirectoryRequest {
  std::vector<std::string> generatedSubtitlePaths;
  std::string clientRequestId;
  std::string rootPath;
  int64_t importedAtMs = 0;
};

struct ImportPlan {
  std::vector<PlannedSource> sources;
  uint64_t orphan_subtitle_count = 0;
};

// The stored report of an earlier import with this id, or none. Another operation's id:
// CLIENT_REQUEST_ID_CONFLICT.
Result<std::optional<LearningResourceImportReport>> find_import_replay(
    db::Connection& connection, std::string_view client_request_id);

// Phase 1: "必须是 UUIDv7", "导入时间无效", then the replay.
Result<std::optional<LearningResourceImportReport>> check_import_request(
    db::Connection& connection, const ImportLearningResourceDirectoryRequest& request);

// Phase 2. `managed_root` is the workspace's managed store folder (none in memory).
Result<ImportPlan> plan_import(const ImportLearningResourceDirectoryRequest& request,
                               const std::optional<std::filesystem::path>& managed_root);

// Phase 3: the report, or the report stored by an import with the same id that committed first.
Result<LearningResourceImportReport> register_import(
    db::Connection& connection, const ImportLearningResourceDirectoryRequest& request,
    ImportPlan plan);

// The source record of an imported source in the import's sync event, with the records of its
// active subtitle tracks (whose stored cues are checked against their cue manifests).
Result<nlohmann::json> source_sync_snapshot(db::Connection& connection, std::string_view source_id);

}  // namespace korvale::library::repository
