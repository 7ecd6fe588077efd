#include <gtest/gtest.h>

#include "sync/codec/sync_objects.hpp"
#include "sync_store_fixture.hpp"
#include "sync_test_bytes.hpp"

namespace korvale::sync {
namespace {

using testing::BuiltSegment;
using testing::create_workspace;
using testing::Device;
using testing::failed_with;
using testing::foreign_segment;
using testing::kNow;
using testing::SegmentSpec;

const ids::UuidBytes kDeviceC = *ids::parse_uuid("0190a000-0000-7000-8000-00000000000c");
const ids::UuidBytes kDeviceD = *ids::parse_uuid("0190a000-0000-7000-8000-00000000000d");

// Device A creates the workspace; device B restores it and ingests what others wrote.
class SegmentIngest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = create_workspace(a_);
    auto restored = b_.sync().restore_workspace(keys_.recovery_code, keys_.marker, kNow);
    ASSERT_TRUE(restored) << restored.error().message;
  }

  struct Sent {
    SegmentSpec spec;
    BuiltSegment built;
    std::string path;
  };
  Sent make(SegmentSpec spec) {
    auto built = testing::build_segment(keys_.root_key, spec);
    auto path = testing::path_of(spec, built);
    return {std::move(spec), std::move(built), std::move(path)};
  }
  Sent chain(const ids::UuidBytes& device, uint64_t sequence, const Sent* parent) {
    return make(foreign_segment(keys_, device, sequence,
                                parent ? std::optional(parent->built.hash) : std::nullopt));
  }
  SyncIngestResult ingest(const Sent& sent, int64_t at = kNow) {
    return ingest(sent.path, sent.built.envelope, at);
  }
  SyncIngestResult ingest(const std::string& path, const std::vector<uint8_t>& bytes,
                          int64_t at = kNow) {
    auto result = b_.sync().ingest_sync_envelope(path, bytes, at);
    EXPECT_TRUE(result) << (result ? "" : result.error().message);
    return result ? std::move(*result) : SyncIngestResult{};
  }
  std::string chain_state(const Sent& sent) {
    return b_.text("SELECT chain_state FROM sync_received_segments WHERE envelope_hash = x'" +
                   sent.built.hash_hex + "'");
  }
  std::string head(const ids::UuidBytes& device) {
    return b_.text(
        "SELECT contiguous_sequence || '/' || high_water_sequence FROM"
        " sync_known_device_heads WHERE device_id = '" +
        ids::format_uuid(device) + "'");
  }
  int64_t gaps() { return b_.count("SELECT COUNT(*) FROM sync_pending_gaps"); }

  korvale::testing::TempDir dir_;
  Device a_{dir_.file("a.db")};
  Device b_{dir_.file("b.db")};
  testing::WorkspaceKeys keys_;
};

TEST_F(SegmentIngest, AnotherDevicesSegmentIsReadyOnceAndThenADuplicate) {
  a_.collect("apple");
  auto prepared = a_.sync().prepare_sync_segment(kNow);
  ASSERT_TRUE(prepared && *prepared);
  const auto& object = (*prepared)->object;
  const auto result = ingest(object.remote_path, object.envelope, kNow + 3);
  EXPECT_EQ(result.disposition, SyncIngestDisposition(ingest::Ready{}));
  EXPECT_EQ(result.device_id, (*prepared)->device_id);
  EXPECT_EQ(result.epoch_id, (*prepared)->epoch_id);
  EXPECT_EQ(result.sequence_number, 1u);
  EXPECT_EQ(result.envelope_hash_hex, object.envelope_hash_hex);
  EXPECT_EQ(head(keys_.device_id), "1/1");
  EXPECT_EQ(b_.text("SELECT domain_state || '/' || received_at_ms FROM sync_received_segments"),
            "PENDING/" + std::to_string(kNow + 3));
  EXPECT_EQ(b_.text("SELECT lower(hex(workspace_key_proof_hash)) || '/' || first_seen_at_ms FROM"
                    " sync_devices WHERE is_local = 0"),
            object.envelope_hash_hex + "/" + std::to_string(kNow + 3));

  const auto again = ingest(object.remote_path, object.envelope, kNow + 50);
  EXPECT_EQ(again.disposition, SyncIngestDisposition(ingest::Duplicate{}));
  EXPECT_EQ(again.sequence_number, 1u);
  EXPECT_EQ(b_.text("SELECT last_seen_at_ms FROM sync_devices WHERE is_local = 0"),
            std::to_string(kNow + 3));
  // A device's own segments come back as duplicates too.
  auto own = a_.sync().ingest_sync_envelope(object.remote_path, object.envelope, kNow);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->disposition, SyncIngestDisposition(ingest::Duplicate{}));
}

