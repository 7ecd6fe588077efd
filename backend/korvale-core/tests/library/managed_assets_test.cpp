// Managed-asset sync on the local side: pending uploads, manifest publication, restore planning,
// restore capacity and the ingest of verified downloads, with the placement's own edge cases.
#include "library/managed_assets.hpp"

#include <gtest/gtest.h>

#include "codec/json_reader.hpp"
#include "library/asset_bindings.hpp"
#include "library/restore_placement.hpp"
#include "library_fixture.hpp"

namespace korvale::library::testing {
namespace {

using repository::IngestVerifiedAssetRequest;
using repository::MarkAssetManifestPublishedRequest;

class ManagedAssets : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    media("lesson.mp4", "lesson video");
    media("lesson.srt", srt("Sentence", 3));
    auto report = import_folder(media_);
    ASSERT_TRUE(report);
    source_ = report->sources[0].sourceId;
  }

  // Saves a recording; returns the attempt's binding.
  ManagedAssetBinding save_recording(const std::string& bytes) {
    const fs::path take = media("take-" + std::to_string(++takes_) + ".wav", bytes);
    repository::SavePronunciationAttemptRequest request;
    request.clientRequestId = ids::new_uuid_v7();
    request.sourceId = source_;
    request.recordingPath = take.string();
    request.durationMs = 900;
    request.createdAtMs = now_ms_ + takes_;
    auto saved = library().save_pronunciation_attempt(request);
    EXPECT_TRUE(saved) << saved.error().message;
    return *assets::load_asset_binding(db(), "recording:" + saved->id, 1);
  }

  Result<bool> publish(const ManagedAssetBinding& binding, const std::string& object,
                       std::optional<std::string> id = {}) {
    return library().mark_asset_manifest_published(MarkAssetManifestPublishedRequest{
        id.value_or(ids::new_uuid_v7()), binding, AssetManifestRef{1, sha(object)},
        binding.createdAtMs + 5});
  }

  fs::path blob_of(const ManagedAssetBinding& binding) {
    return root_ / "blobs" / binding.contentHash.substr(0, 2) / binding.contentHash;
  }

  fs::path stage(std::string_view bytes) {
    const fs::path path = staging_ / (ids::new_uuid_v7() + ".partial");
    write_file(path, bytes);
    return path;
  }

  std::string source_;
  int takes_ = 0;
};

// ---- uploads and publication -------------------------------------------------------------

TEST_F(ManagedAssets, APublishedRecordingLeavesThePendingList) {
  const auto binding = save_recording("RIFF one");
  auto pending = library().list_pending_recording_uploads(1);
  ASSERT_TRUE(pending) << pending.error().message;
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_EQ((*pending)[0].binding, binding);
  EXPECT_EQ((*pending)[0].localPath, blob_of(binding).string());

  const std::string id = ids::new_uuid_v7();
  ASSERT_TRUE(publish(binding, "manifest", id));
  auto replay = publish(binding, "manifest", id);
  ASSERT_TRUE(replay);
  EXPECT_TRUE(*replay);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE operation = "
                  "'MARK_ASSET_MANIFEST_PUBLISHED'"),
            1);
  const auto payload = text(
      "SELECT payload_json FROM sync_outbox WHERE operation = 'MARK_ASSET_MANIFEST_PUBLISHED'");
  EXPECT_EQ(payload.find("{\"binding\":"), 0u);
  EXPECT_LT(payload.find("\"logicalOperationId\""), payload.find("\"manifest\""));
  EXPECT_EQ(payload.find(' '), std::string::npos);
  ASSERT_TRUE(publish(binding, "manifest")) << "the same manifest again changes nothing";

  auto other = publish(binding, "another manifest");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().details["reason"], "ASSET_BINDING_CONFLICT");
  auto after = library().list_pending_recording_uploads(1);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->empty());
}

