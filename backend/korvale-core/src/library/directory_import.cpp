#include "library/directory_import.hpp"

#include <sys/stat.h>

#include <limits>

#include "codec/json_text.hpp"
#include "codec/library_payload_json.hpp"
#include "codec/record_json.hpp"
#include "ids/uuid.hpp"
#include "library/asset_bindings.hpp"
#include "library/baidu_import_plan.hpp"
#include "library/discovery.hpp"
#include "library/library_errors.hpp"
#include "library/library_outbox.hpp"
#include "library/managed_files.hpp"
#include "library/source_registration.hpp"
#include "library/subtitle_cues.hpp"

namespace korvale::library::repository {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOrphanWarning = "孤立字幕未写入数据库，源文件保持原样";
constexpr size_t kMaxGeneratedSubtitles = 4;

// The chosen root folder and, when one file was chosen, that file.
struct ImportRoot {
  fs::path folder;
  std::optional<fs::path> selected;
};

Result<ImportRoot> resolve_root(const std::string& root_path) {
  struct stat info {};
  if (::stat(root_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    auto folder = resolve_import_root(root_path);
    if (!folder) return fail(std::move(folder.error()));
    return ImportRoot{std::move(*folder), std::nullopt};
  }
  auto file = managed::resolve_regular_file(root_path);
  if (!file) return fail(std::move(file.error()));
  const fs::path parent = file->parent_path();
  if (parent.empty()) return fail(invalid_field("rootPath", "文件缺少父目录"));
  auto folder = resolve_import_root(parent.native());
  if (!folder) return fail(std::move(folder.error()));
  return ImportRoot{std::move(*folder), std::move(*file)};
}

// The batch's one import time: the requested time, raised past the last change of every source
// the batch updates, so that other devices order this import after it.
Result<int64_t> resolve_import_time(db::Connection& connection, const ImportPlan& plan,
                                    int64_t requested) {
  int64_t time = requested;
  for (const auto& planned : plan.sources) {
    auto match = find_existing_source(connection, planned.origin_path, planned.content_hash);
    if (!match) return fail(std::move(match.error()));
    if (!*match) continue;
    auto stmt = connection.prepared(
        "SELECT s.updated_at_ms, p.winner_imported_at_ms FROM sources s"
        " LEFT JOIN source_import_sync_projection p ON p.source_id = s.id WHERE s.id = ?1");
    stmt.bind(1, (*match)->first);
    auto row = stmt.step();
    if (!row || !*row || stmt.column_type(0) != SQLITE_INTEGER) {
      return fail(CoreError::database_operation("读取学习资源逻辑导入时间失败"));
    }
    const int64_t updated = stmt.column_int64(0);
    const auto winner = stmt.column_optional_int64(1);
    const int64_t last = winner && *winner >= updated ? *winner : updated;
    if (last > kMaxLibraryTimeMs - 1) {
      return fail(invalid_field("importedAtMs", "学习资源逻辑时间超过支持范围"));
    }
    time = std::max(time, last + 1);
  }
  return time;
}

Result<nlohmann::json> subtitle_sync_snapshot(db::Connection& connection,
                                              std::string_view source_id,
                                              const nlohmann::json& track) {
  const auto& track_id = track["id"].get_ref<const std::string&>();
  const auto& manifest_hash = track["cueManifestHash"].get_ref<const std::string&>();
  if (auto verified = verify_cue_manifest(connection, track_id, manifest_hash); !verified) {
    return fail(std::move(verified.error()));
  }
  auto manifest = assets::load_manifest_ref(connection, "subtitle:" + track_id, 1);
  if (!manifest) return fail(std::move(manifest.error()));
  const auto& format = track["format"].get_ref<const std::string&>();
  const auto& content_hash = track["contentHash"].get_ref<const std::string&>();
  const std::string tag =
      track["languageTag"].is_null() ? std::string() : track["languageTag"].get<std::string>();
  nlohmann::json record = nlohmann::json::object();
  record["semanticKey"] = codec::subtitle_semantic_key(source_id, format, tag, content_hash);
  record["trackId"] = track_id;
  record["format"] = format;
  record["languageTag"] = track["languageTag"];
  record["contentHash"] = content_hash;
  record["fileSizeBytes"] = track["fileSizeBytes"];
  record["cueManifestHash"] = manifest_hash;
  record["blobRef"] = {{"contentHash", content_hash}, {"fileSizeBytes", track["fileSizeBytes"]}};
  record["assetManifestRef"] = std::move(*manifest);
  return record;
}

// The active tracks of a source as the snapshot reads them, in the record's order.
Result<std::vector<nlohmann::json>> active_track_rows(db::Connection& connection,
                                                      std::string_view source_id) {
  auto stmt = connection.prepared(R"sql(
SELECT id, format, language_tag, content_hash, file_size_bytes, cue_manifest_hash
FROM subtitle_tracks WHERE source_id = ?1 AND is_active = 1
ORDER BY format, COALESCE(language_tag, ''), id)sql");
  if (!stmt.prepared()) return fail(CoreError::database_operation("准备同步字幕快照失败"));
  stmt.bind(1, source_id);
  std::vector<nlohmann::json> rows;
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(CoreError::database_operation("查询同步字幕快照失败"));
    if (!*row) return rows;
    if (stmt.column_type(0) != SQLITE_TEXT || stmt.column_type(1) != SQLITE_TEXT ||
        (!stmt.is_null(2) && stmt.column_type(2) != SQLITE_TEXT) ||
        stmt.column_type(3) != SQLITE_TEXT || stmt.column_type(4) != SQLITE_INTEGER ||
        stmt.column_type(5) != SQLITE_TEXT) {
      return fail(CoreError::database_operation("读取同步字幕快照失败"));
    }
    nlohmann::json track = nlohmann::json::object();
    track["id"] = std::string(stmt.column_text(0));
    track["format"] = std::string(stmt.column_text(1));
    track["languageTag"] =
        stmt.is_null(2) ? nlohmann::json() : nlohmann::json(std::string(stmt.column_text(2)));
    track["contentHash"] = std::string(stmt.column_text(3));
    track["fileSizeBytes"] = stmt.column_int64(4);
    track["cueManifestHash"] = std::string(stmt.column_text(5));
    rows.push_back(std::move(track));
  }
}

Status upsert_import_projection(db::Connection& connection, std::string_view source_id,
                                int64_t imported_at_ms, std::string_view event_id) {
  auto stmt = connection.prepared(R"sql(
INSERT INTO source_import_sync_projection (source_id, winner_imported_at_ms, winner_event_id)
VALUES (?1, ?2, ?3)
ON CONFLICT (source_id) DO UPDATE SET winner_imported_at_ms = excluded.winner_imported_at_ms,
  winner_event_id = excluded.winner_event_id)sql");
  stmt.bind(1, source_id).bind(2, imported_at_ms).bind(3, event_id);
  if (!stmt.execute()) return fail(CoreError::database_operation("更新本机学习资源同步投影失败"));
  return {};
}

Result<std::string> insert_import_outbox_event(db::Connection& connection,
                                               std::string_view batch_id,
                                               std::string_view client_request_id,
                                               const nlohmann::json& payload,
                                               const LearningResourceImportReport& report,
                                               int64_t created_at_ms) {
  auto payload_json = event_payload_text(payload);
  if (!payload_json) return fail(std::move(payload_json.error()));
  auto response_json = stored_answer_text(report);
  if (!response_json) return fail(std::move(response_json.error()));
  return insert_outbox_event(
      connection,
      {"SOURCE_IMPORT_BATCH", batch_id, "LEARNING_RESOURCE_DIRECTORY_IMPORTED", kImportOperation,
       client_request_id, *payload_json, *response_json, created_at_ms});
}

}  // namespace

