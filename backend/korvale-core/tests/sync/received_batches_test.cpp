#include <gtest/gtest.h>

#include "sync_store_fixture.hpp"
#include "sync_test_bytes.hpp"

namespace korvale::sync {
namespace {

using testing::create_workspace;
using testing::Device;
using testing::failed_with;
using testing::foreign_segment;
using testing::kNow;

const ids::UuidBytes kDeviceLow = *ids::parse_uuid("0190a000-0000-7000-8000-00000000000a");
const ids::UuidBytes kDeviceHigh = *ids::parse_uuid("0190a000-0000-7000-8000-00000000000b");

class ReceivedBatches : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = create_workspace(a_);
    ASSERT_TRUE(b_.sync().restore_workspace(keys_.recovery_code, keys_.marker, kNow));
  }

  testing::BuiltSegment send(const ids::UuidBytes& device, uint64_t sequence,
                             const testing::BuiltSegment* parent, int events = 1) {
    auto spec = foreign_segment(keys_, device, sequence,
                                parent ? std::optional(parent->hash) : std::nullopt);
    spec.events.clear();
    for (int i = 0; i < events; ++i) {
      spec.events.push_back(testing::sample_event(static_cast<int>(sequence) * 10 + i,
                                                  R"({"n":)" + std::to_string(i) + "}"));
    }
    auto built = testing::build_segment(keys_.root_key, spec);
    auto result =
        b_.sync().ingest_sync_envelope(testing::path_of(spec, built), built.envelope, kNow);
    EXPECT_TRUE(result);
    return built;
  }

  // Gives the batch's events final or pending delivery states.
  void deliver(const testing::BuiltSegment& batch, const std::vector<std::string>& states) {
    for (size_t i = 0; i < states.size(); ++i) {
      const auto event = ids::new_uuid_v7();
      const std::string hash = "x'" + batch.hash_hex + "'";
      b_.exec(
          "INSERT INTO sync_domain_events (event_id, aggregate_type, aggregate_id, event_type,"
          " schema_version, canonical_payload_json, payload_hash, first_origin_envelope_hash,"
          " first_origin_ordinal, state, first_seen_at_ms, updated_at_ms, applied_at_ms)"
          " VALUES ('" +
          event + "', 'T', 'a', 'E', 1, '{}', zeroblob(32), " + hash + ", " + std::to_string(i) +
          ", '" + states[i] + "', 0, 0, " + (states[i] == "APPLIED" ? "0" : "NULL") + ")");
      b_.exec(
          "INSERT INTO sync_domain_event_deliveries (origin_envelope_hash, origin_ordinal,"
          " event_id, payload_hash, state, first_seen_at_ms, updated_at_ms) VALUES (" +
          hash + ", " + std::to_string(i) + ", '" + event + "', zeroblob(32), '" + states[i] +
          "', 0, 0)");
    }
  }

  korvale::testing::TempDir dir_;
  Device a_{dir_.file("a.db")};
  Device b_{dir_.file("b.db")};
  testing::WorkspaceKeys keys_;
};

TEST_F(ReceivedBatches, PendingBatchesComeByDeviceThenSequence) {
  for (const uint32_t limit : {0u, 1001u}) {
    EXPECT_TRUE(failed_with(b_.sync().list_pending_sync_event_batches(limit),
                            CoreError::invalid_field("limit", "数量必须在 1 到 1000 之间")));
  }
  const auto high1 = send(kDeviceHigh, 1, nullptr);
  const auto low1 = send(kDeviceLow, 1, nullptr, 3);
  const auto low2 = send(kDeviceLow, 2, &low1);
  const auto low4 = send(kDeviceLow, 4, &low2);  // beyond a gap: never listed
  (void)low4;
  auto listed = b_.sync().list_pending_sync_event_batches(1000);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].envelope_hash_hex, low1.hash_hex);
  EXPECT_EQ((*listed)[1].envelope_hash_hex, low2.hash_hex);
  EXPECT_EQ((*listed)[2].envelope_hash_hex, high1.hash_hex);
  EXPECT_EQ((*listed)[0].device_id, ids::format_uuid(kDeviceLow));
  ASSERT_EQ((*listed)[0].events.size(), 3u);
  EXPECT_EQ((*listed)[0].events[2].payload, (nlohmann::json{{"n", 2}}));
  EXPECT_EQ((*listed)[0].events[0].aggregate_id, "item-10");
  EXPECT_EQ(ids::uuid_version(*ids::parse_uuid((*listed)[0].events[0].event_id)), 7);
  EXPECT_EQ(b_.sync().list_pending_sync_event_batches(2)->size(), 2u);
  EXPECT_EQ(b_.sync().list_pending_sync_event_batches(1)->size(), 1u);
}

