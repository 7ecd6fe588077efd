// Pending uploads and manifest publication (managed_assets.hpp).
#include <sys/stat.h>

#include <cerrno>

#include "codec/json_reader.hpp"
#include "codec/json_text.hpp"
#include "codec/library_payload_json.hpp"
#include "library/asset_bindings.hpp"
#include "library/library_errors.hpp"
#include "library/library_outbox.hpp"
#include "library/managed_assets.hpp"

namespace korvale::library::repository {
namespace {

namespace fs = std::filesystem;

Status check_asset_page(uint32_t limit) {
  if (limit < 1 || limit > kMaxAssetPage) {
    return fail(invalid_field("limit", "资产分页大小必须在 1 到 1000 之间"));
  }
  return {};
}

enum class StoredFile : uint8_t { Intact, OtherBytes, Missing, Unreadable };

// What a listed file is: the expected bytes, other bytes (a link or a folder counts as such),
// gone, or unreadable for now (a reason to wait, not to give the copy up).
StoredFile check_stored_file(const fs::path& path, const ManagedAssetBinding& binding) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? StoredFile::Missing : StoredFile::Unreadable;
  }
  if (!S_ISREG(info.st_mode)) return StoredFile::OtherBytes;
  auto digest = managed::hash_file(path);
  if (!digest) return StoredFile::Unreadable;
  return digest->size == binding.fileSizeBytes && digest->sha256 == binding.contentHash
             ? StoredFile::Intact
             : StoredFile::OtherBytes;
}

Status mark_location(db::Connection& connection, std::string_view content_hash,
                     LocalAssetAvailability availability) {
  auto stmt = connection.prepared(
      "UPDATE asset_local_locations SET availability = ?2, verified_at_ms = NULL"
      " WHERE content_hash = ?1");
  stmt.bind(1, content_hash).bind(2, to_text(availability));
  if (!stmt.execute()) return fail(CoreError::database_operation("标记损坏本地资产失败"));
  return {};
}

struct PendingRow {
  std::string asset_id;
  int64_t revision = 0;
  std::string storage_key;
};

Result<std::vector<PendingRow>> pending_page(db::Connection& connection, uint32_t count,
                                             bool recordings_only, uint64_t offset) {
  auto stmt = connection.prepared(R"sql(
SELECT r.asset_id, r.revision, l.storage_key FROM asset_sync_records r
JOIN asset_local_locations l ON l.content_hash = r.content_hash
WHERE r.manifest_opaque_object_id IS NULL AND l.availability = 'AVAILABLE'
  AND l.file_size_bytes = r.file_size_bytes
  AND (r.kind != 'SELECTED_RECORDING' OR EXISTS (
    SELECT 1 FROM pronunciation_attempts p WHERE p.id = r.pronunciation_attempt_id
      AND p.recording_revision = r.revision AND p.recording_content_hash = r.content_hash))
  AND (?2 = 0 OR r.kind = 'SELECTED_RECORDING')
ORDER BY r.created_at_ms, r.asset_id, r.revision LIMIT ?1 OFFSET ?3)sql");
  if (!stmt.prepared()) return fail(CoreError::database_operation("准备待上传资产查询失败"));
  stmt.bind(1, count).bind(2, recordings_only).bind(3, offset);
  std::vector<PendingRow> rows;
  for (;;) {
    auto row = stmt.step();
    if (!row) return fail(CoreError::database_operation("查询待上传资产失败"));
    if (!*row) return rows;
    if (stmt.column_type(0) != SQLITE_TEXT || stmt.column_type(1) != SQLITE_INTEGER ||
        stmt.column_type(2) != SQLITE_TEXT) {
      return fail(CoreError::database_operation("读取待上传资产失败"));
    }
    rows.push_back(
        {std::string(stmt.column_text(0)), stmt.column_int64(1), std::string(stmt.column_text(2))});
  }
}

Result<std::optional<bool>> find_publication_replay(db::Connection& connection,
                                                    std::string_view client_request_id) {
  auto stored = find_outbox_replay(connection, client_request_id, kMarkPublishedOperation);
  if (!stored) return fail(std::move(stored.error()));
  if (!*stored) return std::optional<bool>();
  auto value = codec::parse_json(**stored);
  if (!value || !value->is_boolean()) return fail(stored_response_error());
  return std::optional(value->get<bool>());
}

}  // namespace

