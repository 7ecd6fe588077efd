// The local side of managed-asset sync: which asset revisions still have to be uploaded (their
// files verified first), recording a published manifest, which published revisions still have to
// be restored, whether the disk can take a download, and taking in a downloaded, verified file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "library/managed_asset_binding.hpp"
#include "library/managed_files.hpp"

namespace korvale::library::repository {

inline constexpr std::string_view kMarkPublishedOperation = "MARK_ASSET_MANIFEST_PUBLISHED";
inline constexpr uint32_t kMaxAssetPage = 1000;

struct PendingManagedAssetUpload {
  ManagedAssetBinding binding;
  std::string localPath;
  bool operator==(const PendingManagedAssetUpload&) const = default;
};

struct PendingManagedAssetRestore {
  ManagedAssetBinding binding;
  AssetManifestRef manifest;
  bool operator==(const PendingManagedAssetRestore&) const = default;
};

struct MarkAssetManifestPublishedRequest {
  std::string clientRequestId;
  ManagedAssetBinding binding;
  AssetManifestRef manifest;
  int64_t publishedAtMs = 0;
};

struct IngestVerifiedAssetRequest {
  ManagedAssetBinding binding;
  std::string stagingPath;
  int64_t verifiedAtMs = 0;
};

// Unpublished revisions whose content is available here, every listed file verified first. A file
// of other bytes is marked CORRUPT (and a missing one UNAVAILABLE); the recordings-only listing
// skips such files, the listing of all kinds fails with "待上传资产已损坏". A file that cannot be
// read for another reason is skipped or fails the listing without a mark.
Result<std::vector<PendingManagedAssetUpload>> collect_pending_uploads(
    db::Connection& connection, const std::optional<std::filesystem::path>& managed_root,
    uint32_t limit, bool recordings_only);
Result<std::vector<PendingManagedAssetUpload>> list_pending_asset_uploads(
    db::Connection& connection, const std::optional<std::filesystem::path>& managed_root,
    uint32_t limit);
// First gives every pronunciation attempt's current recording an asset record, once per opened
// store (`backfilled` is the store's flag).
Result<std::vector<PendingManagedAssetUpload>> list_pending_recording_uploads(
    db::Connection& connection, const std::optional<std::filesystem::path>& managed_root,
    uint32_t limit, bool& backfilled);

// Records the publication and its sync event; idempotent by the client's request id.
Result<bool> mark_asset_manifest_published(db::Connection& connection,
                                           const MarkAssetManifestPublishedRequest& request);

// The published object of an attempt's current recording, if any.
Result<std::optional<PendingManagedAssetRestore>> get_recording_asset_restore(
    db::Connection& connection, std::string_view pronunciation_attempt_id);
// Published revisions whose content is not available here.
Result<std::vector<PendingManagedAssetRestore>> list_pending_asset_restores(
    db::Connection& connection, uint32_t limit);

// The folder of restore downloads beside the managed store.
inline constexpr std::string_view kRestoreStagingFolder = "asset-restore-staging";

// The staging folder given must be this workspace's own, and both it and the store must keep room
// for the download.
Status ensure_managed_asset_restore_capacity(
    const std::optional<std::filesystem::path>& managed_root,
    const managed::CapacityCheck& capacity_check, std::string_view staging_directory,
    uint64_t expected_bytes);

// Checks a downloaded file against its published binding, places it in the managed store and
// records it (restoring a subtitle's cues when the track has none). Returns the stored file's path.
Result<std::string> ingest_verified_asset(db::Connection& connection,
                                          const std::optional<std::filesystem::path>& managed_root,
                                          const managed::CapacityCheck& capacity_check,
                                          const IngestVerifiedAssetRequest& request);

}  // namespace korvale::library::repository
