// Upload confirmation: the object the application uploaded and read back must be, byte for byte,
// the frozen segment of this device, and must open under the workspace key with the expected
// header. Then one transaction marks the segment CONFIRMED, its outbox events DELIVERED and moves
// the device's own head forward. Confirming again changes nothing.
#include <cstring>

#include "sync/codec/sync_objects.hpp"
#include "sync/crypto/secret_memory.hpp"
#include "sync/device_chain.hpp"
#include "sync/store_checks.hpp"
#include "sync/sync_repository.hpp"

namespace korvale::sync {

namespace {

using namespace repository;

constexpr size_t kMaxRemotePathBytes = 4096;

struct FrozenLocalSegment {
  ids::UuidBytes workspace_id{};
  ids::UuidBytes epoch_id{};
  ids::UuidBytes device_id{};
  ids::UuidBytes segment_id{};
  uint64_t sequence_number = 0;
  digest::Digest32 envelope_hash{};
  std::vector<uint8_t> envelope;
  uint16_t event_count = 0;
  int64_t created_at_ms = 0;
};

Result<std::optional<FrozenLocalSegment>> read_frozen_segment(db::Connection& connection,
                                                              std::string_view remote_path) {
  auto statement = connection.prepared(
      "SELECT workspace_id, epoch_id, device_id, segment_id, sequence_number, envelope_hash,"
      " envelope, event_count, created_at_ms FROM sync_local_segments WHERE remote_path = ?1");
  statement.bind(1, remote_path);
  auto row = statement.step();
  if (!row) return fail(database_error("读取本地冻结同步段失败"));
  if (!*row) return std::optional<FrozenLocalSegment>();
  FrozenLocalSegment segment;
  auto workspace = row_mapping::uuid_column(statement, 0);
  auto epoch = row_mapping::uuid_column(statement, 1);
  auto device = row_mapping::uuid_column(statement, 2);
  auto segment_id = row_mapping::uuid_column(statement, 3);
  auto sequence = row_mapping::unsigned_column(statement, 4);
  auto hash = row_mapping::hash32_from_blob(statement, 5);
  auto envelope = row_mapping::blob_column(statement, 6);
  auto event_count = row_mapping::unsigned_column(statement, 7, 0xFFFF);
  if (!workspace || !epoch || !device || !segment_id || !sequence || !hash || !envelope ||
      !event_count || statement.column_type(8) != SQLITE_INTEGER) {
    return fail(database_error("读取本地冻结同步段失败"));
  }
  segment.workspace_id = *workspace;
  segment.epoch_id = *epoch;
  segment.device_id = *device;
  segment.segment_id = *segment_id;
  segment.sequence_number = *sequence;
  segment.envelope_hash = *hash;
  segment.envelope = std::move(*envelope);
  segment.event_count = static_cast<uint16_t>(*event_count);
  segment.created_at_ms = statement.column_int64(8);
  return std::optional<FrozenLocalSegment>(std::move(segment));
}

Result<bool> read_confirmed(db::Connection& connection, const digest::Digest32& hash) {
  auto statement = connection.prepared(
      "SELECT upload_state = 'CONFIRMED' FROM sync_local_segments WHERE envelope_hash = ?1");
  statement.bind_blob(1, hash);
  auto row = statement.step();
  if (!row || !*row) return fail(database_error("读取同步段确认状态失败"));
  return statement.column_int64(0) != 0;
}

Status mark_confirmed(db::Connection& connection, const digest::Digest32& hash,
                      int64_t confirmed_at_ms) {
  auto segment = connection.prepared(
      "UPDATE sync_local_segments SET upload_state = 'CONFIRMED', confirmed_at_ms = ?2"
      " WHERE envelope_hash = ?1 AND upload_state = 'PREPARED'");
  segment.bind_blob(1, hash).bind(2, confirmed_at_ms);
  if (!segment.execute()) return fail(database_error("标记同步段已确认失败"));
  auto outbox = connection.prepared(
      "UPDATE sync_outbox SET state = 'DELIVERED', delivered_at_ms = ?2"
      " WHERE state = 'PENDING' AND id IN ("
      "   SELECT outbox_event_id FROM sync_segment_events WHERE envelope_hash = ?1)");
  outbox.bind_blob(1, hash).bind(2, confirmed_at_ms);
  if (!outbox.execute()) return fail(database_error("标记同步事件已送达失败"));
  return {};
}

}  // namespace

Result<SyncUploadConfirmation> SyncRepository::confirm_sync_upload(std::string_view remote_path,
                                                                   std::span<const uint8_t> object,
                                                                   int64_t confirmed_at_ms) {
  if (auto checked = refuse_negative_time(confirmed_at_ms, "confirmedAtMs"); !checked) {
    return fail(std::move(checked.error()));
  }
  if (remote_path.empty() || remote_path.size() > kMaxRemotePathBytes ||
      remote_path.front() != '/') {
    return fail(field_error("remotePath", "网盘对象路径无效"));
  }
  auto unlocked = require_unlocked();
  if (!unlocked) return fail(std::move(unlocked.error()));
  const UnlockedWorkspaceState& state = **unlocked;

  auto stored = read_frozen_segment(connection_, remote_path);
  if (!stored) return fail(std::move(stored.error()));
  if (!*stored) return fail(reason_error("UPLOAD_OBJECT_NOT_FOUND", "找不到待确认的本地同步段"));
  const FrozenLocalSegment& segment = **stored;
  if (segment.workspace_id != state.workspace_id || segment.device_id != state.device_id) {
    return fail(reason_error("UPLOAD_OBJECT_NOT_LOCAL", "上传确认对象不属于当前设备"));
  }
  if (object.size() != segment.envelope.size() ||
      std::memcmp(object.data(), segment.envelope.data(), object.size()) != 0 ||
      digest::blake3(object) != segment.envelope_hash) {
    return fail(reason_error("UPLOAD_VERIFICATION_FAILED", "网盘回读对象与本地冻结段不一致"));
  }
  auto opened = codec::open_segment_envelope(state.root_key, object);
  if (!opened) return fail(reason_error(opened.error(), "网盘回读同步段验证失败"));
  crypto::wipe_and_release(opened->batch);
  const auto& header = opened->header;
  if (header.workspace_id != segment.workspace_id || header.epoch_id != segment.epoch_id ||
      header.device_id != segment.device_id || header.segment_id != segment.segment_id ||
      header.sequence_number != segment.sequence_number) {
    return fail(reason_error("UPLOAD_METADATA_MISMATCH", "网盘回读同步段元数据不一致"));
  }
  if (confirmed_at_ms < segment.created_at_ms) {
    return fail(field_error("confirmedAtMs", "确认时间不能早于同步段创建时间"));
  }

  auto transaction = db::Transaction::begin(connection_, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(database_error("无法开始上传确认事务"));
  auto already = read_confirmed(connection_, segment.envelope_hash);
  if (!already) return fail(std::move(already.error()));
  if (!*already) {
    if (auto marked = mark_confirmed(connection_, segment.envelope_hash, confirmed_at_ms);
        !marked) {
      return fail(std::move(marked.error()));
    }
    // Forward only: confirming an older segment again (after the legacy path rewrite sent it
    // back to PREPARED) must not lower the head.
    if (auto head = raise_contiguous_head(
            connection_, ids::format_uuid(state.workspace_id), ids::format_uuid(state.device_id),
            segment.sequence_number, segment.envelope_hash, confirmed_at_ms);
        !head) {
      return fail(std::move(head.error()));
    }
  }
  if (!transaction->commit()) return fail(database_error("提交上传确认失败"));
  return SyncUploadConfirmation{std::string(remote_path), hash_hex(segment.envelope_hash),
                                !*already, segment.event_count};
}

}  // namespace korvale::sync