TEST_F(ManagedAssets, PublicationChecks) {
  const auto binding = save_recording("RIFF one");
  struct Case {
    const char* name;
    MarkAssetManifestPublishedRequest request;
    const char* field;
    const char* message;
  };
  MarkAssetManifestPublishedRequest good{ids::new_uuid_v7(), binding, AssetManifestRef{1, sha("m")},
                                         binding.createdAtMs};
  auto v4 = good;
  v4.clientRequestId = "0f8fad5b-d9cb-469f-a165-70867728950e";
  auto upper = good;
  std::transform(upper.manifest.opaqueObjectId.begin(), upper.manifest.opaqueObjectId.end(),
                 upper.manifest.opaqueObjectId.begin(), ::toupper);
  auto early = good;
  early.publishedAtMs = binding.createdAtMs - 1;
  const Case cases[] = {
      {"v4 id", v4, "clientRequestId", "必须是 UUIDv7"},
      {"upper-case object id", upper, "manifest", "资产 manifest 引用无效"},
      {"before creation", early, "publishedAtMs", "manifest 发布时间早于资产创建时间"},
  };
  for (const auto& c : cases) {
    auto refused = library().mark_asset_manifest_published(c.request);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().message, c.message) << c.name;
    EXPECT_EQ(refused.error().details["field"], c.field) << c.name;
  }
  EXPECT_TRUE(library().mark_asset_manifest_published(good)) << "created time itself is fine";
}

TEST_F(ManagedAssets, DamagedUploadsAreMarkedAndSkippedOrRefused) {
  const auto first = save_recording("RIFF first");
  const auto second = save_recording("RIFF second");
  const auto third = save_recording("RIFF third");
  write_file(blob_of(second), "RIFF wrong!");
  auto all = library().list_pending_asset_uploads(3);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message, "待上传资产已损坏");
  EXPECT_EQ(all.error().details["reason"], "MANAGED_LIBRARY_STORAGE_FAILURE");
  EXPECT_EQ(text("SELECT availability FROM asset_local_locations WHERE content_hash = '" +
                 second.contentHash + "'"),
            "CORRUPT");

  write_file(blob_of(second), "RIFF second");  // repaired by hand; the mark stays
  fs::remove(blob_of(first));
  auto recordings = library().list_pending_recording_uploads(3);
  ASSERT_TRUE(recordings) << recordings.error().message;
  ASSERT_EQ(recordings->size(), 1u);
  EXPECT_EQ((*recordings)[0].binding, third);
  EXPECT_EQ(text("SELECT availability FROM asset_local_locations WHERE content_hash = '" +
                 first.contentHash + "'"),
            "UNAVAILABLE")
      << "a missing copy is not called damaged";

  for (uint32_t limit : {0u, 1001u}) {
    auto refused = library().list_pending_asset_uploads(limit);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "资产分页大小必须在 1 到 1000 之间");
  }
}

TEST_F(ManagedAssets, TheFirstRecordingListingRegistersOldRecordingsOnce) {
  const auto binding = save_recording("RIFF old");
  ASSERT_TRUE(db().exec("DELETE FROM asset_sync_records"));
  auto pending = library().list_pending_recording_uploads(5);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_EQ((*pending)[0].binding, binding);
  ASSERT_TRUE(db().exec("DELETE FROM asset_sync_records"));
  auto again = library().list_pending_recording_uploads(5);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty()) << "the backfill runs once per opened store";
}

// ---- restores -----------------------------------------------------------------------------

