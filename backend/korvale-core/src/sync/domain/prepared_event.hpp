// The first look at a received event, before anything reads the database: its payload parsed once
// and written back in canonical form, the hash that tells a harmless resend from a collision, and
// a verdict on size, syntax and time. Also the gate that decides by type and schema version
// whether an applier runs at all, and the validity rules of three records of learning payloads.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "digest/digest.hpp"
#include "learning/views.hpp"
#include "sync/codec/sync_objects.hpp"
#include "sync/domain/apply_outcome.hpp"

namespace korvale::sync::domain {

inline constexpr size_t kPayloadSizeLimit = 2'097'152;  // 2 MiB; exactly this passes

struct PreparedSyncEvent {
  std::optional<uint64_t> schema_version;  // top-level "schemaVersion", a JSON integer >= 0
  // The precheck's verdict; set only when it failed, and then always QUARANTINED.
  std::optional<ApplyOutcome> initial_outcome;
  std::string event_id;  // lower-case hyphenated
  std::string aggregate_type;
  std::string aggregate_id;
  std::string event_type;
  // The canonical text, or the received text where it could not be parsed.
  std::string canonical_payload_json;
  std::optional<std::string> logical_operation_id;  // top-level "logicalOperationId" when a string
  std::optional<nlohmann::json> payload;  // absent when too large or not JSON
  int64_t event_time_ms = 0;              // clamped to the signed 64-bit range
  digest::Digest32 payload_hash{};
};

// Never fails: every defect ends in `initial_outcome`. Reads no database.
PreparedSyncEvent prepare_sync_event(const codec::SyncEvent& event);

// The hash of an event's identity-free content: aggregate, type, received time and canonical
// payload. Every device computes the same 32 bytes.
digest::Digest32 event_payload_hash(std::string_view aggregate_type, std::string_view aggregate_id,
                                    std::string_view event_type, uint64_t event_time_ms,
                                    std::string_view canonical_payload_json);

// One of the eleven event types this program knows (byte for byte).
bool is_known_event_type(std::string_view event_type);

// The gate's verdict on an event whose type or version no applier takes: unknown type, missing
// schema version, retired versions, unknown versions. None when an applier takes it. The event's
// payload is parsed (an event without one never reaches the gate).
std::optional<ApplyOutcome> gate_event(const PreparedSyncEvent& event);

// Validity rules of the records inside learning payloads.
bool is_valid_occurrence(const learning::OccurrenceView& occurrence);
bool is_valid_review_card(const learning::ReviewCardView& card, std::string_view item_id);
bool is_valid_study_example(const learning::StudyExampleView& example);

}  // namespace korvale::sync::domain
