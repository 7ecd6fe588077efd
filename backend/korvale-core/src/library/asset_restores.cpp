// Restore planning, restore capacity and the ingest of verified downloads (managed_assets.hpp).
#include <sys/stat.h>

#include <limits>

#include "ids/uuid.hpp"
#include "library/asset_bindings.hpp"
#include "library/library_errors.hpp"
#include "library/managed_assets.hpp"
#include "library/restore_placement.hpp"
#include "library/subtitle_cues.hpp"
#include "library/subtitle_file.hpp"

namespace korvale::library::repository {
namespace {

namespace fs = std::filesystem;

CoreError file_workspace_only() {
  return managed_storage_error("托管资产恢复仅支持文件工作区");
}

// The canonical managed root, which must be a real directory.
Result<fs::path> canonical_root(const fs::path& managed_root) {
  if (auto real = managed::ensure_managed_directory(managed_root); !real) {
    return fail(std::move(real.error()));
  }
  std::error_code error;
  auto canonical = fs::canonical(managed_root, error);
  if (error) return fail(managed_storage_error("无法解析托管学习资源目录"));
  return canonical;
}

// The canonical staging folder beside the canonical root, created when missing.
Result<fs::path> canonical_staging_folder(const fs::path& root) {
  const fs::path parent = root.parent_path();
  if (parent.empty() || parent == root) {
    return fail(managed_storage_error("托管学习资源目录缺少父目录"));
  }
  const fs::path staging = parent / kRestoreStagingFolder;
  if (auto created = managed::create_managed_directory(staging); !created) {
    return fail(std::move(created.error()));
  }
  std::error_code error;
  auto canonical = fs::canonical(staging, error);
  if (error) return fail(managed_storage_error("无法解析资产恢复暂存目录"));
  return canonical;
}

Result<PendingManagedAssetRestore> restore_of(db::Connection& connection, std::string_view asset_id,
                                              int64_t revision, int64_t protocol_version,
                                              std::string opaque_object_id) {
  auto binding = assets::load_asset_binding(connection, asset_id, static_cast<uint64_t>(revision));
  if (!binding) return fail(std::move(binding.error()));
  if (protocol_version < 0 || protocol_version > std::numeric_limits<uint32_t>::max()) {
    return fail(CoreError::database_operation("manifest protocol version"));
  }
  return PendingManagedAssetRestore{
      std::move(*binding),
      AssetManifestRef{static_cast<uint32_t>(protocol_version), std::move(opaque_object_id)}};
}

// A staging file the application wrote: a regular file named "<UUIDv7>.partial" directly in this
// workspace's staging folder. Returns its canonical path.
Result<fs::path> validate_staging_file(const fs::path& root, const std::string& staging_path) {
  const fs::path staging(staging_path);
  struct stat info {};
  if (::lstat(staging.c_str(), &info) != 0 || S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) {
    return fail(unreadable_file_error(staging));
  }
  const std::string name = staging.filename().native();
  constexpr std::string_view kSuffix = ".partial";
  const auto id =
      name.ends_with(kSuffix)
          ? ids::parse_uuid(std::string_view(name).substr(0, name.size() - kSuffix.size()))
          : std::nullopt;
  if (!id || ids::uuid_version(*id) != 7) {
    return fail(invalid_field("stagingPath", "资产恢复暂存文件名无效"));
  }
  std::error_code error;
  const auto canonical = fs::canonical(staging, error);
  if (error) return fail(unreadable_file_error(staging));
  const fs::path parent = canonical.parent_path();
  if (parent.empty()) return fail(invalid_field("stagingPath", "资产恢复暂存文件缺少父目录"));
  auto folder = canonical_staging_folder(root);
  if (!folder) return fail(std::move(folder.error()));
  if (parent != *folder) {
    return fail(invalid_field("stagingPath", "资产恢复暂存文件超出工作区私有目录"));
  }
  return canonical;
}

// The stored binding must still be the request's, and published.
Status check_stored_binding(db::Connection& connection, const ManagedAssetBinding& binding) {
  auto stored = assets::load_asset_binding(connection, binding.assetId, binding.revision);
  if (!stored) return fail(std::move(stored.error()));
  if (*stored != binding) return fail(assets::binding_conflict_error(binding.assetId));
  auto published = assets::is_manifest_published(connection, binding);
  if (!published) return fail(std::move(published.error()));
  if (!*published) return fail(assets::binding_conflict_error(binding.assetId));
  return {};
}

// What the staged file holds: its digest, and for a subtitle its cues and their manifest.
struct StagedContent {
  managed::ExpectedContent digest;
  std::optional<SubtitleRestoreTarget> target;
  std::vector<subtitle::SubtitleCue> cues;
};

Result<StagedContent> read_staged_content(db::Connection& connection,
                                          const ManagedAssetBinding& binding,
                                          const fs::path& staging) {
  StagedContent content;
  if (binding.kind == ManagedAssetKind::Subtitle) {
    auto target = load_subtitle_restore_target(connection, binding);
    if (!target) return fail(std::move(target.error()));
    auto file = read_subtitle_file(staging, target->format);
    if (!file) return fail(std::move(file.error()));
    if (file->cue_manifest_hash != target->cueManifestHash) {
      return fail(cue_manifest_mismatch(target->trackId));
    }
    content.digest = {std::move(file->content_hash), file->file_size_bytes};
    content.cues = std::move(file->cues);
    content.target = std::move(*target);
    return content;
  }
  auto digest = managed::hash_file(staging);
  if (!digest) return fail(std::move(digest.error()));
  content.digest = {std::move(digest->sha256), digest->size};
  return content;
}

// The database side of a restore, in one transaction: the checks again, the subtitle's cues, and
// the local copy recorded as available.
Status commit_restored_asset(db::Connection& connection, const IngestVerifiedAssetRequest& request,
                             const StagedContent& content, std::string_view storage_key) {
  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(CoreError::database_operation("无法开始恢复资产提交事务"));
  if (auto checked = check_stored_binding(connection, request.binding); !checked) return checked;
  if (content.target) {
    auto target = load_subtitle_restore_target(connection, request.binding);
    if (!target) return fail(std::move(target.error()));
    if (target->format != content.target->format ||
        target->cueManifestHash != content.target->cueManifestHash) {
      return fail(cue_manifest_mismatch(content.target->trackId));
    }
    if (auto cues = ensure_restored_cues(connection, target->trackId, target->cueManifestHash,
                                         content.cues);
        !cues) {
      return cues;
    }
  }
  if (auto located = assets::record_local_location(connection, content.digest.hash, storage_key,
                                                   content.digest.size, request.verifiedAtMs);
      !located) {
    return located;
  }
  if (!transaction->commit()) return fail(CoreError::database_operation("提交恢复资产失败"));
  return {};
}

}  // namespace

Result<std::optional<PendingManagedAssetRestore>> get_recording_asset_restore(
    db::Connection& connection, std::string_view pronunciation_attempt_id) {
  if (auto id = require_uuid(pronunciation_attempt_id, "pronunciationAttemptId"); !id) {
    return fail(std::move(id.error()));
  }
  std::string asset_id;
  int64_t revision = 0;
  int64_t version = 0;
  std::string object_id;
  {
    auto stmt = connection.prepared(R"sql(
SELECT r.asset_id, r.revision, r.manifest_protocol_version, r.manifest_opaque_object_id
FROM asset_sync_records r JOIN pronunciation_attempts p ON p.id = r.pronunciation_attempt_id
WHERE p.id = ?1 AND r.kind = 'SELECTED_RECORDING' AND r.content_hash = p.recording_content_hash
  AND r.file_size_bytes = p.recording_size_bytes AND r.revision = p.recording_revision
  AND r.manifest_opaque_object_id IS NOT NULL
ORDER BY r.revision DESC LIMIT 1)sql");
    stmt.bind(1, pronunciation_attempt_id);
    auto row = stmt.step();
    if (!row) return fail(CoreError::database_operation("读取跟读云端录音失败"));
    if (!*row) return std::optional<PendingManagedAssetRestore>();
    if (stmt.column_type(0) != SQLITE_TEXT || stmt.column_type(1) != SQLITE_INTEGER ||
        stmt.column_type(2) != SQLITE_INTEGER || stmt.column_type(3) != SQLITE_TEXT ||
        stmt.column_int64(1) < 0) {
      return fail(CoreError::database_operation("读取跟读云端录音失败"));
    }
    asset_id = stmt.column_text(0);
    revision = stmt.column_int64(1);
    version = stmt.column_int64(2);
    object_id = stmt.column_text(3);
  }
  auto restore = restore_of(connection, asset_id, revision, version, std::move(object_id));
  if (!restore) return fail(std::move(restore.error()));
  return std::optional(std::move(*restore));
}

Result<std::vector<PendingManagedAssetRestore>> list_pending_asset_restores(
    db::Connection& connection, uint32_t limit) {
  if (limit < 1 || limit > kMaxAssetPage) {
    return fail(invalid_field("limit", "资产分页大小必须在 1 到 1000 之间"));
  }
  struct Row {
    std::string asset_id;
    int64_t revision;
    int64_t version;
    std::string object_id;
  };
  std::vector<Row> rows;
  {
    auto stmt = connection.prepared(R"sql(
SELECT r.asset_id, r.revision, r.manifest_protocol_version, r.manifest_opaque_object_id
FROM asset_sync_records r LEFT JOIN asset_local_locations l ON l.content_hash = r.content_hash
WHERE r.manifest_opaque_object_id IS NOT NULL
  AND (l.content_hash IS NULL OR l.availability != 'AVAILABLE'
       OR l.file_size_bytes != r.file_size_bytes)
ORDER BY r.created_at_ms, r.asset_id, r.revision LIMIT ?1)sql");
    if (!stmt.prepared()) return fail(CoreError::database_operation("准备待恢复资产查询失败"));
    stmt.bind(1, limit);
    for (;;) {
      auto row = stmt.step();
      if (!row) return fail(CoreError::database_operation("查询待恢复资产失败"));
      if (!*row) break;
      if (stmt.column_type(0) != SQLITE_TEXT || stmt.column_type(1) != SQLITE_INTEGER ||
          stmt.column_type(2) != SQLITE_INTEGER || stmt.column_type(3) != SQLITE_TEXT) {
        return fail(CoreError::database_operation("读取待恢复资产失败"));
      }
      rows.push_back({std::string(stmt.column_text(0)), stmt.column_int64(1), stmt.column_int64(2),
                      std::string(stmt.column_text(3))});
    }
  }
  std::vector<PendingManagedAssetRestore> restores;
  restores.reserve(rows.size());
  for (auto& row : rows) {
    auto restore =
        restore_of(connection, row.asset_id, row.revision, row.version, std::move(row.object_id));
    if (!restore) return fail(std::move(restore.error()));
    restores.push_back(std::move(*restore));
  }
  return restores;
}

Status ensure_managed_asset_restore_capacity(const std::optional<fs::path>& managed_root,
                                             const managed::CapacityCheck& capacity_check,
                                             std::string_view staging_directory,
                                             uint64_t expected_bytes) {
  if (expected_bytes > kMaxAssetFileSize) {
    return fail(invalid_field("expectedBytes", "托管资产超过 256 GiB 安全上限"));
  }
  if (!managed_root) return fail(file_workspace_only());
  auto root = canonical_root(*managed_root);
  if (!root) return fail(std::move(root.error()));
  const fs::path given{std::string(staging_directory)};
  struct stat info {};
  if (::lstat(given.c_str(), &info) != 0) {
    return fail(invalid_field("stagingDirectory", "找不到资产恢复暂存目录"));
  }
  if (!S_ISDIR(info.st_mode)) {
    return fail(invalid_field("stagingDirectory", "资产恢复暂存路径必须是常规目录"));
  }
  std::error_code error;
  const auto canonical = fs::canonical(given, error);
  if (error) return fail(invalid_field("stagingDirectory", "无法解析资产恢复暂存目录"));
  auto own = canonical_staging_folder(*root);
  if (!own) return fail(std::move(own.error()));
  if (canonical != *own) {
    return fail(invalid_field("stagingDirectory", "资产恢复暂存目录与工作区不匹配"));
  }
  if (auto room = capacity_check(canonical, expected_bytes, "STAGING"); !room) return room;
  return capacity_check(*root, expected_bytes, "MANAGED_CAS");
}

Result<std::string> ingest_verified_asset(db::Connection& connection,
                                          const std::optional<fs::path>& managed_root,
                                          const managed::CapacityCheck& capacity_check,
                                          const IngestVerifiedAssetRequest& request) {
  const auto& binding = request.binding;
  if (auto valid = check_binding(binding); !valid) return fail(std::move(valid.error()));
  if (request.verifiedAtMs < 0 || request.verifiedAtMs > kMaxLibraryTimeMs) {
    return fail(invalid_field("verifiedAtMs", "资产校验时间不能为负数"));
  }
  if (auto checked = check_stored_binding(connection, binding); !checked) {
    return fail(std::move(checked.error()));
  }
  if (!managed_root) return fail(file_workspace_only());
  auto root = canonical_root(*managed_root);
  if (!root) return fail(std::move(root.error()));
  auto staging = validate_staging_file(*root, request.stagingPath);
  if (!staging) return fail(std::move(staging.error()));

  // The staged bytes are checked before anything is placed.
  auto content = read_staged_content(connection, binding, *staging);
  if (!content) return fail(std::move(content.error()));
  if (content->digest.hash != binding.contentHash ||
      content->digest.size != binding.fileSizeBytes) {
    return fail(assets::binding_conflict_error(binding.assetId));
  }
  auto key = managed::storage_key_for_digest(content->digest.hash);
  if (!key) return fail(std::move(key.error()));
  if (auto real = managed::ensure_managed_directory(*root); !real) {
    return fail(std::move(real.error()));
  }
  auto destination = managed::resolve_storage_key(*root, *key);
  if (!destination) return fail(std::move(destination.error()));

  auto plan =
      managed::install_restored_blob(*staging, *destination, content->digest, capacity_check);
  if (!plan) return fail(std::move(plan.error()));
  if (auto committed = commit_restored_asset(connection, request, *content, *key); !committed) {
    return fail(managed::fail_with_rollback(std::move(committed.error()), *plan));
  }
  if (auto finished = managed::finalize_restore_files(*plan); !finished) {
    return fail(std::move(finished.error()));
  }
  return path_text(*destination);
}

}  // namespace korvale::library::repository