struct InvalidCase {
  const char* name;
  std::function<std::pair<std::string, std::vector<uint8_t>>(SegmentIngest&)> object;
  std::string reason;
};

TEST_F(SegmentIngest, ObjectsThatFailVerificationAreRecordedOnce) {
  const auto valid = chain(kDeviceC, 1, nullptr);
  auto tampered = valid.built.envelope;
  tampered[tampered.size() - 20] ^= 1;
  auto other_workspace = foreign_segment(keys_, kDeviceC, 1);
  other_workspace.workspace_id = kDeviceD;
  auto old_epoch = foreign_segment(keys_, kDeviceC, 1);
  old_epoch.epoch_id = *ids::parse_uuid("0190a000-0000-7000-8000-0000000000e0");
  auto v4_device =
      foreign_segment(keys_, *ids::parse_uuid("0190a000-0000-4000-8000-000000000001"), 1);
  auto first_with_parent = foreign_segment(keys_, kDeviceC, 1, digest::Digest32{});
  auto second_without = foreign_segment(keys_, kDeviceC, 2);
  auto sequence_zero = foreign_segment(keys_, kDeviceC, 0);
  auto future_time = foreign_segment(keys_, kDeviceC, 1);
  future_time.created_at_ms = uint64_t{1} << 63;
  const std::pair<SegmentSpec, std::string> specs[] = {
      {other_workspace, "WORKSPACE_MISMATCH"},    {old_epoch, "WORKSPACE_MISMATCH"},
      {v4_device, "INVALID_UUID_VERSION"},        {first_with_parent, "INVALID_CHAIN_POSITION"},
      {second_without, "INVALID_CHAIN_POSITION"}, {sequence_zero, "INVALID_CHAIN_POSITION"},
      {future_time, "INVALID_CHAIN_POSITION"},
  };
  std::vector<std::tuple<std::string, std::vector<uint8_t>, std::string>> objects = {
      {valid.path, tampered, "AUTHENTICATION_FAILED"},
      {valid.path, {}, "ENVELOPE_SIZE_OUT_OF_RANGE"},
      {valid.path, {0xA4, 0x00, 0x02}, "UNSUPPORTED_PROTOCOL_VERSION"},
      {valid.path.substr(0, valid.path.size() - 6) + ".other", valid.built.envelope,
       "REMOTE_PATH_HASH_MISMATCH"},
  };
  for (const auto& [spec, reason] : specs) {
    const auto sent = make(spec);
    objects.emplace_back(sent.path, sent.built.envelope, reason);
  }
  for (const auto& [path, bytes, reason] : objects) {
    const auto result = ingest(path, bytes);
    EXPECT_EQ(result.disposition, SyncIngestDisposition(ingest::Invalid{reason})) << reason;
    EXPECT_FALSE(result.device_id || result.epoch_id || result.sequence_number) << reason;
    EXPECT_EQ(result.envelope_hash_hex, sync::testing::hex(digest::blake3(bytes)));
  }
  EXPECT_EQ(b_.count("SELECT COUNT(*) FROM sync_invalid_objects"),
            static_cast<int64_t>(objects.size()));
  EXPECT_EQ(b_.count("SELECT COUNT(*) FROM sync_received_segments"), 0);
  EXPECT_EQ(b_.count("SELECT COUNT(*) FROM sync_devices"), 1);

  // The same object under the same path again: one row, counted twice, the later reason and time.
  ingest(valid.path, tampered, kNow + 9);
  EXPECT_EQ(b_.text("SELECT observation_count || '/' || first_observed_at_ms || '/' ||"
                    " last_observed_at_ms || '/' || reason || '/' || object_size FROM"
                    " sync_invalid_objects WHERE object_hash = x'" +
                    sync::testing::hex(digest::blake3(tampered)) + "'"),
            "2/" + std::to_string(kNow) + "/" + std::to_string(kNow + 9) +
                "/AUTHENTICATION_FAILED/" + std::to_string(tampered.size()));
}

