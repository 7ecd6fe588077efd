#include <gtest/gtest.h>

#include "learning/user_preferences.hpp"
#include "sync/codec/sync_objects.hpp"
#include "sync_store_fixture.hpp"
#include "sync_test_bytes.hpp"

namespace korvale::sync {
namespace {

using testing::create_workspace;
using testing::Device;
using testing::kNow;

class SegmentPreparation : public ::testing::Test {
 protected:
  void SetUp() override { keys_ = create_workspace(a_); }

  PreparedSyncSegment prepare(int64_t at_ms = kNow) {
    auto prepared = a_.sync().prepare_sync_segment(at_ms);
    EXPECT_TRUE(prepared) << (prepared ? "" : prepared.error().message);
    EXPECT_TRUE(prepared && *prepared);
    return prepared && *prepared ? **prepared : PreparedSyncSegment{};
  }
  void confirm(const PreparedSyncSegment& segment, int64_t at_ms = kNow) {
    auto confirmed =
        a_.sync().confirm_sync_upload(segment.object.remote_path, segment.object.envelope, at_ms);
    ASSERT_TRUE(confirmed) << confirmed.error().message;
  }
  std::vector<codec::SyncEvent> events_of(const PreparedSyncSegment& segment) {
    auto opened = codec::open_segment_envelope(keys_.root_key, segment.object.envelope);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
    return *codec::decode_event_batch(opened->batch);
  }
  std::string queue_preference(const std::string& key, const std::string& value, int64_t at,
                               std::string id = "") {
    return a_.queue("USER_PREFERENCE", key, "USER_PREFERENCE_SAVED", value, at, std::move(id));
  }

  korvale::testing::TempDir dir_;
  Device a_{dir_.file("a.db")};
  testing::WorkspaceKeys keys_;
};

TEST_F(SegmentPreparation, AnEmptyOutboxGivesNothingButCompacts) {
  const auto old = queue_preference("korvale.ui.theme", "1", kNow - 10);
  const auto tie_low =
      queue_preference("korvale.ui.size", "1", kNow - 5, "0190a000-0000-7000-8000-000000000001");
  const auto tie_high =
      queue_preference("korvale.ui.size", "2", kNow - 5, "0190a000-0000-7000-8000-000000000002");
  const auto newest = queue_preference("korvale.ui.theme", "2", kNow + 100);
  auto prepared = a_.sync().prepare_sync_segment(kNow + 200);
  ASSERT_TRUE(prepared);
  ASSERT_TRUE(*prepared);  // the two newest remain
  EXPECT_EQ((*prepared)->event_count, 2);
  EXPECT_EQ(
      a_.text("SELECT state || '/' || delivered_at_ms FROM sync_outbox WHERE id = '" + old + "'"),
      "DELIVERED/" + std::to_string(kNow + 200));
  EXPECT_EQ(a_.text("SELECT state FROM sync_outbox WHERE id = '" + tie_low + "'"), "DELIVERED");
  EXPECT_EQ(a_.text("SELECT state FROM sync_outbox WHERE id = '" + tie_high + "'"), "PENDING");
  EXPECT_EQ(a_.text("SELECT state FROM sync_outbox WHERE id = '" + newest + "'"), "PENDING");

  Device empty(dir_.file("empty.db"));
  create_workspace(empty);
  auto nothing = empty.sync().prepare_sync_segment(kNow);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
}

TEST_F(SegmentPreparation, CompactionLeavesFrozenRowsAlone) {
  const auto frozen = queue_preference("korvale.ui.theme", "1", kNow - 10);
  confirm(prepare());  // freezes and delivers `frozen`
  const auto older = queue_preference("korvale.ui.font", "1", kNow - 5);
  const auto prepared = prepare();  // freezes `older`, leaves it PENDING
  const auto newer = queue_preference("korvale.ui.font", "2", kNow);
  // A PREPARED segment blocks preparation, so nothing is compacted now.
  EXPECT_EQ(prepare().object.envelope, prepared.object.envelope);
  EXPECT_EQ(a_.text("SELECT state FROM sync_outbox WHERE id = '" + older + "'"), "PENDING");
  confirm(prepared);
  auto next = prepare(kNow + 1);
  EXPECT_EQ(events_of(next).front().event_id, *ids::parse_uuid(newer));
  EXPECT_EQ(a_.text("SELECT state FROM sync_outbox WHERE id = '" + frozen + "'"), "DELIVERED");
}

TEST_F(SegmentPreparation, APreparedSegmentComesBackByteIdentical) {
  a_.collect("apple");
  const auto first = prepare();
  a_.collect("banana");
  const auto again = prepare(kNow + 50);
  EXPECT_EQ(again.object.envelope, first.object.envelope);
  EXPECT_EQ(again.object.remote_path, first.object.remote_path);
  EXPECT_EQ(again.object.envelope_hash_hex, first.object.envelope_hash_hex);
  EXPECT_EQ(again.segment_id, first.segment_id);
  a_.reopen();
  ASSERT_TRUE(a_.sync().unlock_workspace(keys_.recovery_code, keys_.marker));
  EXPECT_EQ(prepare(kNow + 60).object.envelope, first.object.envelope);
}

TEST_F(SegmentPreparation, SegmentsChainAndNameTheirObjects) {
  a_.collect("apple");
  const auto first = prepare();
  EXPECT_EQ(first.sequence_number, 1u);
  EXPECT_FALSE(first.previous_hash_hex);
  EXPECT_EQ(first.object.remote_path,
            "/korvale-darurid/v1/workspaces/" + first.workspace_id + "/epochs/" + first.epoch_id +
                "/segments/" + first.device_id + "/" + first.object.envelope_hash_hex + ".kvseg");
  EXPECT_EQ(first.object.envelope_hash_hex,
            sync::testing::hex(digest::blake3(first.object.envelope)));
  confirm(first);
  a_.collect("banana");
  const auto second = prepare(kNow + 1);
  EXPECT_EQ(second.sequence_number, 2u);
  EXPECT_EQ(second.previous_hash_hex, first.object.envelope_hash_hex);
  auto opened = codec::open_segment_envelope(keys_.root_key, second.object.envelope);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->header.created_at_ms, static_cast<uint64_t>(kNow + 1));
  EXPECT_EQ(opened->header.plaintext_size, second.plaintext_size);
  EXPECT_EQ(a_.count("SELECT COUNT(*) FROM sync_segment_events AS m JOIN sync_local_segments AS s"
                     " USING (envelope_hash) WHERE s.sequence_number = 2"
                     " AND m.event_ordinal BETWEEN 0 AND " +
                     std::to_string(second.event_count - 1)),
            second.event_count);
}

TEST_F(SegmentPreparation, EventsKeepTheirIdTimeAndCanonicalPayload) {
  const auto id =
      a_.queue("SOURCE", "s1", "SOURCE_IMPORTED", "{ \"b\" : 1.50, \"a\" : [1e2] }", kNow - 3);
  const auto events = events_of(prepare());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_id, *ids::parse_uuid(id));
  EXPECT_EQ(events[0].payload_json, R"({"a":[100.0],"b":1.5})");
  EXPECT_EQ(events[0].event_time_ms, static_cast<uint64_t>(kNow - 3));
}

