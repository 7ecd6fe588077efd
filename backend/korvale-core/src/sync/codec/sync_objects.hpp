// The byte form of every sync object: segment envelopes and their headers, event batches and their
// events, and the workspace marker. Each is a CBOR map with integer keys 0, 1, 2, ... in one
// canonical form (definite lengths, shortest heads, no tags, floats or negative integers).
// Writers produce only that form; readers parse strictly and accept nothing a writer would not
// produce byte for byte. Failures are the short codes below; nothing here touches a database.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "digest/digest.hpp"
#include "ids/uuid.hpp"
#include "sync/crypto/sealed_box.hpp"
#include "sync/failure_code.hpp"

namespace korvale::sync::codec {

using Id16 = ids::UuidBytes;
using Hash32 = digest::Digest32;

// Sizes of the protocol.
inline constexpr size_t kSegmentEnvelopeLimit = 20'975'616;  // 20 MiB + 4 KiB
inline constexpr size_t kMarkerEnvelopeLimit = 2'048;
inline constexpr size_t kEnvelopeHeaderLimit = 512;
inline constexpr size_t kCiphertextMin = 16;
inline constexpr size_t kCiphertextLimit = 20'971'536;
inline constexpr size_t kBatchLimit = 20'971'520;  // 20 MiB
inline constexpr size_t kMaxEvents = 128;
inline constexpr size_t kAggregateTypeLimit = 256;
inline constexpr size_t kAggregateIdLimit = 4'096;
inline constexpr size_t kEventTypeLimit = 256;
inline constexpr size_t kPayloadLimit = 20'971'520;

// --- codes ----------------------------------------------------------------------------------
inline constexpr FailureCode kEnvelopeSizeOutOfRange = "ENVELOPE_SIZE_OUT_OF_RANGE";
inline constexpr FailureCode kInvalidEnvelopeMap = "INVALID_ENVELOPE_MAP";
inline constexpr FailureCode kInvalidFieldKey = "INVALID_FIELD_KEY";
inline constexpr FailureCode kUnknownOrDuplicateField = "UNKNOWN_OR_DUPLICATE_FIELD";
inline constexpr FailureCode kInvalidProtocolVersion = "INVALID_PROTOCOL_VERSION";
inline constexpr FailureCode kUnsupportedProtocolVersion = "UNSUPPORTED_PROTOCOL_VERSION";
inline constexpr FailureCode kInvalidEnvelopeHeader = "INVALID_ENVELOPE_HEADER";
inline constexpr FailureCode kInvalidNonce = "INVALID_NONCE";
inline constexpr FailureCode kInvalidCiphertext = "INVALID_CIPHERTEXT";
inline constexpr FailureCode kCiphertextSizeOutOfRange = "CIPHERTEXT_SIZE_OUT_OF_RANGE";
inline constexpr FailureCode kTrailingBytes = "TRAILING_BYTES";
inline constexpr FailureCode kNoncanonicalEncoding = "NONCANONICAL_ENCODING";
inline constexpr FailureCode kInvalidHeaderMap = "INVALID_HEADER_MAP";
inline constexpr FailureCode kInvalidWorkspaceId = "INVALID_WORKSPACE_ID";
inline constexpr FailureCode kInvalidEpochId = "INVALID_EPOCH_ID";
inline constexpr FailureCode kInvalidDeviceId = "INVALID_DEVICE_ID";
inline constexpr FailureCode kInvalidSegmentId = "INVALID_SEGMENT_ID";
inline constexpr FailureCode kInvalidSequence = "INVALID_SEQUENCE";
inline constexpr FailureCode kInvalidPreviousHash = "INVALID_PREVIOUS_HASH";
inline constexpr FailureCode kInvalidCreatedAt = "INVALID_CREATED_AT";
inline constexpr FailureCode kInvalidEventCount = "INVALID_EVENT_COUNT";
inline constexpr FailureCode kInvalidPlaintextSize = "INVALID_PLAINTEXT_SIZE";
inline constexpr FailureCode kEventCountOutOfRange = "EVENT_COUNT_OUT_OF_RANGE";
inline constexpr FailureCode kPlaintextSizeOutOfRange = "PLAINTEXT_SIZE_OUT_OF_RANGE";
inline constexpr FailureCode kCiphertextSizeMismatch = "CIPHERTEXT_SIZE_MISMATCH";
inline constexpr FailureCode kEventMetadataMismatch = "EVENT_METADATA_MISMATCH";
inline constexpr FailureCode kEventBatchSizeOutOfRange = "EVENT_BATCH_SIZE_OUT_OF_RANGE";
inline constexpr FailureCode kInvalidEventBatchMap = "INVALID_EVENT_BATCH_MAP";
inline constexpr FailureCode kInvalidEventArray = "INVALID_EVENT_ARRAY";
inline constexpr FailureCode kIndefiniteEventArray = "INDEFINITE_EVENT_ARRAY";
inline constexpr FailureCode kInvalidEventMap = "INVALID_EVENT_MAP";
inline constexpr FailureCode kInvalidEventId = "INVALID_EVENT_ID";
inline constexpr FailureCode kInvalidAggregateType = "INVALID_AGGREGATE_TYPE";
inline constexpr FailureCode kInvalidAggregateId = "INVALID_AGGREGATE_ID";
inline constexpr FailureCode kInvalidEventType = "INVALID_EVENT_TYPE";
inline constexpr FailureCode kInvalidEventPayload = "INVALID_EVENT_PAYLOAD";
inline constexpr FailureCode kInvalidEventTime = "INVALID_EVENT_TIME";
inline constexpr FailureCode kInvalidEventPayloadJson = "INVALID_EVENT_PAYLOAD_JSON";
inline constexpr FailureCode kNoncanonicalEventPayloadJson = "NONCANONICAL_EVENT_PAYLOAD_JSON";
inline constexpr FailureCode kInvalidMarkerWorkspace = "INVALID_MARKER_WORKSPACE";
inline constexpr FailureCode kInvalidMarkerEpoch = "INVALID_MARKER_EPOCH";
inline constexpr FailureCode kInvalidCommitment = "INVALID_COMMITMENT";
inline constexpr FailureCode kEventEncodeFailed = "EVENT_ENCODE_FAILED";
inline constexpr FailureCode kEventBatchEncodeFailed = "EVENT_BATCH_ENCODE_FAILED";
inline constexpr FailureCode kHeaderEncodeFailed = "HEADER_ENCODE_FAILED";
inline constexpr FailureCode kEnvelopeEncodeFailed = "ENVELOPE_ENCODE_FAILED";
inline constexpr FailureCode kMarkerEncodeFailed = "MARKER_ENCODE_FAILED";

// --- objects --------------------------------------------------------------------------------
struct SyncEnvelope {
  std::vector<uint8_t> header;  // a SegmentHeader or a WorkspaceMarkerHeader; the AEAD's data
  crypto::Nonce nonce{};
  std::vector<uint8_t> ciphertext;  // with the 16-byte tag
};

struct SegmentHeader {
  Id16 workspace_id{};
  Id16 epoch_id{};
  Id16 device_id{};
  Id16 segment_id{};
  uint64_t sequence_number = 0;
  std::optional<Hash32> previous_hash;  // absent for a device's first segment
  uint64_t created_at_ms = 0;
  uint16_t event_count = 0;
  uint32_t plaintext_size = 0;