TEST_F(ReceivedBatches, StoredBatchesThatNoLongerDecodeEndTheListing) {
  const auto one = send(kDeviceLow, 1, nullptr);
  b_.exec("UPDATE sync_received_segments SET event_batch = x'a0'");
  EXPECT_TRUE(failed_with(b_.sync().list_pending_sync_event_batches(10),
                          CoreError::database_operation("本地同步批次编码损坏")));
  (void)one;
}

TEST_F(ReceivedBatches, ABatchIsMarkedOnceEveryEventIsSettled) {
  const auto batch = send(kDeviceLow, 1, nullptr, 3);
  const auto hash = batch.hash_hex;
  deliver(batch, {"APPLIED", "APPLIED", "DEPENDENCY_PENDING"});
  EXPECT_TRUE(failed_with(
      b_.sync().mark_sync_event_batch_applied(hash, kNow),
      CoreError::make(ErrorKind::InvalidArgument, "同步批次必须通过原子领域事件应用器完成")
          .with_details({{"reason", "DOMAIN_APPLICATION_REQUIRED"}})));
  b_.exec(
      "UPDATE sync_domain_event_deliveries SET state = 'QUARANTINED'"
      " WHERE state = 'DEPENDENCY_PENDING'");
  EXPECT_TRUE(
      failed_with(b_.sync().mark_sync_event_batch_applied(hash, kNow - 1),
                  CoreError::invalid_field("appliedAtMs", "应用时间不能早于同步段接收时间")));
  auto marked = b_.sync().mark_sync_event_batch_applied(hash, kNow);
  ASSERT_TRUE(marked);
  EXPECT_TRUE(*marked);
  auto again = b_.sync().mark_sync_event_batch_applied(hash, kNow + 5);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(b_.text("SELECT domain_state || '/' || domain_applied_at_ms FROM"
                    " sync_received_segments"),
            "APPLIED/" + std::to_string(kNow));
  EXPECT_TRUE(b_.sync().list_pending_sync_event_batches(10)->empty());
}

TEST_F(ReceivedBatches, OnlyBatchesWithinTheContiguousHeadCanBeMarked) {
  const auto one = send(kDeviceLow, 1, nullptr);
  const auto two = send(kDeviceLow, 2, &one);
  const auto four = send(kDeviceLow, 4, &two);
  // A READY batch beyond the head: only a head moved back (by a fork) leaves one there.
  b_.exec("UPDATE sync_known_device_heads SET contiguous_sequence = 1, contiguous_hash = x'" +
          one.hash_hex + "' WHERE device_id = '" + ids::format_uuid(kDeviceLow) + "'");
  const CoreError not_ready =
      CoreError::make(ErrorKind::InvalidArgument, "找不到可应用的同步事件批次")
          .with_details({{"reason", "EVENT_BATCH_NOT_READY"}});
  EXPECT_TRUE(failed_with(
      b_.sync().mark_sync_event_batch_applied(two.hash_hex, kNow),
      CoreError::make(ErrorKind::InvalidArgument, "同步事件批次位于未解决的链缺口或分叉之后")
          .with_details({{"reason", "EVENT_BATCH_NOT_READY"}})));
  EXPECT_TRUE(failed_with(b_.sync().mark_sync_event_batch_applied(four.hash_hex, kNow), not_ready));
  EXPECT_TRUE(
      failed_with(b_.sync().mark_sync_event_batch_applied(std::string(64, 'a'), kNow), not_ready));
  const CoreError bad_hash =
      CoreError::invalid_field("envelopeHashHex", "同步段哈希必须是 64 位小写十六进制");
  std::string upper = one.hash_hex;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_TRUE(failed_with(b_.sync().mark_sync_event_batch_applied(upper, kNow), bad_hash));
  EXPECT_TRUE(
      failed_with(b_.sync().mark_sync_event_batch_applied(one.hash_hex.substr(1), kNow), bad_hash));
  b_.sync().lock();
  EXPECT_TRUE(failed_with(b_.sync().mark_sync_event_batch_applied("x", -1),
                          CoreError::invalid_field("appliedAtMs", "时间不能为负数")));
  EXPECT_EQ(b_.sync().mark_sync_event_batch_applied("x", 0).error().details["reason"],
            "SYNC_LOCKED");
}

// --- status ---------------------------------------------------------------------------------

