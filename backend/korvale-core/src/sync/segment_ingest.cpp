// Segment ingest: a segment object found in the workspace's folder is verified, placed in its
// device's chain and filed. An object that cannot be decoded, opened or placed is recorded as an
// invalid object and answered as Invalid with its reason; only a locked workspace, a negative
// time and local database failures are errors, so one bad object never stops a sync.
#include "ids/uuid.hpp"
#include "sync/codec/sync_objects.hpp"
#include "sync/crypto/secret_memory.hpp"
#include "sync/device_chain.hpp"
#include "sync/domain/row_records.hpp"
#include "sync/store_checks.hpp"
#include "sync/sync_repository.hpp"

namespace korvale::sync {

namespace {

using namespace repository;

constexpr size_t kMaxRemotePathBytes = 4096;
constexpr size_t kRecordedPathCharacters = 1024;

// The path as the records keep it: a path over 4096 bytes is cut to its first 1024 characters.
std::string recorded_path(std::string_view path) {
  if (path.size() <= kMaxRemotePathBytes) return std::string(path);
  size_t end = 0;
  for (size_t characters = 0; end < path.size() && characters < kRecordedPathCharacters;
       ++characters) {
    const auto lead = static_cast<unsigned char>(path[end]);
    end += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  return std::string(path.substr(0, std::min(end, path.size())));
}

Status record_invalid_object(db::Connection& connection, const std::string& path,
                             const digest::Digest32& hash, size_t size, std::string_view reason,
                             int64_t observed_at_ms) {
  auto statement = connection.prepared(
      "INSERT INTO sync_invalid_objects (remote_path, object_hash, object_size, reason,"
      " first_observed_at_ms, last_observed_at_ms, observation_count)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?5, 1)"
      " ON CONFLICT (remote_path, object_hash) DO UPDATE SET reason = excluded.reason,"
      "   last_observed_at_ms = max(last_observed_at_ms, excluded.last_observed_at_ms),"
      "   observation_count = observation_count + 1");
  statement.bind(1, path)
      .bind_blob(2, hash)
      .bind(3, static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX)))
      .bind(4, reason)
      .bind(5, observed_at_ms);
  if (!statement.execute()) return fail(database_error("隔离无效同步对象失败"));
  return {};
}

// The first check the opened header fails, if any.
std::optional<std::string_view> placement_failure(const codec::SegmentHeader& header,
                                                  const UnlockedWorkspaceState& state,
                                                  std::string_view path,
                                                  const digest::Digest32& hash) {
  if (path.size() > kMaxRemotePathBytes) return "REMOTE_PATH_TOO_LONG";
  if (header.workspace_id != state.workspace_id || header.epoch_id != state.epoch_id) {
    return "WORKSPACE_MISMATCH";
  }
  for (const auto* id :
       {&header.workspace_id, &header.epoch_id, &header.device_id, &header.segment_id}) {
    if (ids::uuid_version(*id) != 7) return "INVALID_UUID_VERSION";
  }
  const bool first = header.sequence_number == 1;
  if (header.sequence_number == 0 || header.sequence_number > static_cast<uint64_t>(INT64_MAX) ||
      header.created_at_ms > static_cast<uint64_t>(INT64_MAX) ||
      first == header.previous_hash.has_value()) {
    return "INVALID_CHAIN_POSITION";
  }
  if (path != segment_remote_path(header.workspace_id, header.epoch_id, header.device_id, hash)) {
    return "REMOTE_PATH_HASH_MISMATCH";
  }
  return std::nullopt;
}

Result<bool> is_known_object(db::Connection& connection, const digest::Digest32& hash) {
  auto statement = connection.prepared(
      "SELECT EXISTS (SELECT 1 FROM sync_local_segments WHERE envelope_hash = ?1)"
      " OR EXISTS (SELECT 1 FROM sync_received_segments WHERE envelope_hash = ?1)");
  statement.bind_blob(1, hash);
  auto row = statement.step();
  if (!row || !*row) return fail(database_error("检查同步对象重复失败"));
  return statement.column_int64(0) != 0;
}

Result<bool> parent_is_present(db::Connection& connection, std::string_view workspace_id,
                               std::string_view device_id, const codec::SegmentHeader& header) {
  if (header.sequence_number == 1) return true;
  auto statement = connection.prepared(
      "SELECT EXISTS (SELECT 1 FROM sync_local_segments"
      "   WHERE workspace_id = ?1 AND device_id = ?2 AND sequence_number = ?3"
      "     AND envelope_hash = ?4)"
      " OR EXISTS (SELECT 1 FROM sync_received_segments"
      "   WHERE workspace_id = ?1 AND device_id = ?2 AND sequence_number = ?3"
      "     AND envelope_hash = ?4 AND chain_state IN ('READY', 'FORK'))");
  statement.bind(1, workspace_id)
      .bind(2, device_id)
      .bind(3, header.sequence_number - 1)
      .bind_blob(4, *header.previous_hash);
  auto row = statement.step();
  if (!row || !*row) return fail(database_error("验证同步段父链失败"));
  return statement.column_int64(0) != 0;
}

struct ReceivedRow {
  const codec::SegmentHeader& header;
  const digest::Digest32& hash;
  std::string_view workspace_id;
  std::string_view device_id;
  const std::string& remote_path;
  std::span<const uint8_t> envelope;
  std::span<const uint8_t> batch;
  bool ready = false;
  int64_t received_at_ms = 0;
};

Status insert_received_segment(db::Connection& connection, const ReceivedRow& row) {
  auto statement = connection.prepared(
      "INSERT INTO sync_received_segments (envelope_hash, workspace_id, epoch_id, device_id,"
      " segment_id, sequence_number, previous_hash, remote_path, envelope, event_batch,"
      " event_count, chain_state, domain_state, received_at_ms, domain_applied_at_ms)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 'PENDING', ?13, NULL)");
  statement.bind_blob(1, row.hash)
      .bind(2, row.workspace_id)
      .bind(3, ids::format_uuid(row.header.epoch_id))
      .bind(4, row.device_id)
      .bind(5, ids::format_uuid(row.header.segment_id))
      .bind(6, row.header.sequence_number);
  if (row.header.previous_hash) {
    statement.bind_blob(7, *row.header.previous_hash);
  } else {
    statement.bind(7, nullptr);
  }
  statement.bind(8, row.remote_path)
      .bind_blob(9, row.envelope)
      .bind_blob(10, row.batch)
      .bind(11, row.header.event_count)
      .bind(12, row.ready ? "READY" : "GAP")
      .bind(13, row.received_at_ms);
  if (!statement.execute()) return fail(database_error("保存远端同步段失败"));
  return {};
}

// The smallest priority class over the batch: 0 when any event may not wait, else 1. The value
// follows from the batch alone, so storing it again for the same envelope changes nothing.
Status store_batch_priority(db::Connection& connection, const digest::Digest32& hash,
                            std::span<const uint8_t> batch) {
  auto events = codec::decode_event_batch_views(batch);
  if (!events) {
    const bool too_large = events.error() == codec::kInvalidEventPayload ||
                           events.error() == codec::kEventBatchSizeOutOfRange;
    return fail(reason_error(events.error(),
                             too_large ? "单个同步事件超过 20 MiB 上限" : "无法编码同步事件段"));
  }
  int priority = 1;
  for (const auto& event : *events) {
    if (!is_deferred_event(event.aggregate_type, event.aggregate_id)) priority = 0;
  }
  auto statement = connection.prepared(
      "INSERT INTO sync_domain_batch_priorities (envelope_hash, priority) VALUES (?1, ?2)"
      " ON CONFLICT (envelope_hash) DO UPDATE SET priority = excluded.priority");
  statement.bind_blob(1, hash).bind(2, priority);
  if (!statement.execute()) return fail(database_error("保存同步优先级失败"));
  return {};
}

Status insert_gap(db::Connection& connection, const ReceivedRow& row) {
  if (row.header.sequence_number == 1) return fail(database_error("首段不应产生同步缺口"));
  if (!row.header.previous_hash) return fail(database_error("同步缺口哈希缺失"));
  auto statement = connection.prepared(
      "INSERT INTO sync_pending_gaps (envelope_hash, workspace_id, device_id, missing_sequence,"
      " missing_hash, first_observed_at_ms, last_retried_at_ms)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL)");
  statement.bind_blob(1, row.hash)
      .bind(2, row.workspace_id)
      .bind(3, row.device_id)
      .bind(4, row.header.sequence_number - 1)
      .bind_blob(5, *row.header.previous_hash)
      .bind(6, row.received_at_ms);
  if (!statement.execute()) return fail(database_error("保存同步缺口失败"));
  return {};
}

// Files a verified segment in one immediate transaction and decides its disposition.
Result<SyncIngestDisposition> file_segment(db::Connection& connection, const ReceivedRow& base) {
  ReceivedRow row = base;
  auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(database_error("无法开始接收同步段事务"));
  if (auto registered = register_remote_device(connection, row.workspace_id, row.device_id,
                                               row.hash, row.received_at_ms);
      !registered) {
    return fail(std::move(registered.error()));
  }
  auto parent = parent_is_present(connection, row.workspace_id, row.device_id, row.header);
  if (!parent) return fail(std::move(parent.error()));
  row.ready = *parent;
  if (auto inserted = insert_received_segment(connection, row); !inserted) {
    return fail(std::move(inserted.error()));
  }
  if (auto stored = store_batch_priority(connection, row.hash, row.batch); !stored) {
    return fail(std::move(stored.error()));
  }
  const uint64_t sequence = row.header.sequence_number;
  if (auto raised = raise_high_water(connection, row.workspace_id, row.device_id, sequence,
                                     row.hash, row.received_at_ms);
      !raised) {
    return fail(std::move(raised.error()));
  }
  if (!row.ready) {
    if (auto gap = insert_gap(connection, row); !gap) return fail(std::move(gap.error()));
  }
  auto siblings = find_fork_siblings(connection, row.workspace_id, row.device_id, sequence,
                                     row.header.previous_hash);
  if (!siblings) return fail(std::move(siblings.error()));
  SyncIngestDisposition disposition;
  if (siblings->size() >= 2) {
    auto conflict = record_fork(connection, row.workspace_id, row.device_id, sequence,
                                row.header.previous_hash, *siblings, row.received_at_ms);
    if (!conflict) return fail(std::move(conflict.error()));
    disposition = ingest::Fork{std::move(*conflict)};
  } else if (row.ready) {
    if (auto walked = advance_contiguous_head(connection, row.workspace_id, row.device_id,
                                              row.received_at_ms);
        !walked) {
      return fail(std::move(walked.error()));
    }
    disposition = ingest::Ready{};
  } else {
    disposition = ingest::GapPending{sequence - 1, hash_hex(*row.header.previous_hash)};
  }
  if (!transaction->commit()) return fail(database_error("提交接收同步段失败"));
  return disposition;
}

}  // namespace