Result<std::vector<PendingManagedAssetUpload>> collect_pending_uploads(
    db::Connection& connection, const std::optional<fs::path>& managed_root, uint32_t limit,
    bool recordings_only) {
  if (auto page = check_asset_page(limit); !page) return fail(std::move(page.error()));
  std::vector<PendingManagedAssetUpload> uploads;
  uploads.reserve(limit);
  // Rows collected or skipped still match the query; rows marked since do not. The offset steps
  // over the first kind, so every pass goes on right after the last row it looked at.
  uint64_t passed_over = 0;
  while (uploads.size() < limit) {
    auto page = pending_page(connection, static_cast<uint32_t>(limit - uploads.size()),
                             recordings_only, uploads.size() + passed_over);
    if (!page) return fail(std::move(page.error()));
    if (page->empty()) break;
    for (const auto& row : *page) {
      auto binding =
          assets::load_asset_binding(connection, row.asset_id, static_cast<uint64_t>(row.revision));
      if (!binding) return fail(std::move(binding.error()));
      auto path = managed::storage_key_display_path(managed_root, row.storage_key);
      if (!path) return fail(std::move(path.error()));
      const auto state = check_stored_file(*path, *binding);
      if (state == StoredFile::Intact) {
        uploads.push_back({std::move(*binding), std::move(*path)});
        continue;
      }
      if (state == StoredFile::Unreadable) {
        if (!recordings_only) {
          return fail(managed_storage_error("托管学习资源无法读取或已损坏"));
        }
        ++passed_over;
        continue;
      }
      const auto mark = state == StoredFile::Missing ? LocalAssetAvailability::Unavailable
                                                     : LocalAssetAvailability::Corrupt;
      if (auto marked = mark_location(connection, binding->contentHash, mark); !marked) {
        return fail(std::move(marked.error()));
      }
      if (!recordings_only) return fail(managed_storage_error("待上传资产已损坏"));
    }
  }
  return uploads;
}

Result<std::vector<PendingManagedAssetUpload>> list_pending_asset_uploads(
    db::Connection& connection, const std::optional<fs::path>& managed_root, uint32_t limit) {
  return collect_pending_uploads(connection, managed_root, limit, false);
}

Result<std::vector<PendingManagedAssetUpload>> list_pending_recording_uploads(
    db::Connection& connection, const std::optional<fs::path>& managed_root, uint32_t limit,
    bool& backfilled) {
  if (auto page = check_asset_page(limit); !page) return fail(std::move(page.error()));
  if (!backfilled) {
    auto backfill = connection.prepared(R"sql(
INSERT INTO asset_sync_records (asset_id, revision, kind, display_name, media_type, created_at_ms,
  content_hash, file_size_bytes, source_id, subtitle_track_id, pronunciation_attempt_id,
  dictionary_id, manifest_protocol_version, manifest_opaque_object_id, manifest_published_at_ms)
SELECT 'recording:' || p.id, p.recording_revision, 'SELECTED_RECORDING', 'echo.wav', 'audio/wav',
  p.created_at_ms, p.recording_content_hash, p.recording_size_bytes, p.source_id, NULL, p.id,
  NULL, NULL, NULL, NULL
FROM pronunciation_attempts p
WHERE NOT EXISTS (SELECT 1 FROM asset_sync_records r
                  WHERE r.asset_id = 'recording:' || p.id AND r.revision = p.recording_revision))sql");
    if (!backfill.execute()) return fail(CoreError::database_operation("补登记历史跟读录音失败"));
    backfilled = true;
  }
  return collect_pending_uploads(connection, managed_root, limit, true);
}

Result<bool> mark_asset_manifest_published(db::Connection& connection,
                                           const MarkAssetManifestPublishedRequest& request) {
  if (auto id = require_client_request_id(request.clientRequestId); !id) {
    return fail(std::move(id.error()));
  }
  if (auto valid = check_binding(request.binding); !valid) return fail(std::move(valid.error()));
  if (auto valid = check_manifest_ref(request.manifest); !valid) {
    return fail(std::move(valid.error()));
  }
  if (request.publishedAtMs > kMaxLibraryTimeMs ||
      request.publishedAtMs < request.binding.createdAtMs) {
    return fail(invalid_field("publishedAtMs", "manifest 发布时间早于资产创建时间"));
  }
  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(CoreError::database_operation("无法开始 manifest 发布事务"));
  auto replay = find_publication_replay(connection, request.clientRequestId);
  if (!replay) return fail(std::move(replay.error()));
  if (*replay) return **replay;
  if (auto recorded = assets::record_manifest_publication(connection, request.binding,
                                                          request.manifest, request.publishedAtMs);
      !recorded) {
    return fail(std::move(recorded.error()));
  }
  auto payload = event_payload_text(codec::asset_manifest_published_value(
      request.clientRequestId, request.binding, request.manifest));
  if (!payload) return fail(std::move(payload.error()));
  auto event =
      insert_outbox_event(connection, {"ASSET", request.binding.assetId, "ASSET_MANIFEST_PUBLISHED",
                                       kMarkPublishedOperation, request.clientRequestId, *payload,
                                       "true", request.publishedAtMs});
  if (!event) return fail(std::move(event.error()));
  if (!transaction->commit())
    return fail(CoreError::database_operation("提交资产 manifest 发布失败"));
  return true;
}

}  // namespace korvale::library::repository