TEST_F(ManagedAssets, RestoresArePlannedForPublishedContentThatIsNotHere) {
  const auto binding = save_recording("RIFF take");
  ASSERT_TRUE(publish(binding, "manifest"));
  auto none = library().list_pending_asset_restores(10);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  ASSERT_TRUE(
      db().exec("UPDATE asset_local_locations SET availability = 'CORRUPT', "
                "verified_at_ms = NULL"));
  auto listed = library().list_pending_asset_restores(10);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].binding, binding);
  EXPECT_EQ((*listed)[0].manifest, (AssetManifestRef{1, sha("manifest")}));

  const auto attempt = *binding.association.pronunciationAttemptId;
  auto restore = library().get_recording_asset_restore(attempt);
  ASSERT_TRUE(restore);
  ASSERT_TRUE(*restore);
  EXPECT_EQ((*restore)->binding, binding);
  auto unknown = library().get_recording_asset_restore(ids::new_uuid_v7());
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(*unknown);
  auto malformed = library().get_recording_asset_restore("nope");
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().details["field"], "pronunciationAttemptId");
}

TEST_F(ManagedAssets, RestoreCapacityChecksTheWorkspacesOwnStagingFolder) {
  fs::create_directories(staging_);
  std::vector<std::string> purposes;
  capacity_ = [&](const fs::path&, uint64_t, std::string_view purpose) -> Status {
    purposes.emplace_back(purpose);
    return {};
  };
  reopen();
  ASSERT_TRUE(library().ensure_managed_asset_restore_capacity(staging_.string(), 10));
  EXPECT_EQ(purposes, (std::vector<std::string>{"STAGING", "MANAGED_CAS"}));
  EXPECT_TRUE(library().ensure_managed_asset_restore_capacity(
      (root_ / ".." / "asset-restore-staging").string(), kMaxAssetFileSize));

  fs::create_directory_symlink(staging_, dir_.path() / "linked");
  fs::create_directories(dir_.path() / "elsewhere");
  struct Case {
    std::string path;
    uint64_t bytes;
    const char* message;
  };
  const Case cases[] = {
      {staging_.string(), kMaxAssetFileSize + 1, "托管资产超过 256 GiB 安全上限"},
      {(dir_.path() / "missing").string(), 1, "找不到资产恢复暂存目录"},
      {(dir_.path() / "linked").string(), 1, "资产恢复暂存路径必须是常规目录"},
      {(dir_.path() / "elsewhere").string(), 1, "资产恢复暂存目录与工作区不匹配"},
  };
  for (const auto& c : cases) {
    auto refused = library().ensure_managed_asset_restore_capacity(c.path, c.bytes);
    ASSERT_FALSE(refused) << c.path;
    EXPECT_EQ(refused.error().message, c.message) << c.path;
  }
  reopen(false);
  auto in_memory = library().ensure_managed_asset_restore_capacity(staging_.string(), 1);
  ASSERT_FALSE(in_memory);
  EXPECT_EQ(in_memory.error().message, "托管资产恢复仅支持文件工作区");
}

TEST_F(ManagedAssets, AVerifiedDownloadIsPlacedRecordedAndItsStagingFileRemoved) {
  const auto binding = save_recording("RIFF take");
  ASSERT_TRUE(publish(binding, "manifest"));
  fs::remove(blob_of(binding));
  ASSERT_TRUE(
      db().exec("UPDATE asset_local_locations SET availability = 'UNAVAILABLE', "
                "verified_at_ms = NULL"));
  const fs::path staged = stage("RIFF take");
  auto path = library().ingest_verified_asset(IngestVerifiedAssetRequest{binding, staged, 42});
  ASSERT_TRUE(path) << path.error().message << path.error().details.dump();
  EXPECT_EQ(*path, blob_of(binding).string());
  EXPECT_EQ(read_file(blob_of(binding)), "RIFF take");
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(text("SELECT availability FROM asset_local_locations"), "AVAILABLE");

  auto twice =
      library().ingest_verified_asset(IngestVerifiedAssetRequest{binding, stage("RIFF take"), 7});
  ASSERT_TRUE(twice);
  EXPECT_EQ(count("SELECT verified_at_ms FROM asset_local_locations"), 42)
      << "the verification time never goes back";
}