Result<SyncIngestResult> SyncRepository::ingest_sync_envelope(std::string_view remote_path,
                                                              std::span<const uint8_t> envelope,
                                                              int64_t observed_at_ms) {
  if (auto checked = refuse_negative_time(observed_at_ms, "observedAtMs"); !checked) {
    return fail(std::move(checked.error()));
  }
  auto unlocked = require_unlocked();
  if (!unlocked) return fail(std::move(unlocked.error()));
  const UnlockedWorkspaceState& state = **unlocked;
  const auto hash = digest::blake3(envelope);
  SyncIngestResult result;
  result.remote_path = recorded_path(remote_path);
  result.envelope_hash_hex = hash_hex(hash);
  const auto invalid = [&](std::string_view reason) -> Result<SyncIngestResult> {
    if (auto recorded = record_invalid_object(connection_, result.remote_path, hash,
                                              envelope.size(), reason, observed_at_ms);
        !recorded) {
      return fail(std::move(recorded.error()));
    }
    result.disposition = ingest::Invalid{std::string(reason)};
    return std::move(result);
  };

  auto opened = codec::open_segment_envelope(state.root_key, envelope);
  if (!opened) return invalid(opened.error());
  crypto::WipeOnExit wipe_plaintext(opened->batch);
  const auto& header = opened->header;
  if (auto failure = placement_failure(header, state, remote_path, hash)) return invalid(*failure);

  const auto workspace_id = ids::format_uuid(header.workspace_id);
  const auto device_id = ids::format_uuid(header.device_id);
  result.epoch_id = ids::format_uuid(header.epoch_id);
  result.device_id = device_id;
  result.sequence_number = header.sequence_number;
  auto known = is_known_object(connection_, hash);
  if (!known) return fail(std::move(known.error()));
  if (*known) {
    result.disposition = ingest::Duplicate{};
    return result;
  }
  const ReceivedRow row{header,   hash,          workspace_id, device_id,     result.remote_path,
                        envelope, opened->batch, false,        observed_at_ms};
  auto disposition = file_segment(connection_, row);
  if (!disposition) return fail(std::move(disposition.error()));
  result.disposition = std::move(*disposition);
  return result;
}

}  // namespace korvale::sync