TEST_F(SegmentPreparation, LearningEventsGoFirst) {
  const auto podcast = queue_preference("korvale.podcast.x", "1", kNow - 100);
  const auto source = a_.queue("SOURCE", "s", "SOURCE_IMPORTED", "{}", kNow - 90);
  const auto card = a_.queue("REVIEW_CARD", "c", "REVIEW_CARD_UPDATED", "{}", kNow - 10);
  const auto theme = queue_preference("theme", "1", kNow - 5);
  const auto reading = queue_preference("KORVALE.READING.x", "1", kNow - 80);
  const auto events = events_of(prepare());
  std::vector<ids::UuidBytes> order;
  for (const auto& event : events) order.push_back(event.event_id);
  const std::vector<ids::UuidBytes> expected = {*ids::parse_uuid(card), *ids::parse_uuid(theme),
                                                *ids::parse_uuid(podcast), *ids::parse_uuid(source),
                                                *ids::parse_uuid(reading)};
  EXPECT_EQ(order, expected);
}

TEST_F(SegmentPreparation, BatchesStopAt128EventsOrHalfAMebibyte) {
  for (int i = 0; i < 129; ++i)
    a_.queue("SOURCE", "s" + std::to_string(i), "X", "{}", kNow - 200 + i);
  const auto full = prepare();
  EXPECT_EQ(full.event_count, 128);
  confirm(full);
  EXPECT_EQ(prepare(kNow + 1).event_count, 1);

  Device big(dir_.file("big.db"));
  create_workspace(big);
  const std::string kib300 = "\"" + std::string(300 * 1024, 'x') + "\"";
  big.queue("SOURCE", "a", "X", kib300, kNow - 2);
  big.queue("SOURCE", "b", "X", kib300, kNow - 1);
  auto first = big.sync().prepare_sync_segment(kNow);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->event_count, 1);
  ASSERT_TRUE(big.sync().confirm_sync_upload((*first)->object.remote_path,
                                             (*first)->object.envelope, kNow));
  auto second = big.sync().prepare_sync_segment(kNow);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->event_count, 1);

  Device large(dir_.file("large.db"));
  create_workspace(large);
  large.queue("SOURCE", "a", "X", "\"" + std::string(1024 * 1024, 'y') + "\"", kNow - 2);
  large.queue("SOURCE", "b", "X", "{}", kNow - 1);
  auto alone = large.sync().prepare_sync_segment(kNow);
  ASSERT_TRUE(alone && *alone);
  EXPECT_EQ((*alone)->event_count, 1);
  EXPECT_GT((*alone)->plaintext_size, 1024u * 1024u);
}

