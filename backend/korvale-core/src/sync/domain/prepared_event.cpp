#include "sync/domain/prepared_event.hpp"

#include <array>
#include <cmath>

#include "codec/json_reader.hpp"
#include "codec/json_text.hpp"
#include "ids/uuid.hpp"
#include "sync/codec/canonical_json.hpp"
#include "sync/domain/reason_codes.hpp"
#include "sync/domain/value_rules.hpp"

namespace korvale::sync::domain {

namespace {

constexpr std::string_view kPayloadHashContext = "korvale_darurid/sync-domain-event/v1";

constexpr std::array<std::string_view, 11> kKnownEventTypes = {
    "REVIEW_SUBMITTED",
    "USER_PREFERENCE_SAVED",
    "LEARNING_ITEM_COLLECTED",
    "LEARNING_ITEM_REENCOUNTERED",
    "LEARNING_ITEM_UPDATED",
    "LEARNING_ITEM_ARCHIVED",
    "PLAYBACK_PROGRESS_SAVED",
    "REVIEW_PREFERENCES_SAVED",
    "ASSET_MANIFEST_PUBLISHED",
    "PRONUNCIATION_ATTEMPT_SAVED",
    "LEARNING_RESOURCE_DIRECTORY_IMPORTED",
};

void append_u64_be(digest::Blake3& hasher, uint64_t value) {
  std::array<uint8_t, 8> bytes{};
  for (int i = 7; i >= 0; --i) {
    bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
    value >>= 8;
  }
  hasher.update(bytes);
}

void append_text(digest::Blake3& hasher, std::string_view text) {
  append_u64_be(hasher, text.size());
  hasher.update(text);
}

// Whether an applier takes this version of the type (the routing table of the dispatcher).
bool is_routed_version(std::string_view type, uint64_t version) {
  if (type == "LEARNING_ITEM_COLLECTED" || type == "LEARNING_ITEM_REENCOUNTERED" ||
      type == "LEARNING_ITEM_UPDATED") {
    return version >= 1 && version <= 3;
  }
  if (type == "PRONUNCIATION_ATTEMPT_SAVED") return version == 2 || version == 3;
  if (type == "REVIEW_SUBMITTED" || type == "LEARNING_RESOURCE_DIRECTORY_IMPORTED") {
    return version == 2;
  }
  return version == 1;  // archive, both preferences, playback, asset manifests
}

bool has_object_member(const nlohmann::json& payload, const char* key) {
  if (!payload.is_object()) return false;
  const auto found = payload.find(key);
  return found != payload.end() && found->is_object();
}

bool positive_finite(double value) {
  return std::isfinite(value) && value > 0;
}

}  // namespace

digest::Digest32 event_payload_hash(std::string_view aggregate_type, std::string_view aggregate_id,
                                    std::string_view event_type, uint64_t event_time_ms,
                                    std::string_view canonical_payload_json) {
  digest::Blake3 hasher;
  hasher.update(kPayloadHashContext);
  const uint8_t zero = 0;
  hasher.update(std::span<const uint8_t>(&zero, 1));
  append_text(hasher, aggregate_type);
  append_text(hasher, aggregate_id);
  append_text(hasher, event_type);
  append_u64_be(hasher, event_time_ms);
  append_text(hasher, canonical_payload_json);
  return hasher.finish();
}

PreparedSyncEvent prepare_sync_event(const codec::SyncEvent& event) {
  PreparedSyncEvent prepared;
  prepared.event_id = ids::format_uuid(event.event_id);
  prepared.aggregate_type = event.aggregate_type;
  prepared.aggregate_id = event.aggregate_id;
  prepared.event_type = event.event_type;
  prepared.event_time_ms = event.event_time_ms > static_cast<uint64_t>(INT64_MAX)
                               ? INT64_MAX
                               : static_cast<int64_t>(event.event_time_ms);

  const std::string_view text = event.payload_json;
  if (text.size() > kPayloadSizeLimit) {
    prepared.initial_outcome = quarantined(reason::kPayloadTooLarge);
    prepared.canonical_payload_json = text;
  } else if (auto parsed = korvale::codec::parse_json(text); !parsed) {
    prepared.initial_outcome = quarantined(reason::kMalformedPayloadJson);
    prepared.canonical_payload_json = text;
  } else {
    // Stored batches hold canonical payloads already; the scan proves that without a rewrite.
    prepared.canonical_payload_json =
        codec::scan_is_canonical(text) ? std::string(text) : korvale::codec::write_json(*parsed);
    prepared.payload = std::move(*parsed);
  }
  if (event.event_time_ms >= static_cast<uint64_t>(kTimeBoundMs)) {
    prepared.initial_outcome = quarantined(reason::kEventTimestampOutOfRange);
  }
  if (prepared.payload && prepared.payload->is_object()) {
    const auto& payload = *prepared.payload;
    if (auto version = payload.find("schemaVersion");
        version != payload.end() && version->is_number_unsigned()) {
      prepared.schema_version = version->get<uint64_t>();
    }
    if (auto operation = payload.find("logicalOperationId");
        operation != payload.end() && operation->is_string()) {
      prepared.logical_operation_id = operation->get<std::string>();
    }
  }
  prepared.payload_hash =
      event_payload_hash(event.aggregate_type, event.aggregate_id, event.event_type,
                         event.event_time_ms, prepared.canonical_payload_json);
  return prepared;
}

bool is_known_event_type(std::string_view event_type) {
  for (const auto known : kKnownEventTypes) {
    if (known == event_type) return true;
  }
  return false;
}

std::optional<ApplyOutcome> gate_event(const PreparedSyncEvent& event) {
  if (!is_known_event_type(event.event_type)) return unsupported(reason::kUnknownEventType);
  if (!event.schema_version) return quarantined(reason::kInvalidSchemaVersion);
  const uint64_t version = *event.schema_version;
  if (is_routed_version(event.event_type, version)) return std::nullopt;
  if (version == 1) {
    static const nlohmann::json kNoPayload;
    const auto& payload = event.payload ? *event.payload : kNoPayload;
    if (event.event_type == "REVIEW_SUBMITTED") return quarantined(reason::kLegacyReviewV1);
    if (event.event_type == "PRONUNCIATION_ATTEMPT_SAVED") {
      return has_object_member(payload, "attempt") ? unsupported(reason::kLegacyPronunciationV1)
                                                   : quarantined(reason::kMalformedPronunciationV1);
    }
    if (event.event_type == "LEARNING_RESOURCE_DIRECTORY_IMPORTED") {
      return has_object_member(payload, "report") ? unsupported(reason::kLegacyResourceImportV1)
                                                  : quarantined(reason::kMalformedResourceImportV1);
    }
  }
  if (version == 0) return quarantined(reason::kInvalidSchemaVersion);
  return unsupported(reason::kUnknownSchemaVersion);
}

bool is_valid_occurrence(const learning::OccurrenceView& occurrence) {
  constexpr size_t kTextLimit = 65'536;
  if (!is_uuid_text(occurrence.id)) return false;
  if (is_blank(occurrence.sentence) || occurrence.sentence.size() > kTextLimit) return false;
  if (occurrence.contextBefore && occurrence.contextBefore->size() > kTextLimit) return false;
  if (occurrence.contextAfter && occurrence.contextAfter->size() > kTextLimit) return false;
  if (static_cast<uint64_t>(occurrence.createdAtMs) >= static_cast<uint64_t>(kTimeBoundMs)) {
    return false;
  }
  if (occurrence.startMs.has_value() != occurrence.endMs.has_value()) return false;
  // A start the database cannot hold below its end could never be stored.
  if (occurrence.startMs && *occurrence.startMs >= static_cast<uint64_t>(INT64_MAX)) return false;
  return !occurrence.startMs || *occurrence.startMs < *occurrence.endMs;
}

bool is_valid_review_card(const learning::ReviewCardView& card, std::string_view item_id) {
  if (!is_uuid_text(card.id) || card.learningItemId != item_id) return false;
  if (card.fsrsVersion.size() > 64) return false;
  if (static_cast<uint64_t>(card.dueAtMs) >= static_cast<uint64_t>(kTimeBoundMs)) return false;
  if (card.lastReviewedAtMs && !time_in_range(static_cast<uint64_t>(*card.lastReviewedAtMs))) {
    return false;
  }
  if (card.stability.has_value() != card.difficulty.has_value()) return false;
  if (card.stability && (!positive_finite(*card.stability) || !positive_finite(*card.difficulty))) {
    return false;
  }
  // A revision the database cannot hold would fail every later write of the card.
  return fits_i64(card.revision);
}

bool is_valid_study_example(const learning::StudyExampleView& example) {
  constexpr size_t kTextLimit = 8'192;
  if (is_blank(example.darurid) || example.darurid.size() > kTextLimit) return false;
  if (example.translation && text::trim(*example.translation).size() > kTextLimit) return false;
  if (example.dictionaryId &&
      (is_blank(*example.dictionaryId) || example.dictionaryId->size() > 256)) {
    return false;
  }
  if (example.dictionaryTitle && text::trim(*example.dictionaryTitle).size() > 512) return false;
  // The table keeps a dictionary and its entry together; an example with only one of them could
  // never be stored.
  if (example.dictionaryId.has_value() != example.dictionaryEntryOrdinal.has_value()) return false;
  if (!fits_i64(example.dictionaryEntryOrdinal)) return false;
  if (example.audioResourceKey) {
    if (!example.dictionaryId && !example.audioResourceKey->empty()) return false;
    if (text::trim(*example.audioResourceKey).size() > 1'024) return false;
  }
  return static_cast<uint64_t>(example.createdAtMs) < static_cast<uint64_t>(kTimeBoundMs);
}

}  // namespace korvale::sync::domain