TEST_F(SegmentIngest, AnOverlongPathIsRecordedByItsFirst1024Characters) {
  const auto sent = chain(kDeviceC, 1, nullptr);
  const std::string exactly = "/" + std::string(4095, 'p');
  EXPECT_EQ(ingest(exactly, sent.built.envelope).disposition,
            SyncIngestDisposition(ingest::Invalid{"REMOTE_PATH_HASH_MISMATCH"}));
  std::string longer = "/";
  while (longer.size() < 4097) longer += "复";
  const auto result = ingest(longer, sent.built.envelope);
  EXPECT_EQ(result.disposition, SyncIngestDisposition(ingest::Invalid{"REMOTE_PATH_TOO_LONG"}));
  std::string expected = "/";
  for (int i = 0; i < 1023; ++i) expected += "复";
  EXPECT_EQ(result.remote_path, expected);
  EXPECT_EQ(
      b_.count("SELECT COUNT(*) FROM sync_invalid_objects WHERE remote_path = '" + expected + "'"),
      1);
}

TEST_F(SegmentIngest, ArgumentsAreCheckedBeforeTheLock) {
  b_.sync().lock();
  EXPECT_TRUE(failed_with(b_.sync().ingest_sync_envelope("/x", {}, -1),
                          CoreError::invalid_field("observedAtMs", "时间不能为负数")));
  EXPECT_EQ(b_.sync().ingest_sync_envelope("/x", {}, 0).error().details["reason"], "SYNC_LOCKED");
}

TEST_F(SegmentIngest, GapsCloseWhenTheirParentsArrive) {
  const auto one = chain(kDeviceC, 1, nullptr);
  const auto two = chain(kDeviceC, 2, &one);
  const auto three = chain(kDeviceC, 3, &two);
  EXPECT_EQ(ingest(three).disposition,
            SyncIngestDisposition(ingest::GapPending{2, two.built.hash_hex}));
  EXPECT_EQ(ingest(two).disposition,
            SyncIngestDisposition(ingest::GapPending{1, one.built.hash_hex}));
  EXPECT_EQ(chain_state(two), "GAP");  // a GAP parent does not count
  EXPECT_EQ(gaps(), 2);
  EXPECT_EQ(head(kDeviceC), "0/3");
  EXPECT_EQ(ingest(one).disposition, SyncIngestDisposition(ingest::Ready{}));
  EXPECT_EQ(chain_state(two), "READY");
  EXPECT_EQ(chain_state(three), "READY");
  EXPECT_EQ(gaps(), 0);
  EXPECT_EQ(head(kDeviceC), "3/3");

  const auto d1 = chain(kDeviceD, 1, nullptr);
  const auto d2 = chain(kDeviceD, 2, &d1);
  const auto d3 = chain(kDeviceD, 3, &d2);
  ingest(d1);
  ingest(d3);
  EXPECT_EQ(ingest(d2).disposition, SyncIngestDisposition(ingest::Ready{}));
  EXPECT_EQ(head(kDeviceD), "3/3");
}

TEST_F(SegmentIngest, RetryingGapsRewalksEveryChain) {
  EXPECT_TRUE(failed_with(b_.sync().retry_sync_gaps(-1),
                          CoreError::invalid_field("retriedAtMs", "时间不能为负数")));
  auto none = b_.sync().retry_sync_gaps(kNow);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->resolved_gap_count, 0u);
  EXPECT_EQ(none->remaining_gap_count, 0u);

  const auto one = chain(kDeviceC, 1, nullptr);
  const auto two = chain(kDeviceC, 2, &one);
  const auto three = chain(kDeviceC, 3, &two);
  ingest(two);
  ingest(three);
  EXPECT_TRUE(failed_with(b_.sync().retry_sync_gaps(kNow - 1),
                          CoreError::database_operation("更新同步缺口重试时间失败")));
  EXPECT_EQ(b_.count("SELECT COUNT(*) FROM sync_pending_gaps WHERE last_retried_at_ms IS NULL"), 2);
  // The parent arrives behind the store's back (as an older version could leave it): the retry
  // walks the chain and closes both gaps.
  b_.exec("INSERT INTO sync_received_segments SELECT x'" + one.built.hash_hex +
          "', workspace_id, epoch_id, device_id, '0190a000-0000-7000-8000-0000000000f1', 1, NULL,"
          " remote_path || '.1', envelope, event_batch, event_count, 'READY', 'PENDING',"
          " received_at_ms, NULL FROM sync_received_segments LIMIT 1");
  auto report = b_.sync().retry_sync_gaps(kNow + 5);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->resolved_gap_count, 2u);
  EXPECT_EQ(report->remaining_gap_count, 0u);
  EXPECT_EQ(head(kDeviceC), "3/3");
}

