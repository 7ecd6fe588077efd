// The stored bindings of managed files: one row of `asset_sync_records` per asset revision.
#pragma once

#include <cstdint>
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

}  // namespace korvale::library::assets
