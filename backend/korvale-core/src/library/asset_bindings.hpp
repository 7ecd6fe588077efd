// The stored bindings of managed files (one row of `asset_sync_records` per asset revision) and
// the local copies of their contents (one row of `asset_local_locations` per content hash).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "library/managed_asset_binding.hpp"

namespace korvale::library::assets {

// The binding stored for the asset revision, after the binding rules. No such revision:
// INVALID_ARGUMENT "找不到指定的学习资源" with details reason ENTITY_NOT_FOUND, entityType ASSET
// and entityId "<asset id>:<revision>". A failed read, a row that does not convert or a revision
// beyond the signed 64-bit range: DATABASE_OPERATION_FAILED "读取云资产绑定失败". A row that breaks
// the binding rules fails with their error.
Result<ManagedAssetBinding> load_asset_binding(db::Connection& connection,
                                               std::string_view asset_id, uint64_t revision);

// INVALID_ARGUMENT "云资产绑定已变更" with reason ASSET_BINDING_CONFLICT and the asset id.
CoreError binding_conflict_error(std::string_view asset_id);

// Whether the binding's asset revision has its manifest recorded. A revision beyond the signed
// 64-bit range: DATABASE_OPERATION_FAILED "asset revision"; any failure, a missing row included:
// "检查资产 manifest 失败".
Result<bool> is_manifest_published(db::Connection& connection, const ManagedAssetBinding& binding);

// Records a verified local copy of a content: AVAILABLE with the new key and size; the
// verification time never goes back. "asset size" above the signed range, "记录本地托管资产失败".
Status record_local_location(db::Connection& connection, std::string_view content_hash,
                             std::string_view storage_key, uint64_t size, int64_t verified_at_ms);

// The manifest recorded for an asset revision, none when there is no row or it is unpublished.
// Failures are plain database errors for the caller to word.
db::Expected<std::optional<AssetManifestRef>> load_published_manifest_ref(
    db::Connection& connection, std::string_view asset_id, int64_t revision);
// The same as a JSON value for sync payloads: {"opaqueObjectId", "protocolVersion"} or null.
// Failure: "读取云资产 manifest 引用失败".
Result<nlohmann::json> load_manifest_ref(db::Connection& connection, std::string_view asset_id,
                                         int64_t revision);

// Records a publication on an unpublished asset revision whose binding, content hash and size are
// unchanged; the same manifest recorded again changes nothing. A changed binding or another
// manifest is ASSET_BINDING_CONFLICT.
Status record_manifest_publication(db::Connection& connection, const ManagedAssetBinding& binding,
                                   const AssetManifestRef& manifest, int64_t published_at_ms);

// The media record of a source's current revision: "source:<id>", revision + 1, unpublished.
// "登记媒体云资产失败" when it exists already or cannot be written.
Status register_media_asset(db::Connection& connection, std::string_view source_id);
// The record of a subtitle track: "subtitle:<id>", revision 1, unless it exists. A track of
// another source inserts nothing. "登记字幕云资产失败".
Status register_subtitle_asset(db::Connection& connection, std::string_view source_id,
                               std::string_view track_id);

}  // namespace korvale::library::assets
