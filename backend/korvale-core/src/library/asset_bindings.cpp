#include "library/asset_bindings.hpp"

#include <limits>
#include <string>

#include "library/library_errors.hpp"

namespace korvale::library::assets {
namespace {

CoreError unreadable_binding() {
  return CoreError::database_operation("读取云资产绑定失败");
}

CoreError missing_binding(std::string_view asset_id, uint64_t revision) {
  auto error =
      CoreError::entity_not_found("ASSET", std::string(asset_id) + ":" + std::to_string(revision));
  error.message = "找不到指定的学习资源";
  return error;
}

}  // namespace

Result<ManagedAssetBinding> load_asset_binding(db::Connection& connection,
                                               std::string_view asset_id, uint64_t revision) {
  if (revision > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return fail(unreadable_binding());
  auto stmt = connection.prepared(
      "SELECT kind, display_name, media_type, created_at_ms, content_hash, file_size_bytes, "
      "source_id, "
      "subtitle_track_id, pronunciation_attempt_id, dictionary_id FROM asset_sync_records "
      "WHERE asset_id = ?1 AND revision = ?2");
  stmt.bind(1, asset_id).bind(2, static_cast<int64_t>(revision));
  auto row = stmt.step();
  if (!row) return fail(unreadable_binding());
  if (!*row) return fail(missing_binding(asset_id, revision));

  const auto kind = parse_enum<ManagedAssetKind>(stmt.column_text(0));
  const int64_t created_at_ms = stmt.column_int64(3);
  const int64_t file_size_bytes = stmt.column_int64(5);
  if (!kind || created_at_ms < 0 || file_size_bytes < 0) return fail(unreadable_binding());

  ManagedAssetBinding binding;
  binding.assetId = std::string(asset_id);
  binding.revision = revision;
  binding.kind = *kind;
  binding.displayName = std::string(stmt.column_text(1));
  binding.mediaType = stmt.column_optional_text(2);
  binding.createdAtMs = created_at_ms;
  binding.contentHash = std::string(stmt.column_text(4));
  binding.fileSizeBytes = static_cast<uint64_t>(file_size_bytes);
  binding.association = {stmt.column_optional_text(6), stmt.column_optional_text(7),
                         stmt.column_optional_text(8), stmt.column_optional_text(9)};
  if (auto valid = check_binding(binding); !valid) return fail(std::move(valid.error()));
  return binding;
}

}  // namespace korvale::library::assets

namespace korvale::library::assets {

CoreError binding_conflict_error(std::string_view asset_id) {
  return CoreError::make(ErrorKind::InvalidArgument, "云资产绑定已变更")
      .with_details({{"assetId", std::string(asset_id)}, {"reason", "ASSET_BINDING_CONFLICT"}});
}

Result<bool> is_manifest_published(db::Connection& connection, const ManagedAssetBinding& binding) {
  if (binding.revision > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return fail(CoreError::database_operation("asset revision"));
  }
  auto stmt = connection.prepared(
      "SELECT manifest_opaque_object_id IS NOT NULL FROM asset_sync_records"
      " WHERE asset_id = ?1 AND revision = ?2");
  stmt.bind(1, binding.assetId).bind(2, static_cast<int64_t>(binding.revision));
  auto row = stmt.step();
  if (!row || !*row) return fail(CoreError::database_operation("检查资产 manifest 失败"));
  return stmt.column_int64(0) != 0;
}

Status record_local_location(db::Connection& connection, std::string_view content_hash,
                             std::string_view storage_key, uint64_t size, int64_t verified_at_ms) {
  if (size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return fail(CoreError::database_operation("asset size"));
  }
  auto stmt = connection.prepared(R"sql(
INSERT INTO asset_local_locations
  (content_hash, storage_key, file_size_bytes, availability, verified_at_ms)
VALUES (?1, ?2, ?3, 'AVAILABLE', ?4)
ON CONFLICT (content_hash) DO UPDATE SET
  storage_key = excluded.storage_key, file_size_bytes = excluded.file_size_bytes,
  availability = 'AVAILABLE',
  verified_at_ms = max(COALESCE(asset_local_locations.verified_at_ms, 0), excluded.verified_at_ms))sql");
  stmt.bind(1, content_hash).bind(2, storage_key).bind(3, size).bind(4, verified_at_ms);
  if (!stmt.execute()) return fail(CoreError::database_operation("记录本地托管资产失败"));
  return {};
}

db::Expected<std::optional<AssetManifestRef>> load_published_manifest_ref(
    db::Connection& connection, std::string_view asset_id, int64_t revision) {
  auto stmt = connection.prepared(
      "SELECT manifest_protocol_version, manifest_opaque_object_id FROM asset_sync_records"
      " WHERE asset_id = ?1 AND revision = ?2 AND manifest_opaque_object_id IS NOT NULL");
  stmt.bind(1, asset_id).bind(2, revision);
  auto row = stmt.step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<AssetManifestRef>();
  const int64_t version = stmt.column_int64(0);
  if (stmt.column_type(0) != SQLITE_INTEGER || stmt.column_type(1) != SQLITE_TEXT || version < 0 ||
      version > std::numeric_limits<uint32_t>::max()) {
    return std::unexpected(db::Error{SQLITE_MISMATCH, "manifest columns"});
  }
  return AssetManifestRef{static_cast<uint32_t>(version), std::string(stmt.column_text(1))};
}

Result<nlohmann::json> load_manifest_ref(db::Connection& connection, std::string_view asset_id,
                                         int64_t revision) {
  auto stmt = connection.prepared(
      "SELECT manifest_protocol_version, manifest_opaque_object_id FROM asset_sync_records"
      " WHERE asset_id = ?1 AND revision = ?2");
  stmt.bind(1, asset_id).bind(2, revision);
  auto row = stmt.step();
  if (!row) return fail(CoreError::database_operation("读取云资产 manifest 引用失败"));
  if (!*row || stmt.is_null(0) || stmt.is_null(1)) return nlohmann::json(nullptr);
  if (stmt.column_type(0) != SQLITE_INTEGER || stmt.column_type(1) != SQLITE_TEXT) {
    return fail(CoreError::database_operation("读取云资产 manifest 引用失败"));
  }
  return nlohmann::json{{"opaqueObjectId", std::string(stmt.column_text(1))},
                        {"protocolVersion", stmt.column_int64(0)}};
}

Status record_manifest_publication(db::Connection& connection, const ManagedAssetBinding& binding,
                                   const AssetManifestRef& manifest, int64_t published_at_ms) {
  if (auto valid = check_binding(binding); !valid) return valid;
  if (auto valid = check_manifest_ref(manifest); !valid) return valid;
  if (published_at_ms < binding.createdAtMs || published_at_ms > kMaxLibraryTimeMs) {
    return fail(CoreError::invalid_field("publishedAtMs", "manifest 发布时间无效"));
  }
  auto stored = load_asset_binding(connection, binding.assetId, binding.revision);
  if (!stored) return fail(std::move(stored.error()));
  if (*stored != binding) return fail(binding_conflict_error(binding.assetId));

  const auto revision = static_cast<int64_t>(binding.revision);
  auto published = load_published_manifest_ref(connection, binding.assetId, revision);
  if (!published) return fail(CoreError::database_operation("读取已有资产 manifest 引用失败"));
  if (*published) {
    if (**published == manifest) return {};
    return fail(binding_conflict_error(binding.assetId));
  }
  auto update = connection.prepared(R"sql(
UPDATE asset_sync_records
SET manifest_protocol_version = ?3, manifest_opaque_object_id = ?4, manifest_published_at_ms = ?5
WHERE asset_id = ?1 AND revision = ?2 AND content_hash = ?6 AND file_size_bytes = ?7
  AND manifest_opaque_object_id IS NULL)sql");
  update.bind(1, binding.assetId)
      .bind(2, revision)
      .bind(3, manifest.protocolVersion)
      .bind(4, manifest.opaqueObjectId)
      .bind(5, published_at_ms)
      .bind(6, binding.contentHash)
      .bind(7, binding.fileSizeBytes);
  auto changed = update.execute();
  if (!changed) return fail(CoreError::database_operation("写入资产 manifest 引用失败"));
  if (*changed != 1) return fail(binding_conflict_error(binding.assetId));
  return {};
}

Status register_media_asset(db::Connection& connection, std::string_view source_id) {
  auto stmt = connection.prepared(R"sql(
INSERT INTO asset_sync_records (asset_id, revision, kind, display_name, media_type, created_at_ms,
  content_hash, file_size_bytes, source_id, subtitle_track_id, pronunciation_attempt_id,
  dictionary_id, manifest_protocol_version, manifest_opaque_object_id, manifest_published_at_ms)
SELECT 'source:' || id, revision + 1, 'MEDIA', title, NULL, updated_at_ms, content_hash,
  file_size_bytes, id, NULL, NULL, NULL, NULL, NULL, NULL
FROM sources WHERE id = ?1)sql");
  stmt.bind(1, source_id);
  auto inserted = stmt.execute();
  if (!inserted || *inserted != 1) return fail(CoreError::database_operation("登记媒体云资产失败"));
  return {};
}

Status register_subtitle_asset(db::Connection& connection, std::string_view source_id,
                               std::string_view track_id) {
  auto stmt = connection.prepared(R"sql(
INSERT OR IGNORE INTO asset_sync_records (asset_id, revision, kind, display_name, media_type,
  created_at_ms, content_hash, file_size_bytes, source_id, subtitle_track_id,
  pronunciation_attempt_id, dictionary_id, manifest_protocol_version, manifest_opaque_object_id,
  manifest_published_at_ms)
SELECT 'subtitle:' || st.id, 1, 'SUBTITLE', s.title || ' subtitle',
  CASE st.format WHEN 'SRT' THEN 'application/x-subrip' WHEN 'WEB_VTT' THEN 'text/vtt'
                 WHEN 'LRC' THEN 'text/plain' END,
  st.created_at_ms, st.content_hash, st.file_size_bytes, st.source_id, st.id,
  NULL, NULL, NULL, NULL, NULL
FROM subtitle_tracks st JOIN sources s ON s.id = st.source_id
WHERE st.id = ?1 AND st.source_id = ?2)sql");
  stmt.bind(1, track_id).bind(2, source_id);
  if (!stmt.execute()) return fail(CoreError::database_operation("登记字幕云资产失败"));
  return {};
}

}  // namespace korvale::library::assets