// Payloads every receiver would set aside, or that are not JSON, are refused naming the row; the
// refusal repeats until the row is repaired, and the compaction of the same call is undone.
TEST_F(SegmentPreparation, RefusesPayloadsNoReceiverAccepts) {
  const auto compacted = queue_preference("korvale.ui.theme", "1", kNow - 10);
  queue_preference("korvale.ui.theme", "2", kNow - 9);
  const auto not_json = a_.queue("SOURCE", "a", "X", "{\"a\":", kNow - 5);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto refused = a_.sync().prepare_sync_segment(kNow);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), CoreError::make(ErrorKind::InvalidArgument, "无法编码同步事件段")
                                   .with_details({{"outboxEventId", not_json},
                                                  {"reason", "INVALID_EVENT_PAYLOAD_JSON"}}));
  }
  EXPECT_EQ(a_.text("SELECT state FROM sync_outbox WHERE id = '" + compacted + "'"), "PENDING");
  a_.exec("DELETE FROM sync_outbox WHERE id = '" + not_json + "'");

  const std::string over = "\"" + std::string(2'097'152 - 1, 'z') + "\"";  // 2 MiB + 1 bytes
  const auto too_large = a_.queue("SOURCE", "b", "X", over, kNow - 4);
  auto refused = a_.sync().prepare_sync_segment(kNow);
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error(),
      CoreError::make(ErrorKind::InvalidArgument, "单个同步事件超过 2 MiB 上限")
          .with_details({{"outboxEventId", too_large}, {"reason", "EVENT_PAYLOAD_TOO_LARGE"}}));
  a_.exec("UPDATE sync_outbox SET payload_json = substr(payload_json, 2) WHERE id = '" + too_large +
          "'");  // exactly 2 MiB, not JSON
  a_.exec("UPDATE sync_outbox SET payload_json = '\"' || substr(payload_json, 3) WHERE id = '" +
          too_large + "'");  // 2 MiB - 1 bytes of JSON text
  auto accepted = a_.sync().prepare_sync_segment(kNow);
  ASSERT_TRUE(accepted && *accepted) << (accepted ? "" : accepted.error().message);

  Device texts(dir_.file("texts.db"));
  create_workspace(texts);
  const auto long_id = texts.queue("SOURCE", std::string(4097, 'i'), "X", "{}", kNow - 1);
  auto long_aggregate = texts.sync().prepare_sync_segment(kNow);
  ASSERT_FALSE(long_aggregate);
  EXPECT_EQ(long_aggregate.error(),
            CoreError::make(ErrorKind::InvalidArgument, "无法编码同步事件段")
                .with_details({{"outboxEventId", long_id}, {"reason", "INVALID_AGGREGATE_ID"}}));
}

TEST_F(SegmentPreparation, ASegmentIsNeverDatedBeforeItsEvents) {
  const auto older = queue_preference("korvale.ui.theme", "1", kNow - 10);
  queue_preference("korvale.ui.theme", "2", kNow + 500);
  auto refused = a_.sync().prepare_sync_segment(kNow);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            CoreError::invalid_field("createdAtMs", "同步段创建时间不能早于其中的业务事件"));
  EXPECT_EQ(a_.text("SELECT state FROM sync_outbox WHERE id = '" + older + "'"), "PENDING");
  EXPECT_FALSE(a_.sync().connection().in_transaction());
}

TEST_F(SegmentPreparation, ArgumentAndStateErrors) {
  EXPECT_TRUE(testing::failed_with(a_.sync().prepare_sync_segment(-1),
                                   CoreError::invalid_field("createdAtMs", "时间不能为负数")));
  a_.sync().lock();
  EXPECT_EQ(a_.sync().prepare_sync_segment(-1).error().details["field"], "createdAtMs");
  EXPECT_EQ(a_.sync().prepare_sync_segment(kNow).error().details["reason"], "SYNC_LOCKED");
}

