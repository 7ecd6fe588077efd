// Segment preparation: pending local changes of the outbox are frozen into one immutable segment,
// chained to the device's previous segment and sealed with a key of its own. A PREPARED segment
// is handed out again unchanged until its upload is confirmed, so an interrupted upload is retried
// with byte-identical content and the device's chain never forks locally.
#include <algorithm>

#include "ids/uuid.hpp"
#include "performance/phase_timer.hpp"
#include "sync/codec/canonical_json.hpp"
#include "sync/codec/sync_objects.hpp"
#include "sync/crypto/os_random.hpp"
#include "sync/crypto/secret_memory.hpp"
#include "sync/store_checks.hpp"
#include "sync/sync_repository.hpp"

namespace korvale::sync {

namespace {

using namespace repository;

// A batch stops growing once it holds more than this, unless its one event is larger.
constexpr size_t kSegmentTargetBytes = 524'288;
// Every receiver sets aside a payload longer than this, so it is never sealed.
constexpr size_t kPayloadReceiverLimit = 2'097'152;

CoreError event_error(std::string_view code, std::string message, std::string_view outbox_id) {
  return CoreError::make(ErrorKind::InvalidArgument, std::move(message))
      .with_details({{"outboxEventId", std::string(outbox_id)}, {"reason", std::string(code)}});
}

// The codec error of an event that cannot be sealed.
CoreError codec_error(FailureCode code, std::string_view outbox_id) {
  const bool too_large =
      code == codec::kInvalidEventPayload || code == codec::kEventBatchSizeOutOfRange;
  return event_error(code, too_large ? "单个同步事件超过 20 MiB 上限" : "无法编码同步事件段",
                     outbox_id);
}

struct OutboxRow {
  std::string id_text;
  ids::UuidBytes id{};
  std::string aggregate_type;
  std::string aggregate_id;
  std::string event_type;
  std::string payload_json;
  uint64_t created_at_ms = 0;
};

// The pending outbox rows in no segment, in the order preparation takes them.
Result<std::vector<OutboxRow>> read_selectable_rows(db::Connection& connection) {
  auto statement = connection.prepared(
      "SELECT id, aggregate_type, aggregate_id, event_type, payload_json, created_at_ms"
      " FROM sync_outbox AS o"
      " WHERE o.state = 'PENDING'"
      "   AND NOT EXISTS (SELECT 1 FROM sync_segment_events AS m WHERE m.outbox_event_id = o.id)"
      " ORDER BY CASE"
      "     WHEN aggregate_type IN ('LEARNING_ITEM', 'REVIEW_CARD', 'REVIEW_PREFERENCES') THEN 0"
      "     WHEN aggregate_type = 'USER_PREFERENCE'"
      "       AND aggregate_id NOT LIKE 'korvale.reading.%'"
      "       AND aggregate_id NOT LIKE 'korvale.listening.%'"
      "       AND aggregate_id NOT LIKE 'korvale.podcast.%' THEN 0"
      "     ELSE 1"
      "   END, created_at_ms, id"
      " LIMIT 128");
  if (!statement.prepared()) return fail(database_error("准备同步发件箱冻结查询失败"));
  std::vector<OutboxRow> rows;
  while (true) {
    auto step = statement.step();
    if (!step) return fail(database_error("读取同步发件箱失败"));
    if (!*step) break;
    OutboxRow row;
    auto id = row_mapping::uuid_column(statement, 0);
    auto aggregate_type = row_mapping::text_column(statement, 1);
    auto aggregate_id = row_mapping::text_column(statement, 2);
    auto event_type = row_mapping::text_column(statement, 3);
    auto payload = row_mapping::text_column(statement, 4);
    auto created = row_mapping::unsigned_column(statement, 5);
    if (!id || !aggregate_type || !aggregate_id || !event_type || !payload || !created) {
      return fail(database_error("读取同步发件箱失败"));
    }
    row.id_text = std::string(statement.column_text(0));
    row.id = *id;
    row.aggregate_type = std::move(*aggregate_type);
    row.aggregate_id = std::move(*aggregate_id);
    row.event_type = std::move(*event_type);
    row.payload_json = std::move(*payload);
    row.created_at_ms = *created;
    rows.push_back(std::move(row));
  }
  return rows;
}

struct Selection {
  std::vector<uint8_t> events_bytes;  // the encoded events, one after the other
  std::vector<std::string> outbox_ids;
  uint64_t newest_event_ms = 0;
};

// Takes events in order while the batch stays within 512 KiB (a first event may be larger) and
// never over 20 MiB; the events not taken stay pending for a later segment.
Result<Selection> select_outbox_events(db::Connection& connection) {
  auto rows = read_selectable_rows(connection);
  if (!rows) return fail(std::move(rows.error()));
  Selection selection;
  for (auto& row : *rows) {
    auto canonical = codec::canonical_payload(row.payload_json);
    if (!canonical) {
      return fail(event_error(codec::kInvalidEventPayloadJson, "无法编码同步事件段", row.id_text));
    }
    if (canonical->size() > kPayloadReceiverLimit) {
      return fail(
          event_error("EVENT_PAYLOAD_TOO_LARGE", "单个同步事件超过 2 MiB 上限", row.id_text));
    }
    codec::SyncEvent event{row.id,
                           std::move(row.aggregate_type),
                           std::move(row.aggregate_id),
                           std::move(row.event_type),
                           std::move(*canonical),
                           row.created_at_ms};
    const size_t before = selection.events_bytes.size();
    if (auto encoded = codec::encode_event(selection.events_bytes, event); !encoded) {
      return fail(codec_error(encoded.error(), row.id_text));
    }
    const size_t taken = selection.outbox_ids.size();
    const size_t batch_size =
        codec::event_batch_head_size(taken + 1) + selection.events_bytes.size();
    if (batch_size > codec::kBatchLimit) {
      return fail(codec_error(codec::kEventBatchSizeOutOfRange, row.id_text));
    }
    if (taken > 0 && batch_size > kSegmentTargetBytes) {
      selection.events_bytes.resize(before);
      break;
    }
    selection.outbox_ids.push_back(std::move(row.id_text));
    selection.newest_event_ms = std::max(selection.newest_event_ms, event.event_time_ms);
    if (batch_size > kSegmentTargetBytes) break;
  }
  return selection;
}

// Marks every pending state event that a newer pending event of the same stream supersedes as
// delivered; neither may be in a segment.
Status compact_state_events(db::Connection& connection, int64_t now_ms) {
  auto statement = connection.prepared(
      "UPDATE sync_outbox SET state = 'DELIVERED', delivered_at_ms = max(created_at_ms, ?1)"
      " WHERE id IN ("
      "   SELECT c.id FROM sync_outbox AS c INDEXED BY sync_outbox_pending_state_compaction"
      "   WHERE c.state = 'PENDING'"
      "     AND c.event_type IN"
      "       ('PLAYBACK_PROGRESS_SAVED', 'USER_PREFERENCE_SAVED', 'REVIEW_PREFERENCES_SAVED')"
      "     AND NOT EXISTS (SELECT 1 FROM sync_segment_events AS m WHERE m.outbox_event_id = c.id)"
      "     AND EXISTS ("
      "       SELECT 1 FROM sync_outbox AS n"
      "       WHERE n.state = 'PENDING' AND n.event_type = c.event_type"
      "         AND n.aggregate_type = c.aggregate_type AND n.aggregate_id = c.aggregate_id"
      "         AND (n.created_at_ms, n.id) > (c.created_at_ms, c.id)"
      "         AND NOT EXISTS ("
      "           SELECT 1 FROM sync_segment_events AS m2 WHERE m2.outbox_event_id = n.id)))");
  statement.bind(1, now_ms);
  if (!statement.execute()) return fail(database_error("压缩待同步状态事件失败"));
  return {};
}

struct ChainTail {
  uint64_t next_sequence = 1;
  std::optional<digest::Digest32> previous_hash;
};

Result<ChainTail> next_local_sequence(db::Connection& connection, std::string_view workspace_id,
                                      std::string_view device_id) {
  auto statement = connection.prepared(
      "SELECT sequence_number, envelope_hash FROM sync_local_segments"
      " WHERE workspace_id = ?1 AND device_id = ?2 ORDER BY sequence_number DESC LIMIT 1");
  statement.bind(1, workspace_id).bind(2, device_id);
  auto row = statement.step();
  if (!row) return fail(database_error("读取本地同步链尾失败"));
  if (!*row) return ChainTail{};
  if (statement.column_type(0) != SQLITE_INTEGER) {
    return fail(database_error("读取本地同步链尾失败"));
  }
  const int64_t sequence = statement.column_int64(0);
  if (sequence < 0) return fail(database_error("本地同步段序号无效"));
  if (sequence == INT64_MAX) {
    return fail(reason_error("SEQUENCE_EXHAUSTED", "本地同步段序号已经耗尽"));
  }
  auto hash = row_mapping::hash32_from_blob(statement, 1);
  if (!hash) return fail(database_error("读取本地同步链尾失败"));
  return ChainTail{static_cast<uint64_t>(sequence) + 1, *hash};
}

Result<std::optional<PreparedSyncSegment>> read_prepared_retry(db::Connection& connection,
                                                               std::string_view workspace_id,
                                                               std::string_view epoch_id,
                                                               std::string_view device_id) {
  auto statement = connection.prepared(
      std::string("SELECT ") + std::string(kLocalSegmentColumns) +
      " FROM sync_local_segments"
      " WHERE workspace_id = ?1 AND epoch_id = ?2 AND device_id = ?3 AND upload_state = 'PREPARED'"
      " ORDER BY sequence_number, envelope_hash LIMIT 1");
  statement.bind(1, workspace_id).bind(2, epoch_id).bind(3, device_id);
  auto row = statement.step();
  if (!row) return fail(database_error("读取已冻结同步段失败"));
  if (!*row) return std::optional<PreparedSyncSegment>();
  auto segment = prepared_segment_from_row(statement);
  if (!segment) return fail(database_error("读取已冻结同步段失败"));
  return std::optional<PreparedSyncSegment>(std::move(*segment));
}

struct SealedSegment {
  codec::SegmentHeader header;
  std::vector<uint8_t> envelope;
  digest::Digest32 envelope_hash{};
};

Result<SealedSegment> seal_segment(const UnlockedWorkspaceState& state, const ChainTail& tail,
                                   int64_t now_ms, const std::vector<uint8_t>& batch,
                                   size_t event_count) {
  auto segment_id = crypto::random_uuid_v7_now();
  if (!segment_id) return fail(crypto_error("RANDOM_GENERATION_FAILED"));
  SealedSegment sealed;
  auto& header = sealed.header;
  header.workspace_id = state.workspace_id;
  header.epoch_id = state.epoch_id;
  header.device_id = state.device_id;
  header.segment_id = *segment_id;
  header.sequence_number = tail.next_sequence;
  header.previous_hash = tail.previous_hash;
  header.created_at_ms = static_cast<uint64_t>(now_ms);
  header.event_count = static_cast<uint16_t>(event_count);
  header.plaintext_size = static_cast<uint32_t>(batch.size());
  auto header_bytes = codec::encode_segment_header(header);
  if (!header_bytes) return fail(reason_error(header_bytes.error(), "无法编码同步事件段"));
  codec::SyncEnvelope envelope;
  envelope.header = std::move(*header_bytes);
  if (!crypto::os_random_bytes(envelope.nonce)) {
    return fail(crypto_error("RANDOM_GENERATION_FAILED"));
  }
  envelope.ciphertext.reserve(batch.size() + crypto::kTagSize);
  if (auto box = crypto::seal_with_derived_key(
          state.root_key, state.workspace_id, crypto::kSegmentKeyLabel, state.epoch_id,
          header.segment_id, envelope.nonce, envelope.header, batch, envelope.ciphertext);
      !box) {
    return fail(crypto_error(box.error()));
  }
  auto bytes = codec::encode_envelope(envelope);
  if (!bytes) return fail(reason_error(bytes.error(), "无法编码同步事件段"));
  sealed.envelope = std::move(*bytes);
  sealed.envelope_hash = digest::blake3(sealed.envelope);
  return sealed;
}

Status persist_prepared_segment(db::Connection& connection, const SealedSegment& sealed,
                                const std::string& remote_path, const std::vector<uint8_t>& batch,
                                const std::vector<std::string>& outbox_ids, int64_t now_ms) {
  const auto& header = sealed.header;
  auto insert = connection.prepared(
      "INSERT INTO sync_local_segments (envelope_hash, workspace_id, epoch_id, device_id,"
      " segment_id, sequence_number, previous_hash, remote_path, envelope, event_batch,"
      " event_count, plaintext_size, upload_state, created_at_ms, confirmed_at_ms)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 'PREPARED', ?13, NULL)");
  insert.bind_blob(1, sealed.envelope_hash)
      .bind(2, ids::format_uuid(header.workspace_id))
      .bind(3, ids::format_uuid(header.epoch_id))
      .bind(4, ids::format_uuid(header.device_id))
      .bind(5, ids::format_uuid(header.segment_id))
      .bind(6, header.sequence_number);
  if (header.previous_hash) {
    insert.bind_blob(7, *header.previous_hash);
  } else {
    insert.bind(7, nullptr);
  }
  insert.bind(8, remote_path)
      .bind_blob(9, sealed.envelope)
      .bind_blob(10, batch)
      .bind(11, header.event_count)
      .bind(12, header.plaintext_size)
      .bind(13, now_ms);
  if (!insert.execute()) return fail(database_error("持久化冻结同步段失败"));
  auto member = connection.prepared(
      "INSERT INTO sync_segment_events (envelope_hash, outbox_event_id, event_ordinal)"
      " VALUES (?1, ?2, ?3)");
  for (size_t ordinal = 0; ordinal < outbox_ids.size(); ++ordinal) {
    member.bind_blob(1, sealed.envelope_hash).bind(2, outbox_ids[ordinal]).bind(3, ordinal);
    if (!member.execute()) return fail(database_error("冻结同步事件归属失败"));
    sqlite3_reset(member.raw());
  }
  return {};
}

}  // namespace

Result<std::optional<PreparedSyncSegment>> SyncRepository::prepare_sync_segment(int64_t now_ms) {
  performance::PhaseTimer<8> timer("PrepareSyncSegment.freeze");
  if (auto checked = refuse_negative_time(now_ms, "createdAtMs"); !checked) {
    return fail(std::move(checked.error()));
  }
  auto unlocked = require_unlocked();
  if (!unlocked) return fail(std::move(unlocked.error()));
  const UnlockedWorkspaceState& state = **unlocked;
  const auto workspace_id = ids::format_uuid(state.workspace_id);
  const auto epoch_id = ids::format_uuid(state.epoch_id);
  const auto device_id = ids::format_uuid(state.device_id);

  auto transaction = db::Transaction::begin(connection_, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(database_error("无法开始冻结同步段事务"));
  timer.mark("begin");

  auto retry = read_prepared_retry(connection_, workspace_id, epoch_id, device_id);
  if (!retry) return fail(std::move(retry.error()));
  timer.mark("retry");
  if (*retry) {
    if (!transaction->commit()) return fail(database_error("结束同步段重试事务失败"));
    timer.mark("commit");
    return retry;
  }

  if (auto compacted = compact_state_events(connection_, now_ms); !compacted) {
    return fail(std::move(compacted.error()));
  }
  timer.mark("compact");
  auto selection = select_outbox_events(connection_);
  if (!selection) return fail(std::move(selection.error()));
  timer.mark("select");
  const size_t count = selection->outbox_ids.size();
  if (count == 0) {
    if (!transaction->commit()) return fail(database_error("结束空同步队列事务失败"));
    timer.mark("commit");
    return std::optional<PreparedSyncSegment>();
  }
  if (static_cast<uint64_t>(now_ms) < selection->newest_event_ms) {
    return fail(field_error("createdAtMs", "同步段创建时间不能早于其中的业务事件"));
  }
  if (count > codec::kMaxEvents) return fail(database_error("同步事件数量无效"));

  std::vector<uint8_t> batch;
  batch.reserve(codec::event_batch_head_size(count) + selection->events_bytes.size());
  if (auto head = codec::write_event_batch_head(batch, count); !head) {
    return fail(reason_error(head.error(), "无法编码同步事件段"));
  }
  batch.insert(batch.end(), selection->events_bytes.begin(), selection->events_bytes.end());
  crypto::wipe_and_release(selection->events_bytes);
  timer.mark("encode");

  auto tail = next_local_sequence(connection_, workspace_id, device_id);
  if (!tail) return fail(std::move(tail.error()));
  auto sealed = seal_segment(state, *tail, now_ms, batch, count);
  if (!sealed) return fail(std::move(sealed.error()));
  auto remote_path = segment_remote_path(state.workspace_id, state.epoch_id, state.device_id,
                                         sealed->envelope_hash);
  timer.mark("crypto");

  if (auto persisted = persist_prepared_segment(connection_, *sealed, remote_path, batch,
                                                selection->outbox_ids, now_ms);
      !persisted) {
    return fail(std::move(persisted.error()));
  }
  timer.mark("persist");
  if (!transaction->commit()) return fail(database_error("提交冻结同步段失败"));
  timer.mark("commit");
  return std::optional<PreparedSyncSegment>(prepared_segment(
      sealed->header, sealed->envelope_hash, std::move(remote_path), std::move(sealed->envelope)));
}

Result<std::vector<PreparedSyncSegment>> SyncRepository::list_sync_upload_candidates(
    uint32_t limit) {
  if (auto checked = check_limit(limit); !checked) return fail(std::move(checked.error()));
  auto state = require_unlocked();
  if (!state) return fail(std::move(state.error()));
  auto statement = connection_.prepared(
      std::string("SELECT ") + std::string(kLocalSegmentColumns) +
      " FROM sync_local_segments WHERE workspace_id = ?1 AND upload_state = 'PREPARED'"
      " ORDER BY sequence_number, envelope_hash LIMIT ?2");
  if (!statement.prepared()) return fail(database_error("准备上传候选查询失败"));
  statement.bind(1, ids::format_uuid((*state)->workspace_id)).bind(2, limit);
  std::vector<PreparedSyncSegment> candidates;
  while (true) {
    auto row = statement.step();
    if (!row) {
      return fail(database_error(row.error().code == SQLITE_RANGE ? "查询上传候选失败"
                                                                  : "读取上传候选失败"));
    }
    if (!*row) break;
    auto segment = prepared_segment_from_row(statement);
    if (!segment) return fail(database_error("读取上传候选失败"));
    candidates.push_back(std::move(*segment));
  }
  return candidates;
}

}  // namespace korvale::sync