Result<std::optional<LearningResourceImportReport>> find_import_replay(
    db::Connection& connection, std::string_view client_request_id) {
  auto stored = find_outbox_replay(connection, client_request_id, kImportOperation);
  if (!stored) return fail(std::move(stored.error()));
  if (!*stored) return std::optional<LearningResourceImportReport>();
  auto report = codec::from_json_text<LearningResourceImportReport>(**stored);
  if (!report) return fail(stored_response_error());
  return std::optional(std::move(*report));
}

Result<std::optional<LearningResourceImportReport>> check_import_request(
    db::Connection& connection, const ImportLearningResourceDirectoryRequest& request) {
  if (auto id = require_client_request_id(request.clientRequestId); !id) {
    return fail(std::move(id.error()));
  }
  if (request.importedAtMs < 0 || request.importedAtMs > kMaxLibraryTimeMs) {
    return fail(invalid_field("importedAtMs", "导入时间无效"));
  }
  return find_import_replay(connection, request.clientRequestId);
}

Result<ImportPlan> plan_import(const ImportLearningResourceDirectoryRequest& request,
                               const std::optional<fs::path>& managed_root) {
  auto root = resolve_root(request.rootPath);
  if (!root) return fail(std::move(root.error()));
  const bool catalog = root->selected && is_baidu_catalog_file(*root->selected);
  const auto& generated = request.generatedSubtitlePaths;
  if (!generated.empty() &&
      (generated.size() > kMaxGeneratedSubtitles || !root->selected || catalog)) {
    return fail(
        invalid_field("generatedSubtitlePaths", "生成字幕仅支持单个音视频文件，最多 4 个字幕文件"));
  }

  ImportPlan plan;
  if (catalog) {
    auto sources = plan_baidu_catalog_import(*root->selected, root->folder);
    if (!sources) return fail(std::move(sources.error()));
    plan.sources = std::move(*sources);
    return plan;
  }
  const fs::path& scanned = root->selected ? *root->selected : root->folder;
  auto found = discovery::discover_learning_resources(path_text(scanned));
  if (!found) return fail(std::move(found.error()));
  if (found->resources.size() > kMaxSourcesPerImport) return fail(too_many_sources_error());
  plan.sources.reserve(found->resources.size());
  for (const auto& media : found->resources) {
    auto planned = plan_discovered_media(media, root->folder, managed_root, generated);
    if (!planned) return fail(std::move(planned.error()));
    plan.sources.push_back(std::move(*planned));
  }
  plan.orphan_subtitle_count = found->orphan_subtitles.size();
  return plan;
}