TEST_F(SegmentPreparation, AStoredSegmentThatNoLongerMatchesItsHashIsNeverHandedOut) {
  a_.collect("apple");
  prepare();
  a_.exec("UPDATE sync_local_segments SET envelope = CAST(envelope || x'00' AS BLOB)");
  EXPECT_TRUE(testing::failed_with(a_.sync().prepare_sync_segment(kNow),
                                   CoreError::database_operation("读取已冻结同步段失败")));
  EXPECT_TRUE(testing::failed_with(a_.sync().list_sync_upload_candidates(1),
                                   CoreError::database_operation("读取上传候选失败")));
}

TEST_F(SegmentPreparation, TheLastSequenceIsNeverPassed) {
  a_.collect("apple");
  confirm(prepare());
  a_.exec(
      "PRAGMA foreign_keys = OFF;"
      "UPDATE sync_local_segments SET sequence_number = 9223372036854775807,"
      " previous_hash = zeroblob(32)");
  a_.collect("banana");
  EXPECT_TRUE(
      testing::failed_with(a_.sync().prepare_sync_segment(kNow),
                           CoreError::make(ErrorKind::InvalidArgument, "本地同步段序号已经耗尽")
                               .with_details({{"reason", "SEQUENCE_EXHAUSTED"}})));
}

// --- upload candidates and confirmation -------------------------------------------------------

TEST_F(SegmentPreparation, CandidatesAreThePreparedSegmentsInChainOrder) {
  for (const uint32_t limit : {0u, 1001u}) {
    EXPECT_TRUE(
        testing::failed_with(a_.sync().list_sync_upload_candidates(limit),
                             CoreError::invalid_field("limit", "数量必须在 1 到 1000 之间")));
  }
  EXPECT_TRUE(a_.sync().list_sync_upload_candidates(1000)->empty());
  a_.collect("apple");
  const auto prepared = prepare();
  auto candidates = a_.sync().list_sync_upload_candidates(1);
  ASSERT_TRUE(candidates);
  ASSERT_EQ(candidates->size(), 1u);
  EXPECT_EQ(candidates->front().object.envelope, prepared.object.envelope);
  EXPECT_EQ(candidates->front().previous_hash_hex, prepared.previous_hash_hex);
  confirm(prepared);
  EXPECT_TRUE(a_.sync().list_sync_upload_candidates(1)->empty());
}

TEST_F(SegmentPreparation, ConfirmationDeliversTheEventsAndAdvancesTheHead) {
  a_.collect("apple");
  const auto prepared = prepare();
  const auto& object = prepared.object;
  auto changed = object.envelope;
  changed[changed.size() / 2] ^= 1;
  struct Refusal {
    const char* name;
    std::string path;
    std::vector<uint8_t> bytes;
    int64_t at;
    CoreError error;
  };
  const Refusal refusals[] = {
      {"negative time", object.remote_path, object.envelope, -1,
       CoreError::invalid_field("confirmedAtMs", "时间不能为负数")},
      {"empty path", "", object.envelope, kNow,
       CoreError::invalid_field("remotePath", "网盘对象路径无效")},
      {"relative path", object.remote_path.substr(1), object.envelope, kNow,
       CoreError::invalid_field("remotePath", "网盘对象路径无效")},
      {"path of 4097 bytes", "/" + std::string(4096, 'p'), object.envelope, kNow,
       CoreError::invalid_field("remotePath", "网盘对象路径无效")},
      {"path of 4096 bytes", "/" + std::string(4095, 'p'), object.envelope, kNow,
       CoreError::make(ErrorKind::InvalidArgument, "找不到待确认的本地同步段")
           .with_details({{"reason", "UPLOAD_OBJECT_NOT_FOUND"}})},
      {"changed byte", object.remote_path, changed, kNow,
       CoreError::make(ErrorKind::InvalidArgument, "网盘回读对象与本地冻结段不一致")
           .with_details({{"reason", "UPLOAD_VERIFICATION_FAILED"}})},
      {"before creation", object.remote_path, object.envelope, kNow - 1,
       CoreError::invalid_field("confirmedAtMs", "确认时间不能早于同步段创建时间")},
  };
  for (const auto& refusal : refusals) {
    auto result = a_.sync().confirm_sync_upload(refusal.path, refusal.bytes, refusal.at);
    ASSERT_FALSE(result) << refusal.name;
    EXPECT_EQ(result.error(), refusal.error) << refusal.name;
  }
  EXPECT_EQ(a_.text("SELECT upload_state FROM sync_local_segments"), "PREPARED");

  auto confirmed = a_.sync().confirm_sync_upload(object.remote_path, object.envelope, kNow + 7);
  ASSERT_TRUE(confirmed);
  EXPECT_TRUE(confirmed->newly_confirmed);
  EXPECT_EQ(confirmed->event_count, prepared.event_count);
  EXPECT_EQ(confirmed->envelope_hash_hex, object.envelope_hash_hex);
  EXPECT_EQ(a_.count("SELECT COUNT(*) FROM sync_outbox WHERE state = 'DELIVERED'"
                     " AND delivered_at_ms = " +
                     std::to_string(kNow + 7)),
            prepared.event_count);
  EXPECT_EQ(a_.text("SELECT contiguous_sequence || '/' || high_water_sequence || '/' ||"
                    " lower(hex(contiguous_hash)) FROM sync_known_device_heads"),
            "1/1/" + object.envelope_hash_hex);
  auto again = a_.sync().confirm_sync_upload(object.remote_path, object.envelope, kNow + 9);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->newly_confirmed);
  EXPECT_EQ(a_.text("SELECT confirmed_at_ms FROM sync_local_segments"), std::to_string(kNow + 7));
}

