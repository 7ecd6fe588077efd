// The sync functions' commands, against the real sync store of a workspace database file.
#include <gtest/gtest.h>

#include "command_fixtures.hpp"
#include "sync/sync_repository.hpp"
#include "temp_dir.hpp"

namespace korvale::workspace {
namespace {

// Creates the sync workspace on the workspace thread, which leaves the sync store unlocked.
struct CreateSyncWorkspace {
  static constexpr const CommandKind& kind = probe::Of<calls::SetWordbookScope>::kind;
  using Request = NoRequest;
  using Response = void;
  static Status run(WorkerStores& stores, NoRequest&) {
    auto created = stores.sync->create_workspace(requests::kNowMs);
    if (!created) return fail(std::move(created.error()));
    return {};
  }
};

// Whether the sync store holds its keys.
struct SyncUnlocked {
  static constexpr const CommandKind& kind = probe::Of<calls::SetWordbookScope>::kind;
  using Request = NoRequest;
  using Response = bool;
  static Result<bool> run(WorkerStores& stores, NoRequest&) { return stores.sync->is_unlocked(); }
};

class SyncCommands : public StartedWorkspace {
 protected:
  std::string database_path() override { return dir_.file("korvale.db"); }
  korvale::testing::TempDir dir_;
};

TEST_F(SyncCommands, LockWipesTheKeysOfAnUnlockedStoreAndIsHarmlessWhenLocked) {
  EXPECT_EQ(handle_->request<SyncUnlocked>({}), false) << "a workspace opens locked";
  EXPECT_TRUE(call<calls::LockSyncWorkspace>(*handle_));
  ASSERT_TRUE(handle_->request<CreateSyncWorkspace>({}));
  EXPECT_EQ(handle_->request<SyncUnlocked>({}), true);
  EXPECT_TRUE(call<calls::LockSyncWorkspace>(*handle_));
  EXPECT_EQ(handle_->request<SyncUnlocked>({}), false);
}

}  // namespace
}  // namespace korvale::workspace
