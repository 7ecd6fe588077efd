#include "library/asset_bindings.hpp"

#include <limits>
#include <string>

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
