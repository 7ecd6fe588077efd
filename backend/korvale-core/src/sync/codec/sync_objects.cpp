#include "sync/codec/sync_objects.hpp"

#include <new>
#include <stdexcept>

#include "sync/codec/canonical_json.hpp"
#include "sync/codec/cbor.hpp"
#include "sync/crypto/secret_memory.hpp"

namespace korvale::sync::codec {

namespace {

constexpr uint64_t kProtocolVersion = 1;

// --- writing helpers ------------------------------------------------------------------------

// Runs an encoder body; a failing buffer (allocation) becomes the encoder's code.
template <class Body>
CodeResult<std::vector<uint8_t>> encoded(FailureCode code, size_t reserve, Body&& body) {
  try {
    std::vector<uint8_t> out;
    out.reserve(reserve);
    CborWriter writer(out);
    body(writer);
    return out;
  } catch (const std::bad_alloc&) {
    return refuse(code);
  } catch (const std::length_error&) {
    return refuse(code);
  }
}

void write_key(CborWriter& writer, uint64_t key) {
  writer.unsigned_int(key);
}

void write_version(CborWriter& writer) {
  write_key(writer, 0);
  writer.unsigned_int(kProtocolVersion);
}

// --- reading helpers ------------------------------------------------------------------------

// The field readers of the strict decoders. Each consumes its item only when it succeeds; a
// failure ends the decoding anyway.
class FieldReader {
 public:
  explicit FieldReader(std::span<const uint8_t> bytes) : reader_(bytes) {}

  CodeStatus map_of(uint64_t entries, FailureCode code) {
    const auto count = reader_.read_map_head();
    if (!count || *count != entries) return refuse(code);
    return {};
  }

  CodeStatus expect_key(uint64_t key) {
    const auto value = reader_.read_unsigned(0xFF);
    if (!value) return refuse(kInvalidFieldKey);
    if (*value != key) return refuse(kUnknownOrDuplicateField);
    return {};
  }

  CodeStatus version() {
    if (auto key = expect_key(0); !key) return key;
    const auto value = reader_.read_unsigned(0xFF);
    if (!value) return refuse(kInvalidProtocolVersion);
    if (*value != kProtocolVersion) return refuse(kUnsupportedProtocolVersion);
    return {};
  }

  CodeResult<uint64_t> unsigned_int(uint64_t largest, FailureCode code) {
    const auto value = reader_.read_unsigned(largest);
    if (!value) return refuse(code);
    return *value;
  }

  CodeResult<std::span<const uint8_t>> bytes(FailureCode code) {
    const auto value = reader_.read_bytes();
    if (!value) return refuse(code);
    return *value;
  }

  template <size_t N>
  CodeResult<std::array<uint8_t, N>> fixed_bytes(FailureCode code) {
    const auto value = reader_.read_bytes();
    if (!value || value->size() != N) return refuse(code);
    std::array<uint8_t, N> out;
    std::copy(value->begin(), value->end(), out.begin());
    return out;
  }

  CodeResult<Id16> id16(FailureCode code) { return fixed_bytes<16>(code); }

  CodeResult<std::optional<Hash32>> optional_hash() {
    if (reader_.next_is_null()) {
      reader_.skip_null();
      return std::optional<Hash32>();
    }
    auto hash = fixed_bytes<32>(kInvalidPreviousHash);
    if (!hash) return refuse(hash.error());
    return std::optional<Hash32>(*hash);
  }

  CodeResult<std::string_view> bounded_text(size_t largest, FailureCode code) {
    const auto value = reader_.read_text();
    if (!value || value->empty() || value->size() > largest) return refuse(code);
    return *value;
  }

  // Steps 5 and 6 of every strict reading: the whole input read, every head in shortest form.
  CodeStatus finish() {
    if (!reader_.at_end()) return refuse(kTrailingBytes);
    if (reader_.noncanonical()) return refuse(kNoncanonicalEncoding);
    return {};
  }

  CborReader& raw() { return reader_; }