TEST_F(SegmentPreparation, ConfirmationNeedsThisDevicesSegment) {
  a_.collect("apple");
  const auto prepared = prepare();
  a_.exec(
      "PRAGMA foreign_keys = OFF; UPDATE sync_local_segments SET device_id ="
      " '0190a000-0000-7000-8000-000000000009'");
  EXPECT_TRUE(
      testing::failed_with(a_.sync().confirm_sync_upload(prepared.object.remote_path, {}, kNow),
                           CoreError::make(ErrorKind::InvalidArgument, "上传确认对象不属于当前设备")
                               .with_details({{"reason", "UPLOAD_OBJECT_NOT_LOCAL"}})));
}

// After the legacy path rewrite sends confirmed segments back to PREPARED, confirming the first
// one again must not pull the device's own head back.
TEST_F(SegmentPreparation, ConfirmingAnOlderSegmentAgainKeepsTheHead) {
  std::vector<PreparedSyncSegment> segments;
  for (int i = 0; i < 2; ++i) {
    a_.collect("word" + std::to_string(i));
    segments.push_back(prepare(kNow + i));
    confirm(segments.back(), kNow + i);
  }
  a_.exec("UPDATE sync_local_segments SET upload_state = 'PREPARED', confirmed_at_ms = NULL");
  confirm(segments[0], kNow + 10);
  EXPECT_EQ(a_.count("SELECT contiguous_sequence FROM sync_known_device_heads"), 2);
  confirm(segments[1], kNow + 11);
  EXPECT_EQ(a_.count("SELECT contiguous_sequence FROM sync_known_device_heads"), 2);
}

}  // namespace
}  // namespace korvale::sync

namespace korvale::sync {
namespace {

learning::repository::SaveUserPreferenceRequest preference(std::string value) {
  learning::repository::SaveUserPreferenceRequest request;
  request.clientRequestId = ids::new_uuid_v7();
  request.key = "korvale.ui.layout.v1";
  request.valueJson = std::move(value);
  request.updatedAtMs = testing::kNow;
  return request;
}

// The largest value a preference takes, written so that every byte needs an escape inside the
// event's payload, would make a payload over 2 MiB: the write is refused, so nothing reaches the
// outbox that preparation would have to refuse forever.
TEST_F(SegmentPreparation, LocalWritersCannotQueueAPayloadNoReceiverAccepts) {
  std::string escaped = "[" + std::string(1'048'576 - 3, '\t') + "1]";
  auto refused = learning::repository::save_user_preference(a_.db(), preference(escaped));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            CoreError::make(ErrorKind::InvalidArgument, "内容超过允许长度")
                .with_details({{"field", "payload"}, {"reason", "EVENT_PAYLOAD_TOO_LARGE"}}));
  EXPECT_EQ(a_.count("SELECT COUNT(*) FROM sync_outbox"), 0);
  EXPECT_EQ(a_.count("SELECT COUNT(*) FROM user_preferences"), 0);

  std::string plain = "[" + std::string(1'048'576 - 3, ' ') + "1]";
  ASSERT_TRUE(learning::repository::save_user_preference(a_.db(), preference(plain)));
  auto prepared = a_.sync().prepare_sync_segment(testing::kNow);
  ASSERT_TRUE(prepared && *prepared) << (prepared ? "" : prepared.error().message);
  EXPECT_EQ((*prepared)->event_count, 1);
}

}  // namespace
}  // namespace korvale::sync
