// Two devices keep one workspace in step through a real WebDAV drive (Apache httpd with mod_dav on
// loopback): the marker and every segment are uploaded only if absent, read back and confirmed;
// the other device restores from the recovery code and the downloaded marker, lists the drive,
// downloads and ingests. Gaps, a fork, tampered and misnamed objects and asset objects go the same
// way. Afterwards nothing readable may be on the drive, and no key or code anywhere on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "sync/crypto/asset_crypto.hpp"
#include "sync_store_fixture.hpp"
#include "sync_test_bytes.hpp"
#include "webdav_server.hpp"

namespace korvale::sync {
namespace {

namespace fs = std::filesystem;
using testing::Device;
using testing::kNow;

// Words and meanings that must never reach the drive in clear.
constexpr const char* kWords[] = {"quizzicalwombat", "xylophonicpear", "zephyrquartz",
                                  "jubilantmoss",    "vortexlantern",  "mirthfulgale"};
constexpr const char* kMeaning = "绝密释义甲乙丙";

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool contains(const std::vector<uint8_t>& haystack, std::span<const uint8_t> needle) {
  return !needle.empty() && std::search(haystack.begin(), haystack.end(), needle.begin(),
                                        needle.end()) != haystack.end();
}

bool contains(const std::vector<uint8_t>& haystack, std::string_view needle) {
  return contains(haystack,
                  std::span(reinterpret_cast<const uint8_t*>(needle.data()), needle.size()));
}

class WebDavSync : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* device : {"a", "a2", "b"}) fs::create_directories(dir_.path() / device);
    std::string error;
    server_ = korvale::testing::WebDavServer::start(&error);
    ASSERT_TRUE(server_) << error;
  }

  // Collects words with a user meaning through the learning store of the device.
  void collect(Device& device, std::initializer_list<const char*> words, int64_t at) {
    for (const char* word : words) {
      learning::repository::CollectLearningItemRequest request;
      request.clientRequestId = ids::new_uuid_v7();
      request.target = {learning::LearningItemKind::Word, word, "en"};
      request.userMeaning = kMeaning;
      request.importance = 3;
      request.reviewKinds = {learning::ReviewKind::MeaningRecall};
      request.occurredAtMs = at;
      ASSERT_TRUE(learning::repository::collect_learning_item(device.learning(), request));
    }
  }

  // The application's upload loop: a leftover candidate first, else a new segment; upload only
  // if absent, read back, confirm with what was read. Returns the paths uploaded.
  std::vector<std::string> upload(Device& device, int64_t at) {
    std::vector<std::string> paths;
    for (int pass = 0; pass < 1000; ++pass) {
      auto candidates = device.sync().list_sync_upload_candidates(1);
      EXPECT_TRUE(candidates);
      std::optional<PreparedSyncSegment> segment;
      if (!candidates->empty()) {
        segment = candidates->front();
      } else {
        auto prepared = device.sync().prepare_sync_segment(at);
        EXPECT_TRUE(prepared) << (prepared ? "" : prepared.error().message);
        if (!prepared || !*prepared) break;
        segment = **prepared;
      }
      const auto& object = segment->object;
      server_->make_collections(object.remote_path);
      const auto put = server_->put(object.remote_path, object.envelope);
      EXPECT_TRUE(put.status == 201 || put.status == 412) << put.status;
      const auto read_back = server_->get(object.remote_path);
      EXPECT_EQ(read_back.status, 200);
      auto confirmed = device.sync().confirm_sync_upload(object.remote_path, read_back.body, at);
      EXPECT_TRUE(confirmed) << (confirmed ? "" : confirmed.error().message);
      paths.push_back(object.remote_path);
    }
    return paths;
  }

  SyncIngestResult download_and_ingest(Device& device, const std::string& path, int64_t at) {
    const auto object = server_->get(path);
    EXPECT_EQ(object.status, 200) << path;
    auto result = device.sync().ingest_sync_envelope(path, object.body, at);
    EXPECT_TRUE(result) << (result ? "" : result.error().message);
    return result ? *result : SyncIngestResult{};
  }

  std::unique_ptr<korvale::testing::WebDavServer> server_;
  korvale::testing::TempDir dir_;
};