TEST_F(SegmentIngest, TwoFirstSegmentsForkAtTheGenesis) {
  const auto left = chain(kDeviceC, 1, nullptr);
  auto right_spec = foreign_segment(keys_, kDeviceC, 1);
  right_spec.events = {testing::sample_event(99)};
  const auto right = make(right_spec);
  EXPECT_EQ(ingest(left).disposition, SyncIngestDisposition(ingest::Ready{}));
  EXPECT_EQ(head(kDeviceC), "1/1");
  const auto result = ingest(right);
  const auto& [low, high] = std::minmax(left.built.hash_hex, right.built.hash_hex);
  const SyncForkConflict conflict{ids::format_uuid(kDeviceC), 1, std::nullopt, low, high};
  EXPECT_EQ(result.disposition, SyncIngestDisposition(ingest::Fork{conflict}));
  EXPECT_EQ(chain_state(left), "FORK");
  EXPECT_EQ(chain_state(right), "FORK");
  EXPECT_EQ(head(kDeviceC), "0/1");
  EXPECT_EQ(b_.text("SELECT parent_is_genesis || '/' || hex(parent_hash_key) FROM sync_conflicts"),
            "1/" + std::string(64, '0'));
  auto conflicts = b_.sync().list_sync_conflicts();
  ASSERT_TRUE(conflicts);
  EXPECT_EQ(*conflicts, std::vector{conflict});
  EXPECT_EQ(ingest(right).disposition, SyncIngestDisposition(ingest::Duplicate{}));
  EXPECT_EQ(b_.count("SELECT COUNT(*) FROM sync_conflicts"), 1);
  b_.exec("UPDATE sync_conflicts SET state = 'MERGED'");
  EXPECT_TRUE(b_.sync().list_sync_conflicts()->empty());
}

TEST_F(SegmentIngest, ThreeSiblingsRecordEveryPair) {
  const auto parent = chain(kDeviceC, 1, nullptr);
  ingest(parent);
  std::vector<std::string> hashes;
  SyncIngestResult last;
  for (int i = 0; i < 3; ++i) {
    auto spec = foreign_segment(keys_, kDeviceC, 2, parent.built.hash);
    spec.events = {testing::sample_event(10 + i)};
    const auto sibling = make(spec);
    hashes.push_back(sibling.built.hash_hex);
    last = ingest(sibling);
  }
  std::sort(hashes.begin(), hashes.end());
  EXPECT_EQ(b_.count("SELECT COUNT(*) FROM sync_conflicts"), 3);
  const SyncForkConflict smallest{ids::format_uuid(kDeviceC), 2, parent.built.hash_hex, hashes[0],
                                  hashes[1]};
  EXPECT_EQ(last.disposition, SyncIngestDisposition(ingest::Fork{smallest}));
  EXPECT_EQ(head(kDeviceC), "1/2");
}

// A segment that waited in a gap for what turns out to be one branch of a fork has its parent:
// it stops waiting, so the gap count can reach zero.
TEST_F(SegmentIngest, AForkReleasesTheSegmentsThatWaitedForASibling) {
  const auto one = chain(kDeviceC, 1, nullptr);
  const auto two = chain(kDeviceC, 2, &one);
  auto other_spec = foreign_segment(keys_, kDeviceC, 2, one.built.hash);
  other_spec.events = {testing::sample_event(77)};
  const auto other_two = make(other_spec);
  const auto three = chain(kDeviceC, 3, &two);
  ingest(one);
  ingest(three);
  EXPECT_EQ(gaps(), 1);
  ingest(two);  // closes the gap: 3 is READY, the head reaches 3
  EXPECT_EQ(head(kDeviceC), "3/3");
  const auto child_of_other = chain(kDeviceC, 3, &other_two);
  EXPECT_EQ(ingest(child_of_other).disposition,
            SyncIngestDisposition(ingest::GapPending{2, other_two.built.hash_hex}));
  EXPECT_EQ(gaps(), 1);
  const auto result = ingest(other_two);
  ASSERT_TRUE(std::holds_alternative<ingest::Fork>(result.disposition));
  EXPECT_EQ(chain_state(child_of_other), "READY");
  EXPECT_EQ(gaps(), 0);
  EXPECT_EQ(head(kDeviceC), "1/3");
  auto report = b_.sync().retry_sync_gaps(kNow + 1);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->remaining_gap_count, 0u);
}

