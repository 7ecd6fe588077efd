// The sync functions' commands, against the real sync store of a workspace database file.
#include <gtest/gtest.h>

#include <vector>

#include "command_fixtures.hpp"
#include "database/connection.hpp"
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

  // Read beside the workspace through a connection of the test's own.
  int64_t outbox_rows() {
    auto connection = db::Connection::open(dir_.file("korvale.db"));
    EXPECT_TRUE(connection);
    auto statement = connection->prepare_uncached("SELECT COUNT(*) FROM sync_outbox");
    auto row = statement.step();
    EXPECT_TRUE(row && *row);
    return row && *row ? statement.column_int64(0) : -1;
  }

  korvale::testing::TempDir dir_;
};

using AssetDomain = sync::asset_crypto::AssetDomain;

TEST_F(SyncCommands, PreparationQueuesTheOutboxBeforeTheLockedStoreRefuses) {
  ASSERT_TRUE(call<calls::CollectLearningItem>(*handle_, requests::collect("harbour")));
  const int64_t collected = outbox_rows();
  auto locked = call<calls::PrepareSyncSegment>(*handle_, requests::kNowMs);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().details, R"({"reason":"SYNC_LOCKED"})");
  const int64_t queued = outbox_rows();
  EXPECT_GT(queued, collected) << "the checkpoint export stays committed";

  ASSERT_TRUE(handle_->request<CreateSyncWorkspace>({}));
  auto prepared = call<calls::PrepareSyncSegment>(*handle_, requests::kNowMs + 1);
  ASSERT_TRUE(prepared) << prepared.error().message;
  ASSERT_TRUE(*prepared);
  EXPECT_EQ((*prepared)->event_count, static_cast<uint32_t>(queued));
  auto candidates = call<calls::ListSyncUploadCandidates>(*handle_, 5u);
  ASSERT_TRUE(candidates);
  ASSERT_EQ(candidates->size(), 1u);
  EXPECT_EQ(candidates->front().object.envelope, (*prepared)->object.envelope);
}

TEST_F(SyncCommands, AssetLengthsAreCheckedAgainOnTheWorkspaceThread) {
  const std::string digest(64, 'a');
  auto empty =
      call<calls::SealAssetObject>(*handle_, AssetDomain::Manifest, digest, std::vector<uint8_t>{});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().details, R"({"field":"plaintext","reason":"ASSET_OBJECT_TOO_LARGE"})");
  auto short_envelope = call<calls::OpenAssetObject>(*handle_, AssetDomain::ContentChunk, digest,
                                                     std::vector<uint8_t>(108, 1));
  ASSERT_FALSE(short_envelope);
  EXPECT_EQ(short_envelope.error().details,
            R"({"field":"envelopeBytes","reason":"INVALID_ASSET_ENVELOPE"})");
  auto locked = call<calls::OpenAssetObject>(*handle_, AssetDomain::ContentChunk, digest,
                                             std::vector<uint8_t>(109, 1));
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().details, R"({"reason":"SYNC_LOCKED"})");
}

TEST_F(SyncCommands, ARefusedRecoveryCodeIsConsumedAndNeverEchoed) {
  const std::string wrong = "se1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq";
  auto refused = call<calls::UnlockSyncWorkspace>(
      *handle_, sync::crypto::SecretText(std::string(wrong)), std::vector<uint8_t>(10, 0));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.find(wrong), std::string::npos);
  EXPECT_EQ(refused.error().details.find(wrong), std::string::npos);

  sync::crypto::SecretText code{std::string(wrong)};
  auto inspected = bridge::functions::Function<calls::InspectSyncRecoveryCode>::job(code);
  ASSERT_FALSE(inspected);
  EXPECT_NE(inspected.error().details.find("INVALID_RECOVERY_CODE"), std::string::npos);
  EXPECT_TRUE(code.value.empty()) << "the inspection took the code over";
}

}  // namespace
}  // namespace korvale::workspace