  bool operator==(const SegmentHeader&) const = default;
};

struct SyncEvent {
  Id16 event_id{};
  std::string aggregate_type;
  std::string aggregate_id;
  std::string event_type;
  std::string payload_json;  // canonical JSON
  uint64_t event_time_ms = 0;

  bool operator==(const SyncEvent&) const = default;
};

// An event read in place from a batch: the texts view the batch bytes.
struct SyncEventView {
  Id16 event_id{};
  std::string_view aggregate_type;
  std::string_view aggregate_id;
  std::string_view event_type;
  std::string_view payload_json;
  uint64_t event_time_ms = 0;
};

struct WorkspaceMarker {
  Id16 workspace_id{};
  Id16 epoch_id{};
  Hash32 commitment{};
};

// The opened segment: its header and the plaintext batch. The caller wipes `batch` when done.
struct OpenedSegment {
  SegmentHeader header;
  std::vector<uint8_t> batch;
};

// --- writing --------------------------------------------------------------------------------
CodeResult<std::vector<uint8_t>> encode_envelope(const SyncEnvelope& envelope);
CodeResult<std::vector<uint8_t>> encode_segment_header(const SegmentHeader& header);
CodeStatus validate_event(const SyncEvent& event);
CodeStatus validate_event(const SyncEventView& event);
// Appends the event's map to `out`.
CodeStatus encode_event(std::vector<uint8_t>& out, const SyncEvent& event);
// Appends A2 00 01 01 and the array head for `count` events.
CodeStatus write_event_batch_head(std::vector<uint8_t>& out, size_t count);
size_t event_batch_head_size(size_t count);
CodeResult<std::vector<uint8_t>> encode_event_batch(std::span<const SyncEvent> events);
CodeResult<std::vector<uint8_t>> encode_marker_header(const Id16& workspace_id);
CodeResult<std::vector<uint8_t>> encode_workspace_marker(const WorkspaceMarker& marker);

// --- reading --------------------------------------------------------------------------------
CodeResult<SyncEnvelope> decode_envelope(std::span<const uint8_t> bytes, size_t limit);
CodeResult<SegmentHeader> decode_segment_header(std::span<const uint8_t> bytes);
CodeResult<std::vector<SyncEvent>> decode_event_batch(std::span<const uint8_t> bytes);
// The same without copying: the views live as long as `bytes`.
CodeResult<std::vector<SyncEventView>> decode_event_batch_views(std::span<const uint8_t> bytes);
// The two decodings of the marker check; their codes are those of the field readers.
CodeResult<Id16> decode_marker_header(std::span<const uint8_t> bytes);
CodeResult<WorkspaceMarker> decode_workspace_marker(std::span<const uint8_t> bytes);

// Decodes and opens a segment envelope with the workspace root key, and checks the batch against
// its header. On failure the plaintext has been wiped.
CodeResult<OpenedSegment> open_segment_envelope(const crypto::RootKey& root_key,
                                                std::span<const uint8_t> envelope);

}  // namespace korvale::sync::codec
