#include <gtest/gtest.h>

#include <functional>

#include "sync/codec/sync_objects.hpp"
#include "sync/crypto/secret_memory.hpp"
#include "sync_store_fixture.hpp"
#include "sync_test_bytes.hpp"

namespace korvale::sync {
namespace {

using testing::create_workspace;
using testing::Device;
using testing::kNow;
using testing::WorkspaceKeys;

class WorkspaceLifecycle : public ::testing::Test {
 protected:
  korvale::testing::TempDir dir_;
  Device a_{dir_.file("a.db")};
  Device b_{dir_.file("b.db")};
};

void expect_error(const CoreError& error, ErrorKind kind, std::string_view message,
                  const nlohmann::json& details) {
  EXPECT_EQ(error.kind, kind);
  EXPECT_EQ(error.message, message);
  EXPECT_EQ(error.details, details);
  EXPECT_FALSE(error.retryable);
}

// Received events and keys are the user's data too: each commit is synced before it is answered.
TEST_F(WorkspaceLifecycle, TheSyncConnectionSyncsEveryCommit) {
  auto synchronous = a_.sync().connection().prepare_uncached("PRAGMA synchronous");
  ASSERT_TRUE(*synchronous.step());
  EXPECT_EQ(synchronous.column_int64(0), 2) << "FULL";
}

TEST_F(WorkspaceLifecycle, CreateStoresTheWorkspaceAndUnlocksIt) {
  auto created = a_.sync().create_workspace(0);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->recovery_code.size(), 88u);
  EXPECT_TRUE(created->recovery_code.starts_with("se1"));
  EXPECT_EQ(created->marker.remote_path,
            "/korvale-darurid/v1/workspaces/" + created->workspace_id + "/workspace.marker");
  EXPECT_EQ(created->marker.envelope_hash_hex,
            sync::testing::hex(digest::blake3(created->marker.envelope)));
  EXPECT_LE(created->marker.envelope.size(), codec::kMarkerEnvelopeLimit);
  EXPECT_EQ(created->assurance, SyncCompletenessAssurance::ExistingDeviceHighWaterProtected);
  EXPECT_EQ(*SyncRepository::inspect_recovery_code(created->recovery_code), created->workspace_id);
  for (const auto& id : {created->workspace_id, created->epoch_id, created->device_id}) {
    EXPECT_EQ(ids::uuid_version(*ids::parse_uuid(id)), 7) << id;
  }
  EXPECT_EQ(a_.text("SELECT restore_mode FROM sync_workspaces"), "CREATED");
  EXPECT_EQ(a_.text("SELECT hex(marker_hash) FROM sync_workspaces"),
            a_.text("SELECT hex(workspace_key_proof_hash) FROM sync_devices WHERE is_local = 1"));
  EXPECT_EQ(a_.count("SELECT COUNT(*) FROM sync_known_device_heads WHERE contiguous_sequence = 0"
                     " AND high_water_sequence = 0"),
            1);
  EXPECT_TRUE(a_.sync().require_unlocked());
}

TEST_F(WorkspaceLifecycle, UnlockAfterARestartWithTheCodeAndTheMarker) {
  const auto keys = create_workspace(a_);
  a_.reopen();
  ASSERT_FALSE(a_.sync().require_unlocked());
  auto unlocked = a_.sync().unlock_workspace(keys.recovery_code, keys.marker);
  ASSERT_TRUE(unlocked) << unlocked.error().message;
  EXPECT_EQ(unlocked->workspace_id, ids::format_uuid(keys.workspace_id));
  EXPECT_EQ(unlocked->device_id, ids::format_uuid(keys.device_id));
  EXPECT_EQ(unlocked->assurance, SyncCompletenessAssurance::ExistingDeviceHighWaterProtected);
  a_.sync().lock();
  a_.sync().lock();
  expect_error(a_.sync().list_sync_conflicts().error(), ErrorKind::InvalidArgument,
               "同步工作区尚未解锁", {{"reason", "SYNC_LOCKED"}});
  ASSERT_TRUE(a_.sync().unlock_workspace(keys.recovery_code, keys.marker));
}

TEST_F(WorkspaceLifecycle, UnlockRefusesCodesAndMarkersThatDoNotFit) {
  const auto keys = create_workspace(a_);
  const auto other = create_workspace(b_);
  std::string upper = keys.recovery_code;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  // The same marker content sealed again with another nonce: it opens, but is not the stored one.
  auto resealed = [&] {
    auto envelope = codec::decode_envelope(keys.marker, codec::kMarkerEnvelopeLimit);
    auto plaintext = crypto::open_with_derived_key(
        keys.root_key, keys.workspace_id, crypto::kWorkspaceMarkerKeyLabel, keys.workspace_id,
        keys.workspace_id, envelope->nonce, envelope->header, envelope->ciphertext);
    envelope->nonce[0] ^= 1;
    envelope->ciphertext.clear();
    EXPECT_TRUE(crypto::seal_with_derived_key(
        keys.root_key, keys.workspace_id, crypto::kWorkspaceMarkerKeyLabel, keys.workspace_id,
        keys.workspace_id, envelope->nonce, envelope->header, *plaintext, envelope->ciphertext));
    return *codec::encode_envelope(*envelope);
  }();
  auto tampered = keys.marker;
  tampered[tampered.size() - 3] ^= 1;
  const struct {
    const char* name;
    std::string code;
    std::vector<uint8_t> marker;
    std::string_view reason;
    std::string_view message;
  } cases[] = {
      {"upper-case code", upper, keys.marker, "INVALID_RECOVERY_CODE", "恢复码格式或校验和无效"},
      {"another workspace's marker", keys.recovery_code, other.marker,
       "WORKSPACE_CREDENTIAL_MISMATCH", "恢复码与工作区标记不匹配"},
      {"marker not an envelope",
       keys.recovery_code,
       {1, 2, 3},
       "INVALID_WORKSPACE_MARKER",
       "工作区标记编码无效"},
      {"marker that does not open", keys.recovery_code, tampered, "INVALID_WORKSPACE_MARKER",
       "工作区标记认证失败"},
      {"resealed marker", keys.recovery_code, resealed, "WORKSPACE_CREDENTIAL_MISMATCH",
       "恢复码或工作区标记与本机数据不匹配"},
      {"a database of another workspace", other.recovery_code, other.marker,
       "WORKSPACE_CREDENTIAL_MISMATCH", "恢复码或工作区标记与本机数据不匹配"},
  };
  for (const auto& c : cases) {
    a_.reopen();
    auto result = a_.sync().unlock_workspace(c.code, c.marker);
    ASSERT_FALSE(result) << c.name;
    expect_error(result.error(), ErrorKind::InvalidArgument, c.message,
                 {{"reason", std::string(c.reason)}});
    EXPECT_FALSE(a_.sync().require_unlocked()) << c.name;
  }
}

// Markers whose envelope decodes but whose header or content is malformed, sealed properly.
TEST_F(WorkspaceLifecycle, TheMarkerCheckNamesEachMalformedPart) {
  const auto keys = create_workspace(a_);
  const auto seal = [&](std::vector<uint8_t> header, std::vector<uint8_t> content) {
    codec::SyncEnvelope envelope;
    envelope.header = header;
    EXPECT_TRUE(crypto::seal_with_derived_key(
        keys.root_key, keys.workspace_id, crypto::kWorkspaceMarkerKeyLabel, keys.workspace_id,
        keys.workspace_id, envelope.nonce, envelope.header, content, envelope.ciphertext));
    return *codec::encode_envelope(envelope);
  };
  const auto good_header = *codec::encode_marker_header(keys.workspace_id);
  const auto other_id = *ids::parse_uuid("0190a000-0000-7000-8000-00000000beef");
  const codec::WorkspaceMarker content{keys.workspace_id, keys.epoch_id,
                                       crypto::root_key_commitment(keys.root_key)};
  auto other_content = content;
  other_content.workspace_id = other_id;
  auto v4_epoch = content;
  v4_epoch.epoch_id = *ids::parse_uuid("0190a000-0000-4000-8000-000000000001");
  auto wrong_commitment = content;
  wrong_commitment.commitment[0] ^= 1;
  const struct {
    const char* name;
    std::vector<uint8_t> marker;
    std::string_view reason;
    std::string_view message;
  } cases[] = {
      {"header of three entries", seal({0xA3, 0, 1, 1}, *codec::encode_workspace_marker(content)),
       "INVALID_WORKSPACE_MARKER", "工作区标记头无效"},
      {"header of another workspace",
       seal(*codec::encode_marker_header(other_id), *codec::encode_workspace_marker(content)),
       "WORKSPACE_CREDENTIAL_MISMATCH", "恢复码与工作区标记不匹配"},
      {"content not a marker", seal(good_header, {0xA0}), "INVALID_WORKSPACE_MARKER",
       "工作区标记内容无效"},
      {"content of another workspace",
       seal(good_header, *codec::encode_workspace_marker(other_content)),
       "WORKSPACE_CREDENTIAL_MISMATCH", "工作区标记内容与恢复码不匹配"},
      {"commitment of another key",
       seal(good_header, *codec::encode_workspace_marker(wrong_commitment)),
       "WORKSPACE_CREDENTIAL_MISMATCH", "恢复码与工作区标记不匹配"},
      {"epoch not version 7", seal(good_header, *codec::encode_workspace_marker(v4_epoch)),
       "INVALID_WORKSPACE_MARKER", "工作区标记中的同步时期无效"},
  };
  for (const auto& c : cases) {
    auto result = b_.sync().restore_workspace(keys.recovery_code, c.marker, kNow);
    ASSERT_FALSE(result) << c.name;
    expect_error(result.error(), ErrorKind::InvalidArgument, c.message,
                 {{"reason", std::string(c.reason)}});
  }
  EXPECT_EQ(b_.count("SELECT COUNT(*) FROM sync_workspaces"), 0);
}

TEST_F(WorkspaceLifecycle, RestoreGivesANewDeviceEveryTime) {
  const auto keys = create_workspace(a_);
  auto first = b_.sync().restore_workspace(keys.recovery_code, keys.marker, kNow);
  ASSERT_TRUE(first) << first.error().message;
  auto second = b_.sync().restore_workspace(keys.recovery_code, keys.marker, kNow + 1);
  ASSERT_TRUE(second);
  EXPECT_NE(first->device_id, second->device_id);
  EXPECT_EQ(second->workspace_id, ids::format_uuid(keys.workspace_id));
  EXPECT_EQ(second->epoch_id, ids::format_uuid(keys.epoch_id));
  EXPECT_EQ(second->assurance,
            SyncCompletenessAssurance::FreshRecoveryCannotVerifyRemoteCompleteness);
  EXPECT_EQ(b_.count("SELECT COUNT(*) FROM sync_devices"), 1);
  b_.reopen();
  auto unlocked = b_.sync().unlock_workspace(keys.recovery_code, keys.marker);
  ASSERT_TRUE(unlocked) << unlocked.error().message;
  EXPECT_EQ(unlocked->device_id, second->device_id);
  EXPECT_EQ(unlocked->assurance,
            SyncCompletenessAssurance::FreshRecoveryCannotVerifyRemoteCompleteness);
}

TEST_F(WorkspaceLifecycle, CreateOverAWorkspaceClearsItAndQueuesEveryChangeAgain) {
  const auto old_keys = create_workspace(a_);
  a_.collect("apple");
  auto prepared = a_.sync().prepare_sync_segment(kNow);
  ASSERT_TRUE(prepared && *prepared);
  ASSERT_TRUE(a_.sync().confirm_sync_upload((*prepared)->object.remote_path,
                                            (*prepared)->object.envelope, kNow));
  ASSERT_GT(a_.count("SELECT COUNT(*) FROM sync_outbox WHERE state = 'DELIVERED'"), 0);

  ASSERT_TRUE(a_.sync().create_workspace(kNow + 5));
  EXPECT_EQ(a_.count("SELECT COUNT(*) FROM sync_outbox WHERE state = 'DELIVERED'"), 0);
  EXPECT_EQ(a_.count("SELECT COUNT(*) FROM sync_outbox WHERE attempt_count = 0"
                     " AND delivered_at_ms IS NULL"),
            a_.count("SELECT COUNT(*) FROM sync_outbox"));
  EXPECT_EQ(a_.count("SELECT COUNT(*) FROM sync_local_segments"), 0);
  EXPECT_EQ(a_.count("SELECT COUNT(*) FROM sync_workspaces"), 1);
  auto unlocked = a_.sync().unlock_workspace(old_keys.recovery_code, old_keys.marker);
  ASSERT_FALSE(unlocked);
  EXPECT_EQ(unlocked.error().details["reason"], "WORKSPACE_CREDENTIAL_MISMATCH");
}

TEST_F(WorkspaceLifecycle, ANegativeTimeFailsBeforeAnythingIsCleared) {
  create_workspace(a_);
  expect_error(a_.sync().create_workspace(-1).error(), ErrorKind::InvalidArgument, "时间不能为负数",
               {{"field", "createdAtMs"}});
  const auto keys = create_workspace(b_);
  expect_error(a_.sync().restore_workspace(keys.recovery_code, keys.marker, -1).error(),
               ErrorKind::InvalidArgument, "时间不能为负数", {{"field", "restoredAtMs"}});
  EXPECT_EQ(a_.count("SELECT COUNT(*) FROM sync_workspaces"), 1);
}

// A failing commit leaves the old workspace: its rows, its delivered outbox rows and its key in
// memory. A trigger on the store's connection makes the new workspace row violate a deferred
// foreign key, so the COMMIT itself fails.
TEST_F(WorkspaceLifecycle, AFailedCommitKeepsTheOldWorkspace) {
  const auto keys = create_workspace(a_);
  a_.collect("apple");
  auto prepared = a_.sync().prepare_sync_segment(kNow);
  ASSERT_TRUE(prepared && *prepared);
  ASSERT_TRUE(a_.sync().confirm_sync_upload((*prepared)->object.remote_path,
                                            (*prepared)->object.envelope, kNow));
  const auto delivered = a_.count("SELECT COUNT(*) FROM sync_outbox WHERE state = 'DELIVERED'");
  auto& store = a_.sync().connection();
  ASSERT_TRUE(store.exec(
      "CREATE TEMP TABLE parent (id TEXT PRIMARY KEY);"
      "CREATE TEMP TABLE child (id TEXT REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
      "CREATE TEMP TRIGGER break_commit AFTER INSERT ON main.sync_workspaces BEGIN"
      " INSERT INTO child VALUES ('missing'); END"));
  const auto other = create_workspace(b_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::optional<CoreError> result;
    if (attempt == 0) {
      auto created = a_.sync().create_workspace(kNow);
      if (!created) result = created.error();
    } else {
      auto restored = a_.sync().restore_workspace(other.recovery_code, other.marker, kNow);
      if (!restored) result = restored.error();
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, CoreError::database_operation(attempt == 0 ? "提交同步工作区失败"
                                                                  : "提交恢复同步工作区失败"));
    EXPECT_FALSE(store.in_transaction());
    EXPECT_EQ(a_.text("SELECT workspace_id FROM sync_workspaces"),
              ids::format_uuid(keys.workspace_id));
    EXPECT_EQ(a_.count("SELECT COUNT(*) FROM sync_outbox WHERE state = 'DELIVERED'"), delivered);
    EXPECT_EQ(a_.count("SELECT COUNT(*) FROM sync_local_segments"), 1);
    // The old key is still the one in memory.
    auto status = a_.sync().get_sync_status({});
    ASSERT_TRUE(status);
    EXPECT_EQ(status->workspace_id, ids::format_uuid(keys.workspace_id));
  }
}

TEST_F(WorkspaceLifecycle, InspectionReadsTheWorkspaceWithoutAStore) {
  const auto keys = create_workspace(a_);
  EXPECT_EQ(*SyncRepository::inspect_recovery_code(keys.recovery_code),
            ids::format_uuid(keys.workspace_id));
  // A well-formed code whose workspace id is not a version-7 UUID.
  const auto v4 = *ids::parse_uuid("0190a000-0000-4000-8000-000000000001");
  auto code = recovery_code::encode(v4, keys.root_key);
  ASSERT_TRUE(code);
  expect_error(SyncRepository::inspect_recovery_code(*code).error(), ErrorKind::InvalidArgument,
               "恢复码中的工作区标识无效", {{"reason", "INVALID_RECOVERY_CODE"}});
  expect_error(SyncRepository::inspect_recovery_code("se1qqqq").error(), ErrorKind::InvalidArgument,
               "恢复码格式或校验和无效", {{"reason", "INVALID_RECOVERY_CODE"}});
}

TEST_F(WorkspaceLifecycle, UnlockNeedsExactlyOneWorkspaceAndItsLocalDevice) {
  const auto keys = create_workspace(a_);
  a_.reopen();
  a_.exec("PRAGMA foreign_keys = OFF; UPDATE sync_devices SET is_local = 0;");
  expect_error(a_.sync().unlock_workspace(keys.recovery_code, keys.marker).error(),
               ErrorKind::InvalidArgument, "本地同步设备元数据无效",
               {{"reason", "LOCAL_DEVICE_METADATA_INVALID"}});
  a_.exec(
      "UPDATE sync_devices SET is_local = 1; INSERT INTO sync_workspaces SELECT 'x', epoch_id, 1,"
      " root_key_commitment, marker_hash, active_device_id, 'CREATED', 0, 0 FROM sync_workspaces");
  expect_error(a_.sync().unlock_workspace(keys.recovery_code, keys.marker).error(),
               ErrorKind::InvalidArgument, "本地同步工作区元数据缺失或冲突",
               {{"reason", "WORKSPACE_METADATA_MISSING"}});
  a_.exec("DELETE FROM sync_workspaces WHERE workspace_id = 'x'");
  ASSERT_TRUE(a_.sync().unlock_workspace(keys.recovery_code, keys.marker));
}

}  // namespace
}  // namespace korvale::sync
