// The recording policy as the sync domain uses it: the questions about stored rules, and the
// reconciliation that applies every stored rule again while received events are applied.
#include <gtest/gtest.h>

#include "codec/record_json.hpp"
#include "library/asset_bindings.hpp"
#include "library/recording_policy.hpp"
#include "library_fixture.hpp"

namespace korvale::library::testing {
namespace {

class RecordingPolicySync : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    media("talk.mp3", "talk");
    auto report = import_folder(media_);
    ASSERT_TRUE(report);
    source_ = report->sources[0].sourceId;
  }

  // An attempt received from another device (no file here), with its recording record.
  std::string add_attempt(int64_t created_at_ms) {
    const std::string id = ids::new_uuid_v7();
    EXPECT_TRUE(db().exec(
        "INSERT INTO pronunciation_attempts (id, source_id, recording_path, recording_storage_key,"
        " recording_content_hash, recording_size_bytes, duration_ms, created_at_ms) VALUES ('" +
        id + "', '" + source_ + "', 'attempt-ref/" + id + "', 'k', '" + sha(id) + "', 4, 10, " +
        std::to_string(created_at_ms) + ")"));
    EXPECT_TRUE(db().exec(
        "INSERT INTO asset_sync_records (asset_id, revision, kind, display_name, media_type,"
        " created_at_ms, content_hash, file_size_bytes, source_id, pronunciation_attempt_id)"
        " VALUES ('recording:" +
        id + "', 1, 'SELECTED_RECORDING', 'echo.wav', 'audio/wav', " +
        std::to_string(created_at_ms) + ", '" + sha(id) + "', 4, '" + source_ + "', '" + id +
        "')"));
    return id;
  }

  void store_preference(const std::string& key, const std::string& value, int64_t at) {
    auto stmt = db().prepare_uncached(
        "INSERT INTO user_preferences (key, value_json, revision, updated_at_ms) VALUES (?1, ?2, "
        "1, ?3) ON CONFLICT (key) DO UPDATE SET value_json = excluded.value_json");
    stmt.bind(1, key).bind(2, value).bind(3, at);
    ASSERT_TRUE(stmt.execute());
  }

  std::string removal_key() const { return std::string(kRemovedSourceKeyPrefix) + source_; }
  std::string removal(int64_t through) const {
    return R"({"schemaVersion":1,"sourceId":")" + source_ + R"(","throughCreatedAtMs":)" +
           std::to_string(through) + "}";
  }

  std::string source_;
};

TEST_F(RecordingPolicySync, AStoredRemovalCoversAttemptsUpToItsTime) {
  EXPECT_FALSE(*recording_policy::read_policy_flag(db(), source_, 10));
  store_preference(removal_key(), removal(100), 500);
  EXPECT_TRUE(*recording_policy::read_policy_flag(db(), source_, 100));
  EXPECT_TRUE(*recording_policy::read_policy_flag(db(), source_, 5));
  EXPECT_FALSE(*recording_policy::read_policy_flag(db(), source_, 101));
  store_preference(removal_key(), "{not json", 500);
  auto unreadable = recording_policy::read_policy_flag(db(), source_, 5);
  ASSERT_TRUE(unreadable);
  EXPECT_FALSE(*unreadable) << "a value that does not read counts as no rule";
  EXPECT_FALSE(recording_policy::reconcile_recordings(db(), 1000))
      << "but it fails the reconciliation";
}

TEST_F(RecordingPolicySync, ReconcilingRemovesLateAttemptsAndChangesNothingTheSecondTime) {
  store_preference(removal_key(), removal(100), 500);
  const auto covered = add_attempt(100);
  const auto later = add_attempt(101);
  ASSERT_TRUE(recording_policy::reconcile_recordings(db(), 1000));
  EXPECT_EQ(count("SELECT COUNT(*) FROM pronunciation_attempts WHERE id = '" + covered + "'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pronunciation_attempts WHERE id = '" + later + "'"), 1);
  const auto rows = count("SELECT COUNT(*) FROM asset_sync_records");
  ASSERT_TRUE(recording_policy::reconcile_recordings(db(), 2000));
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset_sync_records"), rows);
}

TEST_F(RecordingPolicySync, AResolutionWaitsForTheRecordItBuildsOn) {
  const auto attempt = add_attempt(50);
  auto previous = *assets::load_asset_binding(db(), "recording:" + attempt, 1);
  auto winner = previous;
  winner.revision = 3;
  const std::string key = std::string(kResolvedAssetKeyPrefix) + previous.assetId;
  store_preference(key,
                   codec::to_json_text(RecordingResolution{
                       1, previous, winner, AssetManifestRef{1, sha("winning manifest")}}),
                   500);
  EXPECT_TRUE(recording_policy::binding_matches(previous, winner));
  auto stored = recording_policy::read_policy_record(db(), previous.assetId);
  ASSERT_TRUE(stored);
  ASSERT_TRUE(*stored);
  EXPECT_EQ((*stored)->binding, winner);
  EXPECT_FALSE(*recording_policy::read_policy_record(db(), "recording:other"));

  ASSERT_TRUE(db().exec("DELETE FROM asset_sync_records"));
  ASSERT_TRUE(recording_policy::reconcile_recordings(db(), 1000)) << "skipped, not failed";
  EXPECT_EQ(count("SELECT COUNT(*) FROM asset_sync_records"), 0);

  ASSERT_TRUE(db().exec(
      "INSERT INTO asset_sync_records (asset_id, revision, kind, display_name, media_type,"
      " created_at_ms, content_hash, file_size_bytes, source_id, pronunciation_attempt_id)"
      " VALUES ('" +
      previous.assetId + "', 1, 'SELECTED_RECORDING', 'echo.wav', 'audio/wav', 50, '" +
      previous.contentHash + "', 4, '" + source_ + "', '" + attempt + "')"));
  ASSERT_TRUE(recording_policy::reconcile_recordings(db(), 1000));
  EXPECT_EQ(
      count("SELECT recording_revision FROM pronunciation_attempts WHERE id = '" + attempt + "'"),
      3);
  EXPECT_EQ(text("SELECT manifest_opaque_object_id FROM asset_sync_records WHERE revision = 3"),
            sha("winning manifest"));
}

TEST_F(RecordingPolicySync, BindingsMatchInEverythingButTheRevision) {
  const auto attempt = add_attempt(50);
  auto a = *assets::load_asset_binding(db(), "recording:" + attempt, 1);
  auto b = a;
  b.revision = 9;
  EXPECT_TRUE(recording_policy::binding_matches(a, b));
  b.displayName = "other.wav";
  EXPECT_FALSE(recording_policy::binding_matches(a, b));
}

}  // namespace
}  // namespace korvale::library::testing