Result<LearningResourceImportReport> register_import(
    db::Connection& connection, const ImportLearningResourceDirectoryRequest& request,
    ImportPlan plan) {
  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(CoreError::database_operation("无法开始学习资源导入事务"));
  auto replay = find_import_replay(connection, request.clientRequestId);
  if (!replay) return fail(std::move(replay.error()));
  if (*replay) return std::move(**replay);  // an import with this id committed first

  auto time = resolve_import_time(connection, plan, request.importedAtMs);
  if (!time) return fail(std::move(time.error()));
  LearningResourceImportReport report;
  report.rootPath = request.rootPath;
  report.orphanSubtitleCount = plan.orphan_subtitle_count;
  report.importedAtMs = *time;
  if (report.orphanSubtitleCount > 0) report.warnings.emplace_back(kOrphanWarning);
  report.sources.reserve(plan.sources.size());
  for (auto& planned : plan.sources) {
    auto summary = register_planned_source(connection, std::move(planned), *time);
    if (!summary) return fail(std::move(summary.error()));
    report.sources.push_back(std::move(*summary));
  }

  nlohmann::json sources = nlohmann::json::array();
  for (const auto& summary : report.sources) {
    auto snapshot = source_sync_snapshot(connection, summary.sourceId);
    if (!snapshot) return fail(std::move(snapshot.error()));
    sources.push_back(std::move(*snapshot));
  }
  nlohmann::json payload = nlohmann::json::object();
  payload["schemaVersion"] = 2;
  payload["logicalOperationId"] = request.clientRequestId;
  payload["importedAtMs"] = *time;
  payload["sources"] = std::move(sources);
  const std::string batch_id = ids::new_uuid_v7();
  auto event_id = insert_import_outbox_event(connection, batch_id, request.clientRequestId, payload,
                                             report, *time);
  if (!event_id) return fail(std::move(event_id.error()));
  for (const auto& summary : report.sources) {
    if (auto projected = upsert_import_projection(connection, summary.sourceId, *time, *event_id);
        !projected) {
      return fail(std::move(projected.error()));
    }
  }
  if (!transaction->commit())
    return fail(CoreError::database_operation("提交学习资源导入事务失败"));
  return report;
}

Result<nlohmann::json> source_sync_snapshot(db::Connection& connection,
                                            std::string_view source_id) {
  std::string media_kind;
  std::string title;
  std::string content_hash;
  int64_t size = 0;
  int64_t revision = 0;
  {
    auto stmt = connection.prepared(
        "SELECT media_kind, title, content_hash, file_size_bytes, revision FROM sources"
        " WHERE id = ?1");
    stmt.bind(1, source_id);
    auto row = stmt.step();
    if (!row || !*row || stmt.column_type(0) != SQLITE_TEXT || stmt.column_type(1) != SQLITE_TEXT ||
        stmt.column_type(2) != SQLITE_TEXT || stmt.column_type(3) != SQLITE_INTEGER ||
        stmt.column_type(4) != SQLITE_INTEGER) {
      return fail(CoreError::database_operation("读取同步学习资源快照失败"));
    }
    media_kind = stmt.column_text(0);
    title = stmt.column_text(1);
    content_hash = stmt.column_text(2);
    size = stmt.column_int64(3);
    revision = stmt.column_int64(4);
  }
  auto tracks = active_track_rows(connection, source_id);
  if (!tracks) return fail(std::move(tracks.error()));
  nlohmann::json subtitles = nlohmann::json::array();
  for (const auto& track : *tracks) {
    auto record = subtitle_sync_snapshot(connection, source_id, track);
    if (!record) return fail(std::move(record.error()));
    subtitles.push_back(std::move(*record));
  }
  if (revision == std::numeric_limits<int64_t>::max()) {
    return fail(CoreError::database_operation("媒体资产版本超过范围"));
  }
  auto manifest =
      assets::load_manifest_ref(connection, "source:" + std::string(source_id), revision + 1);
  if (!manifest) return fail(std::move(manifest.error()));
  nlohmann::json record = nlohmann::json::object();
  record["semanticKey"] = codec::source_semantic_key(source_id);
  record["sourceId"] = std::string(source_id);
  record["mediaKind"] = media_kind;
  record["title"] = title;
  record["contentHash"] = content_hash;
  record["fileSizeBytes"] = size;
  record["blobRef"] = {{"contentHash", content_hash}, {"fileSizeBytes", size}};
  record["assetManifestRef"] = std::move(*manifest);
  record["subtitles"] = std::move(subtitles);
  return record;
}

}  // namespace korvale::library::repository