TEST_F(ReceivedBatches, StatusComparesObservedHeadsWithTheHighWaterMarks) {
  const auto low1 = send(kDeviceLow, 1, nullptr);
  const auto low2 = send(kDeviceLow, 2, &low1);
  const auto high1 = send(kDeviceHigh, 1, nullptr);
  // A's own device has a head of 0 and raises nothing. B restored, so it cannot verify anything.
  auto fresh = b_.sync().get_sync_status({});
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->rollback_alerts.empty());
  EXPECT_EQ(fresh->heads.size(), 3u);
  EXPECT_EQ(fresh->assurance,
            SyncCompletenessAssurance::FreshRecoveryCannotVerifyRemoteCompleteness);

  b_.exec("UPDATE sync_workspaces SET restore_mode = 'EXISTING'");
  b_.reopen();
  ASSERT_TRUE(b_.sync().unlock_workspace(keys_.recovery_code, keys_.marker));
  const auto low = ids::format_uuid(kDeviceLow);
  const auto high = ids::format_uuid(kDeviceHigh);
  auto missing = b_.sync().get_sync_status({});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->rollback_alerts,
            (std::vector<SyncRollbackAlert>{
                {low, SyncRollbackReason::DeviceHeadMissing, 2, std::nullopt},
                {high, SyncRollbackReason::DeviceHeadMissing, 1, std::nullopt}}));
  auto observed =
      b_.sync().get_sync_status({{low, 1, low1.hash_hex}, {high, 1, std::string(64, 'f')}});
  ASSERT_TRUE(observed);
  EXPECT_EQ(
      observed->rollback_alerts,
      (std::vector<SyncRollbackAlert>{{low, SyncRollbackReason::SequenceRegressed, 2, 1},
                                      {high, SyncRollbackReason::HashChangedAtHighWater, 1, 1}}));
  std::string braced = "{" + low + "}";
  auto fine = b_.sync().get_sync_status({{braced, 3, low2.hash_hex}, {high, 1, high1.hash_hex}});
  ASSERT_TRUE(fine);
  EXPECT_TRUE(fine->rollback_alerts.empty());
}

TEST_F(ReceivedBatches, StatusRefusesMalformedObservations) {
  const auto device = ids::format_uuid(kDeviceLow);
  const std::string hash(64, 'a');
  struct Case {
    const char* name;
    std::vector<ProviderDeviceHeadObservation> heads;
    CoreError error;
  };
  const Case cases[] = {
      {"not a uuid",
       {{"device", 0, {}}},
       CoreError::invalid_field("remoteHeads.deviceId", "网盘设备标识无效")},
      {"version 4",
       {{"0190a000-0000-4000-8000-000000000001", 0, {}}},
       CoreError::invalid_field("remoteHeads", "网盘同步头设备或序号无效")},
      {"sequence beyond 64 signed bits",
       {{device, uint64_t{1} << 63, hash}},
       CoreError::invalid_field("remoteHeads", "网盘同步头设备或序号无效")},
      {"zero with a hash",
       {{device, 0, hash}},
       CoreError::invalid_field("remoteHeads.envelopeHashHex",
                                "零序号必须无哈希，正序号必须包含哈希")},
      {"five without a hash",
       {{device, 5, {}}},
       CoreError::invalid_field("remoteHeads.envelopeHashHex",
                                "零序号必须无哈希，正序号必须包含哈希")},
      {"upper-case hash",
       {{device, 5, std::string(64, 'A')}},
       CoreError::invalid_field("envelopeHashHex", "同步段哈希必须是 64 位小写十六进制")},
      {"the same device twice",
       {{device, 0, {}}, {device, 0, {}}},
       CoreError::invalid_field("remoteHeads", "网盘同步头包含重复设备")},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(failed_with(b_.sync().get_sync_status(c.heads), c.error)) << c.name;
  }
}

TEST_F(ReceivedBatches, StatusCountsGapsInvalidObjectsConflictsAndDomainState) {
  const auto one = send(kDeviceLow, 1, nullptr);
  const auto two = send(kDeviceLow, 2, &one);
  send(kDeviceLow, 4, &two);
  (void)b_.sync().ingest_sync_envelope("/bad", std::vector<uint8_t>{1}, kNow);
  b_.exec("INSERT INTO sync_invalid_objects VALUES ('/elsewhere', zeroblob(32), 1, 'X', 0, 0, 1)");
  deliver(one, {"QUARANTINED"});
  auto status = b_.sync().get_sync_status({});
  ASSERT_TRUE(status);
  EXPECT_EQ(status->pending_gap_count, 1u);
  EXPECT_EQ(status->invalid_object_count, 2u);
  EXPECT_EQ(status->open_conflict_count, 0u);
  EXPECT_EQ(status->quarantined_domain_event_count, 1u);
  EXPECT_EQ(status->pending_domain_event_count, 0u);
  const auto low = std::find_if(status->heads.begin(), status->heads.end(), [](const auto& head) {
    return head.device_id == ids::format_uuid(kDeviceLow);
  });
  ASSERT_NE(low, status->heads.end());
  EXPECT_EQ(low->contiguous_sequence, 2u);
  EXPECT_EQ(low->high_water_sequence, 4u);
  EXPECT_EQ(low->contiguous_hash_hex, two.hash_hex);
  b_.exec(
      "PRAGMA ignore_check_constraints = ON; UPDATE sync_known_device_heads SET high_water_hash = "
      "zeroblob(31)"
      " WHERE high_water_sequence = 4");
  EXPECT_TRUE(failed_with(b_.sync().get_sync_status({}),
                          CoreError::database_operation("读取已知同步头失败")));
}

}  // namespace
}  // namespace korvale::sync