TEST_F(WebDavSync, TwoDevicesThroughARealDrive) {
  Device a(dir_.file("a/korvale.db"));
  auto created = a.sync().create_workspace(kNow);
  ASSERT_TRUE(created);
  const std::string recovery_code = created->recovery_code;
  const auto root_key = recovery_code::parse(recovery_code)->root_key;
  server_->make_collections(created->marker.remote_path);
  ASSERT_EQ(server_->put(created->marker.remote_path, created->marker.envelope).status, 201);
  // Immutable objects: a second upload under the same name is refused, as is a stranger.
  EXPECT_EQ(server_->put(created->marker.remote_path, created->marker.envelope).status, 412);
  EXPECT_EQ(server_->request("GET", created->marker.remote_path, {}, {}, false).status, 401);

  collect(a, {kWords[0], kWords[1]}, kNow);
  const auto first_upload = upload(a, kNow + 1);
  ASSERT_EQ(first_upload.size(), 1u);

  // Device B joins from the code and the marker it downloads.
  Device b(dir_.file("b/korvale.db"));
  const auto marker = server_->get(created->marker.remote_path);
  ASSERT_EQ(marker.status, 200);
  auto restored = b.sync().restore_workspace(recovery_code, marker.body, kNow + 2);
  ASSERT_TRUE(restored) << restored.error().message;
  const std::string folder = "/korvale-darurid/v1/workspaces/" + created->workspace_id +
                             "/epochs/" + created->epoch_id + "/segments/" + created->device_id +
                             "/";
  auto listed = server_->list_files(folder);
  ASSERT_EQ(listed.size(), 1u);
  for (const auto& [path, size] : listed) {
    EXPECT_EQ(download_and_ingest(b, path, kNow + 3).disposition,
              SyncIngestDisposition(ingest::Ready{}));
  }

  // Gaps: three more segments, downloaded newest first.
  std::vector<std::string> later;
  for (int i = 2; i < 5; ++i) {
    collect(a, {kWords[i]}, kNow + 10 + i);
    auto paths = upload(a, kNow + 10 + i);
    later.insert(later.end(), paths.begin(), paths.end());
  }
  ASSERT_EQ(later.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<ingest::GapPending>(
      download_and_ingest(b, later[2], kNow + 20).disposition));
  EXPECT_TRUE(std::holds_alternative<ingest::GapPending>(
      download_and_ingest(b, later[1], kNow + 20).disposition));
  EXPECT_EQ(download_and_ingest(b, later[0], kNow + 20).disposition,
            SyncIngestDisposition(ingest::Ready{}));
  auto status = b.sync().get_sync_status({});
  ASSERT_TRUE(status);
  EXPECT_EQ(status->pending_gap_count, 0u);
  EXPECT_EQ(b.count("SELECT COUNT(*) FROM sync_received_segments WHERE chain_state = 'READY'"), 4);

  // A fork: a copy of A's closed database writes the same next sequence.
  a.reopen();
  fs::copy_file(a.path(), dir_.file("a2/korvale.db"));
  Device a2(dir_.file("a2/korvale.db"));
  ASSERT_TRUE(a.sync().unlock_workspace(recovery_code, marker.body));
  ASSERT_TRUE(a2.sync().unlock_workspace(recovery_code, marker.body));
  collect(a, {kWords[5]}, kNow + 30);
  collect(a2, {"anotherbranchword"}, kNow + 30);
  const auto branch = upload(a, kNow + 31);
  const auto other_branch = upload(a2, kNow + 31);
  ASSERT_EQ(branch.size(), 1u);
  ASSERT_EQ(other_branch.size(), 1u);
  ASSERT_NE(branch[0], other_branch[0]);
  EXPECT_EQ(download_and_ingest(b, branch[0], kNow + 40).disposition,
            SyncIngestDisposition(ingest::Ready{}));
  EXPECT_TRUE(std::holds_alternative<ingest::Fork>(
      download_and_ingest(b, other_branch[0], kNow + 40).disposition));
  EXPECT_EQ(b.sync().list_sync_conflicts()->size(), 1u);

  // The drive turns against us: a tampered segment and a copy under another name.
  const fs::path stored = server_->data_folder() / branch[0].substr(1);
  auto tampered = read_file(stored);
  tampered[tampered.size() - 5] ^= 0x20;
  const std::string tampered_path = folder + std::string(64, 'e') + ".kvseg";
  ASSERT_EQ(server_->put(tampered_path, tampered).status, 201);
  const std::string misnamed_path = folder + std::string(64, 'f') + ".kvseg";
  ASSERT_EQ(server_->put(misnamed_path, read_file(stored)).status, 201);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(download_and_ingest(b, tampered_path, kNow + 50).disposition,
              SyncIngestDisposition(ingest::Invalid{"AUTHENTICATION_FAILED"}));
    EXPECT_EQ(download_and_ingest(b, misnamed_path, kNow + 50).disposition,
              SyncIngestDisposition(ingest::Invalid{"REMOTE_PATH_HASH_MISMATCH"}));
  }
  EXPECT_EQ(b.count("SELECT COUNT(*) FROM sync_invalid_objects"), 2);
  EXPECT_EQ(b.count("SELECT SUM(observation_count) FROM sync_invalid_objects"), 4);

  // Assets sealed by A, stored under their opaque ids, opened by B.
  const std::string chunk_text = std::string("asset chunk ") + kWords[0] + " " + kMeaning;
  std::vector<uint8_t> chunk(chunk_text.begin(), chunk_text.end());
  auto sealed = a.sync().seal_asset_object(asset_crypto::AssetDomain::ContentChunk,
                                           digest::to_hex(digest::sha256(chunk)),
                                           std::vector<uint8_t>(chunk));
  ASSERT_TRUE(sealed);
  const std::string asset_path = "/korvale-darurid/v1/workspaces/" + created->workspace_id +
                                 "/assets/" + sealed->opaque_object_id;
  server_->make_collections(asset_path);
  ASSERT_EQ(server_->put(asset_path, sealed->envelope).status, 201);
  auto downloaded = server_->get(asset_path);
  auto opened = b.sync().open_asset_object(asset_crypto::AssetDomain::ContentChunk,
                                           sealed->opaque_object_id, downloaded.body);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, chunk);

  // Nothing readable on the drive; no key and no code anywhere on disk.
  std::string key_hex = sync::testing::hex(root_key);
  std::string key_hex_upper = key_hex;
  for (auto& c : key_hex_upper) c = static_cast<char>(std::toupper(c));
  std::vector<fs::path> drive_files;
  for (const auto& entry : fs::recursive_directory_iterator(server_->server_folder())) {
    if (entry.is_regular_file()) drive_files.push_back(entry.path());
  }
  std::vector<fs::path> local_files;
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    if (entry.is_regular_file()) local_files.push_back(entry.path());
  }
  ASSERT_GE(drive_files.size(), 8u);
  EXPECT_TRUE(std::any_of(local_files.begin(), local_files.end(),
                          [](const fs::path& path) { return path.string().ends_with("-wal"); }));
  for (const auto& path : drive_files) {
    const auto bytes = read_file(path);
    for (const char* word : kWords) EXPECT_FALSE(contains(bytes, word)) << path << " " << word;
    EXPECT_FALSE(contains(bytes, kMeaning)) << path;
    EXPECT_FALSE(contains(bytes, "LEARNING_ITEM")) << path;
    EXPECT_FALSE(contains(bytes, "asset chunk")) << path;
  }
  for (const auto& path : drive_files) {
    const auto bytes = read_file(path);
    EXPECT_FALSE(contains(bytes, root_key)) << path;
    EXPECT_FALSE(contains(bytes, key_hex)) << path;
    EXPECT_FALSE(contains(bytes, key_hex_upper)) << path;
    EXPECT_FALSE(contains(bytes, recovery_code)) << path;
  }
  for (const auto& path : local_files) {
    const auto bytes = read_file(path);
    EXPECT_FALSE(contains(bytes, root_key)) << path;
    EXPECT_FALSE(contains(bytes, key_hex)) << path;
    EXPECT_FALSE(contains(bytes, key_hex_upper)) << path;
    EXPECT_FALSE(contains(bytes, recovery_code)) << path;
  }
  // The words are on the devices, of course; the search above would have found them.
  EXPECT_TRUE(std::any_of(local_files.begin(), local_files.end(), [](const fs::path& path) {
    return contains(read_file(path), kWords[0]);
  }));
}

}  // namespace
}  // namespace korvale::sync