TEST_F(ManagedAssets, IngestRefusals) {
  const auto binding = save_recording("RIFF take");
  const auto unpublished = save_recording("RIFF unpublished");
  ASSERT_TRUE(publish(binding, "manifest"));
  const fs::path sub = staging_ / "deeper" / (ids::new_uuid_v7() + ".partial");
  write_file(sub, "RIFF take");
  write_file(staging_ / "0f8fad5b-d9cb-469f-a165-70867728950e.partial", "RIFF take");
  struct Case {
    const char* name;
    IngestVerifiedAssetRequest request;
    const char* message;
  };
  const Case cases[] = {
      {"other bytes", {binding, stage("RIFF tak3"), 1}, "云资产绑定已变更"},
      {"unpublished", {unpublished, stage("RIFF unpublished"), 1}, "云资产绑定已变更"},
      {"negative time", {binding, stage("RIFF take"), -1}, "资产校验时间不能为负数"},
      {"v4 name",
       {binding, (staging_ / "0f8fad5b-d9cb-469f-a165-70867728950e.partial"), 1},
       "资产恢复暂存文件名无效"},
      {"one folder too deep", {binding, sub, 1}, "资产恢复暂存文件超出工作区私有目录"},
  };
  const auto before = read_file(blob_of(binding));
  for (const auto& c : cases) {
    auto refused = library().ingest_verified_asset(c.request);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().message, c.message) << c.name;
  }
  EXPECT_EQ(read_file(blob_of(binding)), before);
  reopen(false);
  auto in_memory = library().ingest_verified_asset({binding, stage("RIFF take"), 1});
  ASSERT_FALSE(in_memory);
  EXPECT_EQ(in_memory.error().message, "托管资产恢复仅支持文件工作区");
}

// A subtitle restored from another device fills the track's cues when it has none, and must give
// the track's cue manifest.
TEST_F(ManagedAssets, ARestoredSubtitleRestoresItsCues) {
  reopen(false);  // a workspace without managed store registers subtitle assets
  media("b/talk.mp3", "talk");
  media("b/talk.srt", srt("Talk", 2));
  ASSERT_TRUE(import_folder(media_ / "b", 2000));
  reopen(true);
  const auto track =
      text("SELECT id FROM subtitle_tracks WHERE content_hash = '" + sha(srt("Talk", 2)) + "'");
  auto binding = *assets::load_asset_binding(db(), "subtitle:" + track, 1);
  ASSERT_TRUE(publish(binding, "subtitle manifest"));
  ASSERT_TRUE(db().exec("DELETE FROM subtitle_cues WHERE track_id = '" + track + "'"));

  auto wrong = library().ingest_verified_asset({binding, stage(srt("Tulk", 2)), 1});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().details["reason"], "SUBTITLE_CUE_MANIFEST_MISMATCH");
  EXPECT_EQ(wrong.error().details["trackId"], track);

  auto restored = library().ingest_verified_asset({binding, stage(srt("Talk", 2)), 1});
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(count("SELECT COUNT(*) FROM subtitle_cues WHERE track_id = '" + track + "'"), 2);
  ASSERT_TRUE(library().ingest_verified_asset({binding, stage(srt("Talk", 2)), 2}))
      << "stored cues are kept and checked";
  EXPECT_EQ(count("SELECT COUNT(*) FROM subtitle_cues WHERE track_id = '" + track + "'"), 2);
}

// ---- the placement and its commit protocol ------------------------------------------------

class RestorePlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "blobs" / expected_.hash.substr(0, 2));
    fs::create_directories(staging_folder_);
    write_file(staging_, "restored bytes");
  }
  korvale::testing::TempDir dir_;
  const fs::path root_ = dir_.path() / "managed-library";
  const fs::path staging_folder_ = dir_.path() / "asset-restore-staging";
  const fs::path staging_ = staging_folder_ / (ids::new_uuid_v7() + ".partial");
  const managed::ExpectedContent expected_{sha("restored bytes"), 14};
  const fs::path destination_ = root_ / "blobs" / expected_.hash.substr(0, 2) / expected_.hash;

  std::vector<std::string> shard_names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(destination_.parent_path())) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(RestorePlacement, AnIntactDestinationIsKeptAndTheStagingFileUntouched) {
  write_file(destination_, "restored bytes");
  auto plan = managed::install_restored_blob(staging_, destination_, expected_, unlimited_capacity);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->outcome, managed::ManagedRestorePlan::Outcome::AlreadyPresent);
  EXPECT_TRUE(fs::exists(staging_));
  ASSERT_TRUE(managed::rollback_restore_files(*plan));
  EXPECT_TRUE(fs::exists(destination_)) << "a rollback never removes what was already there";
}

TEST_F(RestorePlacement, ADamagedDestinationIsSetAsideAndComesBackOnRollback) {
  write_file(destination_, "damaged");
  auto plan = managed::install_restored_blob(staging_, destination_, expected_, unlimited_capacity);
  ASSERT_TRUE(plan) << plan.error().message;
  ASSERT_TRUE(plan->quarantine);
  EXPECT_EQ(read_file(destination_), "restored bytes");
  EXPECT_EQ(read_file(*plan->quarantine), "damaged");
  EXPECT_TRUE(plan->quarantine->filename().string().ends_with(".corrupt"));
  ASSERT_TRUE(managed::rollback_restore_files(*plan));
  EXPECT_EQ(read_file(destination_), "damaged");
  EXPECT_TRUE(fs::exists(staging_));
  EXPECT_EQ(shard_names(), std::vector<std::string>{expected_.hash});
}

TEST_F(RestorePlacement, FinishingRemovesStagingAndQuarantine) {
  write_file(destination_, "damaged");
  auto plan = managed::install_restored_blob(staging_, destination_, expected_, unlimited_capacity);
  ASSERT_TRUE(plan);
  ASSERT_TRUE(managed::finalize_restore_files(*plan));
  EXPECT_FALSE(fs::exists(staging_));
  EXPECT_EQ(shard_names(), std::vector<std::string>{expected_.hash});
}

TEST_F(RestorePlacement, APutBackOntoAnOccupiedNameIsReportedAndLeavesBothFiles) {
  managed::ManagedRestorePlan plan{staging_, destination_,
                                   destination_.parent_path() / ".x.corrupt",
                                   managed::ManagedRestorePlan::Outcome::None};
  write_file(*plan.quarantine, "old");
  write_file(destination_, "someone else's");
  auto rolled = managed::rollback_restore_files(plan);
  ASSERT_FALSE(rolled);
  EXPECT_EQ(rolled.error().details["reason"], "QUARANTINE_DESTINATION_OCCUPIED");
  EXPECT_TRUE(rolled.error().retryable);
  EXPECT_EQ(read_file(destination_), "someone else's");
  EXPECT_EQ(read_file(*plan.quarantine), "old");

  auto combined = managed::fail_with_rollback(CoreError::database_operation("x"), plan);
  EXPECT_EQ(combined.message, "资产恢复提交失败，且文件状态未能完全回滚");
  EXPECT_EQ(combined.details["primaryCode"], "DATABASE_OPERATION_FAILED");
  EXPECT_EQ(combined.details["rollbackReason"], "QUARANTINE_DESTINATION_OCCUPIED");
  EXPECT_EQ(combined.details["quarantinePresent"], true);
}

TEST_F(RestorePlacement, BytesThatDoNotVerifyAreRolledBack) {
  const managed::ExpectedContent other{sha("other bytes!!!"), 14};
  const fs::path other_destination = root_ / "blobs" / other.hash.substr(0, 2) / other.hash;
  auto plan =
      managed::install_restored_blob(staging_, other_destination, other, unlimited_capacity);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().message, "托管学习资源完整性校验失败");
  EXPECT_FALSE(fs::exists(other_destination));
  EXPECT_TRUE(fs::exists(staging_));
}

}  // namespace
}  // namespace korvale::library::testing