TEST_F(SegmentIngest, AReusedSegmentIdLeavesNothingBehind) {
  const auto first = chain(kDeviceC, 1, nullptr);
  ingest(first);
  auto spec = foreign_segment(keys_, kDeviceC, 2, first.built.hash);
  spec.segment_id = first.spec.segment_id;
  const auto reused = make(spec);
  EXPECT_TRUE(failed_with(b_.sync().ingest_sync_envelope(reused.path, reused.built.envelope, kNow),
                          CoreError::database_operation("保存远端同步段失败")));
  EXPECT_EQ(b_.count("SELECT COUNT(*) FROM sync_received_segments"), 1);
  EXPECT_EQ(b_.count("SELECT COUNT(*) FROM sync_domain_batch_priorities"), 1);
  EXPECT_EQ(head(kDeviceC), "1/1");
  EXPECT_FALSE(b_.sync().connection().in_transaction());
}

TEST_F(SegmentIngest, APrioritySaysWhetherAnyEventMustNotWait) {
  const auto priority_of = [&](std::vector<codec::SyncEvent> events, const ids::UuidBytes& device) {
    auto spec = foreign_segment(keys_, device, 1);
    spec.events = std::move(events);
    const auto sent = make(spec);
    ingest(sent);
    return b_.count("SELECT priority FROM sync_domain_batch_priorities WHERE envelope_hash = x'" +
                    sent.built.hash_hex + "'");
  };
  auto reading = testing::sample_event(1);
  reading.aggregate_type = "USER_PREFERENCE";
  reading.aggregate_id = "korvale.reading.font";
  auto podcast = testing::sample_event(2);
  podcast.aggregate_type = "USER_PREFERENCE";
  podcast.aggregate_id = "korvale.podcast.speed";
  auto card = testing::sample_event(3);
  card.aggregate_type = "REVIEW_CARD";
  EXPECT_EQ(priority_of({reading, podcast}, kDeviceC), 1);
  EXPECT_EQ(priority_of({reading, card}, kDeviceD), 0);
}

// A restore into the same workspace clears the received segments but keeps their priorities;
// ingesting the same objects again must still work.
TEST_F(SegmentIngest, SegmentsCanBeIngestedAgainAfterARestore) {
  const auto one = chain(kDeviceC, 1, nullptr);
  EXPECT_EQ(ingest(one).disposition, SyncIngestDisposition(ingest::Ready{}));
  ASSERT_TRUE(b_.sync().restore_workspace(keys_.recovery_code, keys_.marker, kNow));
  EXPECT_EQ(ingest(one).disposition, SyncIngestDisposition(ingest::Ready{}));
}

TEST_F(SegmentIngest, KnownRemoteSegmentsNameWhatIsHeldAndWhatIsMissing) {
  EXPECT_TRUE(b_.sync().list_known_remote_sync_segments()->empty());
  const auto one = chain(kDeviceC, 1, nullptr);
  const auto two = chain(kDeviceC, 2, &one);
  ingest(two);
  ingest(chain(kDeviceD, 1, nullptr).path, {1, 2, 3});  // invalid: not listed
  auto listed = b_.sync().list_known_remote_sync_segments();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front(),
            (KnownRemoteSyncSegment{two.path, two.built.envelope.size(), ids::format_uuid(kDeviceC),
                                    2, two.built.hash_hex, one.built.hash_hex}));
  ingest(one);
  listed = b_.sync().list_known_remote_sync_segments();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_FALSE((*listed)[0].missing_hash_hex || (*listed)[1].missing_hash_hex);
  EXPECT_LT((*listed)[0].remote_path, (*listed)[1].remote_path);

  // B's own segments are listed once their upload is confirmed.
  b_.collect("pear");
  auto prepared = b_.sync().prepare_sync_segment(kNow);
  ASSERT_TRUE(prepared && *prepared);
  EXPECT_EQ(b_.sync().list_known_remote_sync_segments()->size(), 2u);
  ASSERT_TRUE(b_.sync().confirm_sync_upload((*prepared)->object.remote_path,
                                            (*prepared)->object.envelope, kNow));
  EXPECT_EQ(b_.sync().list_known_remote_sync_segments()->size(), 3u);
}

}  // namespace
}  // namespace korvale::sync