 private:
  CborReader reader_;
};

#define KV_TRY(expression)                       \
  do {                                           \
    if (auto status_ = (expression); !status_) { \
      return refuse(status_.error());            \
    }                                            \
  } while (false)

#define KV_READ(target, expression)       \
  auto target##_read = (expression);      \
  if (!target##_read) {                   \
    return refuse(target##_read.error()); \
  }                                       \
  auto target = std::move(*target##_read)

template <class Event>
CodeStatus validate_fields(const Event& event) {
  const auto in_bounds = [](std::string_view text, size_t largest) {
    return !text.empty() && text.size() <= largest && is_valid_utf8(text);
  };
  if (!in_bounds(event.aggregate_type, kAggregateTypeLimit)) return refuse(kInvalidAggregateType);
  if (!in_bounds(event.aggregate_id, kAggregateIdLimit)) return refuse(kInvalidAggregateId);
  if (!in_bounds(event.event_type, kEventTypeLimit)) return refuse(kInvalidEventType);
  const std::string_view payload = event.payload_json;
  if (payload.empty() || payload.size() > kPayloadLimit) return refuse(kInvalidEventPayload);
  switch (classify_payload(payload)) {
    case PayloadForm::Canonical:
      return {};
    case PayloadForm::NonCanonical:
      return refuse(kNoncanonicalEventPayloadJson);
    case PayloadForm::NotJson:
      break;
  }
  return refuse(kInvalidEventPayloadJson);
}

template <class Event>
CodeStatus write_event(std::vector<uint8_t>& out, const Event& event) {
  KV_TRY(validate_fields(event));
  try {
    CborWriter writer(out);
    writer.map_head(6);
    write_key(writer, 0);
    writer.byte_string(event.event_id);
    write_key(writer, 1);
    writer.text_string(event.aggregate_type);
    write_key(writer, 2);
    writer.text_string(event.aggregate_id);
    write_key(writer, 3);
    writer.text_string(event.event_type);
    write_key(writer, 4);
    writer.text_string(event.payload_json);
    write_key(writer, 5);
    writer.unsigned_int(event.event_time_ms);
  } catch (const std::bad_alloc&) {
    return refuse(kEventEncodeFailed);
  } catch (const std::length_error&) {
    return refuse(kEventEncodeFailed);
  }
  return {};
}

CodeResult<SyncEventView> read_event(FieldReader& reader) {
  SyncEventView event;
  KV_TRY(reader.map_of(6, kInvalidEventMap));
  KV_TRY(reader.expect_key(0));
  KV_READ(id, reader.id16(kInvalidEventId));
  event.event_id = id;
  KV_TRY(reader.expect_key(1));
  KV_READ(aggregate_type, reader.bounded_text(kAggregateTypeLimit, kInvalidAggregateType));
  event.aggregate_type = aggregate_type;
  KV_TRY(reader.expect_key(2));
  KV_READ(aggregate_id, reader.bounded_text(kAggregateIdLimit, kInvalidAggregateId));
  event.aggregate_id = aggregate_id;
  KV_TRY(reader.expect_key(3));
  KV_READ(event_type, reader.bounded_text(kEventTypeLimit, kInvalidEventType));
  event.event_type = event_type;
  KV_TRY(reader.expect_key(4));
  KV_READ(payload, reader.bounded_text(kPayloadLimit, kInvalidEventPayload));
  event.payload_json = payload;
  KV_TRY(reader.expect_key(5));
  KV_READ(time, reader.unsigned_int(UINT64_MAX, kInvalidEventTime));
  event.event_time_ms = time;
  KV_TRY(validate_fields(event));
  return event;
}

SyncEvent owned(const SyncEventView& view) {
  return SyncEvent{view.event_id,
                   std::string(view.aggregate_type),
                   std::string(view.aggregate_id),
                   std::string(view.event_type),
                   std::string(view.payload_json),
                   view.event_time_ms};
}

}  // namespace

// --- writing --------------------------------------------------------------------------------

CodeResult<std::vector<uint8_t>> encode_envelope(const SyncEnvelope& envelope) {
  return encoded(kEnvelopeEncodeFailed, envelope.header.size() + envelope.ciphertext.size() + 64,
                 [&](CborWriter& writer) {
                   writer.map_head(4);
                   write_version(writer);
                   write_key(writer, 1);
                   writer.byte_string(envelope.header);
                   write_key(writer, 2);
                   writer.byte_string(envelope.nonce);
                   write_key(writer, 3);
                   writer.byte_string(envelope.ciphertext);
                 });
}

CodeResult<std::vector<uint8_t>> encode_segment_header(const SegmentHeader& header) {
  return encoded(kHeaderEncodeFailed, 192, [&](CborWriter& writer) {
    writer.map_head(10);
    write_version(writer);
    write_key(writer, 1);
    writer.byte_string(header.workspace_id);
    write_key(writer, 2);
    writer.byte_string(header.epoch_id);
    write_key(writer, 3);
    writer.byte_string(header.device_id);
    write_key(writer, 4);
    writer.byte_string(header.segment_id);
    write_key(writer, 5);
    writer.unsigned_int(header.sequence_number);
    write_key(writer, 6);
    if (header.previous_hash) {
      writer.byte_string(*header.previous_hash);
    } else {
      writer.null();
    }
    write_key(writer, 7);
    writer.unsigned_int(header.created_at_ms);
    write_key(writer, 8);
    writer.unsigned_int(header.event_count);
    write_key(writer, 9);
    writer.unsigned_int(header.plaintext_size);
  });
}

CodeStatus validate_event(const SyncEvent& event) {
  return validate_fields(event);
}

CodeStatus validate_event(const SyncEventView& event) {
  return validate_fields(event);
}

CodeStatus encode_event(std::vector<uint8_t>& out, const SyncEvent& event) {
  return write_event(out, event);
}

size_t event_batch_head_size(size_t count) {
  return 4 + head_size(count);
}

CodeStatus write_event_batch_head(std::vector<uint8_t>& out, size_t count) {
  if (count < 1 || count > kMaxEvents) return refuse(kEventCountOutOfRange);
  try {
    CborWriter writer(out);
    writer.map_head(2);
    write_version(writer);
    write_key(writer, 1);
    writer.array_head(count);
  } catch (const std::bad_alloc&) {
    return refuse(kEventBatchEncodeFailed);
  } catch (const std::length_error&) {
    return refuse(kEventBatchEncodeFailed);
  }
  return {};
}

CodeResult<std::vector<uint8_t>> encode_event_batch(std::span<const SyncEvent> events) {
  std::vector<uint8_t> out;
  KV_TRY(write_event_batch_head(out, events.size()));
  for (const auto& event : events) KV_TRY(write_event(out, event));
  if (out.size() > kBatchLimit) return refuse(kEventBatchSizeOutOfRange);
  return out;
}

CodeResult<std::vector<uint8_t>> encode_marker_header(const Id16& workspace_id) {
  return encoded(kMarkerEncodeFailed, 32, [&](CborWriter& writer) {
    writer.map_head(2);
    write_version(writer);
    write_key(writer, 1);
    writer.byte_string(workspace_id);
  });
}

CodeResult<std::vector<uint8_t>> encode_workspace_marker(const WorkspaceMarker& marker) {
  return encoded(kMarkerEncodeFailed, 80, [&](CborWriter& writer) {
    writer.map_head(4);
    write_version(writer);
    write_key(writer, 1);
    writer.byte_string(marker.workspace_id);
    write_key(writer, 2);
    writer.byte_string(marker.epoch_id);
    write_key(writer, 3);
    writer.byte_string(marker.commitment);
  });
}

// --- reading --------------------------------------------------------------------------------

CodeResult<SyncEnvelope> decode_envelope(std::span<const uint8_t> bytes, size_t limit) {
  if (bytes.empty() || bytes.size() > limit) return refuse(kEnvelopeSizeOutOfRange);
  FieldReader reader(bytes);
  SyncEnvelope envelope;
  KV_TRY(reader.map_of(4, kInvalidEnvelopeMap));
  KV_TRY(reader.version());
  KV_TRY(reader.expect_key(1));
  KV_READ(header, reader.bytes(kInvalidEnvelopeHeader));
  if (header.empty() || header.size() > kEnvelopeHeaderLimit) return refuse(kInvalidEnvelopeHeader);
  KV_TRY(reader.expect_key(2));
  KV_READ(nonce, reader.fixed_bytes<crypto::kNonceSize>(kInvalidNonce));
  KV_TRY(reader.expect_key(3));
  KV_READ(ciphertext, reader.bytes(kInvalidCiphertext));
  if (ciphertext.size() < kCiphertextMin || ciphertext.size() > kCiphertextLimit) {
    return refuse(kCiphertextSizeOutOfRange);
  }
  KV_TRY(reader.finish());
  envelope.header.assign(header.begin(), header.end());
  envelope.nonce = nonce;
  envelope.ciphertext.assign(ciphertext.begin(), ciphertext.end());
  return envelope;
}

CodeResult<SegmentHeader> decode_segment_header(std::span<const uint8_t> bytes) {
  FieldReader reader(bytes);
  SegmentHeader header;
  KV_TRY(reader.map_of(10, kInvalidHeaderMap));
  KV_TRY(reader.version());
  KV_TRY(reader.expect_key(1));
  KV_READ(workspace_id, reader.id16(kInvalidWorkspaceId));
  KV_TRY(reader.expect_key(2));
  KV_READ(epoch_id, reader.id16(kInvalidEpochId));
  KV_TRY(reader.expect_key(3));
  KV_READ(device_id, reader.id16(kInvalidDeviceId));
  KV_TRY(reader.expect_key(4));
  KV_READ(segment_id, reader.id16(kInvalidSegmentId));
  KV_TRY(reader.expect_key(5));
  KV_READ(sequence, reader.unsigned_int(UINT64_MAX, kInvalidSequence));
  KV_TRY(reader.expect_key(6));
  KV_READ(previous_hash, reader.optional_hash());
  KV_TRY(reader.expect_key(7));
  KV_READ(created_at, reader.unsigned_int(UINT64_MAX, kInvalidCreatedAt));
  KV_TRY(reader.expect_key(8));
  KV_READ(event_count, reader.unsigned_int(0xFFFF, kInvalidEventCount));
  KV_TRY(reader.expect_key(9));
  KV_READ(plaintext_size, reader.unsigned_int(0xFFFFFFFF, kInvalidPlaintextSize));
  KV_TRY(reader.finish());
  header.workspace_id = workspace_id;
  header.epoch_id = epoch_id;
  header.device_id = device_id;
  header.segment_id = segment_id;
  header.sequence_number = sequence;
  header.previous_hash = previous_hash;
  header.created_at_ms = created_at;
  header.event_count = static_cast<uint16_t>(event_count);
  header.plaintext_size = static_cast<uint32_t>(plaintext_size);
  return header;
}

CodeResult<std::vector<SyncEventView>> decode_event_batch_views(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kBatchLimit) return refuse(kEventBatchSizeOutOfRange);
  FieldReader reader(bytes);
  KV_TRY(reader.map_of(2, kInvalidEventBatchMap));
  KV_TRY(reader.version());
  KV_TRY(reader.expect_key(1));
  const auto head = reader.raw().peek_head();
  if (!head || head->major != Major::Array) return refuse(kInvalidEventArray);
  if (head->indefinite) return refuse(kIndefiniteEventArray);
  if (head->argument < 1 || head->argument > kMaxEvents) return refuse(kEventCountOutOfRange);
  reader.raw().consume(*head);
  std::vector<SyncEventView> events;
  events.reserve(static_cast<size_t>(head->argument));
  for (uint64_t i = 0; i < head->argument; ++i) {
    KV_READ(event, read_event(reader));
    events.push_back(event);
  }
  KV_TRY(reader.finish());
  return events;
}

CodeResult<std::vector<SyncEvent>> decode_event_batch(std::span<const uint8_t> bytes) {
  KV_READ(views, decode_event_batch_views(bytes));
  std::vector<SyncEvent> events;
  events.reserve(views.size());
  for (const auto& view : views) events.push_back(owned(view));
  return events;
}

CodeResult<Id16> decode_marker_header(std::span<const uint8_t> bytes) {
  FieldReader reader(bytes);
  KV_TRY(reader.map_of(2, kInvalidHeaderMap));
  KV_TRY(reader.version());
  KV_TRY(reader.expect_key(1));
  KV_READ(workspace_id, reader.id16(kInvalidMarkerWorkspace));
  KV_TRY(reader.finish());
  return workspace_id;
}

CodeResult<WorkspaceMarker> decode_workspace_marker(std::span<const uint8_t> bytes) {
  FieldReader reader(bytes);
  KV_TRY(reader.map_of(4, kInvalidHeaderMap));
  KV_TRY(reader.version());
  KV_TRY(reader.expect_key(1));
  KV_READ(workspace_id, reader.id16(kInvalidMarkerWorkspace));
  KV_TRY(reader.expect_key(2));
  KV_READ(epoch_id, reader.id16(kInvalidMarkerEpoch));
  KV_TRY(reader.expect_key(3));
  KV_READ(commitment, reader.fixed_bytes<32>(kInvalidCommitment));
  KV_TRY(reader.finish());
  return WorkspaceMarker{workspace_id, epoch_id, commitment};
}

CodeResult<OpenedSegment> open_segment_envelope(const crypto::RootKey& root_key,
                                                std::span<const uint8_t> bytes) {
  KV_READ(envelope, decode_envelope(bytes, kSegmentEnvelopeLimit));
  KV_READ(header, decode_segment_header(envelope.header));
  if (header.event_count < 1 || header.event_count > kMaxEvents) {
    return refuse(kEventCountOutOfRange);
  }
  if (header.plaintext_size < 1 || header.plaintext_size > kBatchLimit) {
    return refuse(kPlaintextSizeOutOfRange);
  }
  KV_READ(plaintext, crypto::open_with_derived_key(
                         root_key, header.workspace_id, crypto::kSegmentKeyLabel, header.epoch_id,
                         header.segment_id, envelope.nonce, envelope.header, envelope.ciphertext));
  crypto::WipeOnExit wipe_on_failure(plaintext);
  if (envelope.ciphertext.size() != size_t{header.plaintext_size} + crypto::kTagSize) {
    return refuse(kCiphertextSizeMismatch);
  }
  KV_READ(events, decode_event_batch_views(plaintext));
  if (events.size() != header.event_count) return refuse(kEventMetadataMismatch);
  for (const auto& event : events) {
    if (ids::uuid_version(event.event_id) != 7) return refuse(kEventMetadataMismatch);
  }
  OpenedSegment opened{header, {}};
  opened.batch.swap(plaintext);  // the guard now wipes an empty buffer
  return opened;
}

}  // namespace korvale::sync::codec
