// The sync store: its own connection to the learning database and, while the sync workspace is
// unlocked, the workspace's key material in memory only.
//
// Opening configures and migrates the connection as the learning store does, moves remote paths
// written under the legacy remote root to the current one, and starts Locked: nothing that needs
// the workspace keys works until the workspace is unlocked.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "ids/uuid.hpp"

namespace korvale::sync {

enum class SyncCompletenessAssurance : uint8_t {
  // Created on this device, or its row says CREATED or EXISTING: remote heads are checked
  // against the local high-water marks.
  ExistingDeviceHighWaterProtected,
  // Restored from the recovery code onto a new device identity: nothing to check against.
  FreshRecoveryCannotVerifyRemoteCompleteness,
};

// The unlocked state. The root key never leaves memory and is overwritten with zeros whenever the
// state is replaced or dropped.
struct UnlockedSyncWorkspace {
  SyncCompletenessAssurance assurance = SyncCompletenessAssurance::ExistingDeviceHighWaterProtected;
  ids::UuidBytes workspace_id{};
  ids::UuidBytes epoch_id{};
  ids::UuidBytes device_id{};
  std::array<uint8_t, 32> root_key{};

  UnlockedSyncWorkspace() = default;
  UnlockedSyncWorkspace(UnlockedSyncWorkspace&&) = delete;
  UnlockedSyncWorkspace(const UnlockedSyncWorkspace&) = delete;
  UnlockedSyncWorkspace& operator=(const UnlockedSyncWorkspace&) = delete;
  ~UnlockedSyncWorkspace();
};

class SyncRepository {
 public:
  // Takes a freshly opened connection to the learning database file. A failure closes it.
  static Result<SyncRepository> open(db::Connection connection);

  SyncRepository(SyncRepository&&) noexcept = default;
  SyncRepository& operator=(SyncRepository&&) noexcept = default;

  db::Connection& connection() { return connection_; }

  // INVALID_ARGUMENT "同步工作区尚未解锁" with reason SYNC_LOCKED while locked; otherwise the
  // unlocked fields.
  Result<const UnlockedSyncWorkspace*> require_unlocked() const;

 private:
  explicit SyncRepository(db::Connection connection) : connection_(std::move(connection)) {}

  db::Connection connection_;
  std::unique_ptr<UnlockedSyncWorkspace> unlocked_;  // absent: Locked; never copied, so the key
                                                     // lives in exactly one place
  // (data_version, total_changes) after the domain apply loop's last maintenance pass.
  std::optional<std::pair<int64_t, int64_t>> maintenance_watermark_;
};

}  // namespace korvale::sync

namespace korvale::sync::repository {

inline constexpr std::string_view kRemoteRoot = "/korvale-darurid";
inline constexpr std::string_view kLegacyRemoteRoot = "/korvale_darurid";

// DATABASE_OPEN_FAILED "无法打开霁岚英语同步数据库": the folder or the connection failed.
CoreError open_error();

// Moves every stored remote path under the legacy root followed by "/" to the current root, in
// one immediate transaction. Local segments so moved go back to PREPARED without a confirmation
// time, so they are uploaded again under their new path. Running it again changes nothing.
Status rewrite_remote_path_prefix(db::Connection& connection);

}  // namespace korvale::sync::repository
