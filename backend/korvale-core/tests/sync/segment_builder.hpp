// Builds segment envelopes the way a device seals them, with every field open to change, so tests
// can make well-formed, tampered and misnamed objects.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "digest/digest.hpp"
#include "ids/uuid.hpp"
#include "sync/codec/sync_objects.hpp"
#include "sync/crypto/sealed_box.hpp"

namespace korvale::sync::testing {

inline codec::SyncEvent sample_event(int index, std::string payload = R"({"a":1})") {
  codec::SyncEvent event;
  event.event_id = *ids::parse_uuid(ids::new_uuid_v7_at(1'700'000'000'000 + index));
  event.aggregate_type = "LEARNING_ITEM";
  event.aggregate_id = "item-" + std::to_string(index);
  event.event_type = "LEARNING_ITEM_UPSERTED";
  event.payload_json = std::move(payload);
  event.event_time_ms = 1'700'000'000'000 + static_cast<uint64_t>(index);
  return event;
}

struct SegmentSpec {
  ids::UuidBytes workspace_id{};
  ids::UuidBytes epoch_id{};
  ids::UuidBytes device_id{};
  ids::UuidBytes segment_id = *ids::parse_uuid(ids::new_uuid_v7());
  uint64_t sequence_number = 1;
  std::optional<digest::Digest32> previous_hash;
  uint64_t created_at_ms = 1'700'000'000'000;
  std::vector<codec::SyncEvent> events = {sample_event(0)};
  // Overrides of what the header claims; by default the truth.
  std::optional<uint16_t> event_count;
  std::optional<uint32_t> plaintext_size;
  // A batch to seal instead of the encoding of `events`.
  std::optional<std::vector<uint8_t>> batch;
  crypto::Nonce nonce{};
};

struct BuiltSegment {
  std::vector<uint8_t> envelope;
  std::vector<uint8_t> header;
  std::vector<uint8_t> batch;
  digest::Digest32 hash{};
  std::string hash_hex;
};

inline BuiltSegment build_segment(const crypto::RootKey& root_key, const SegmentSpec& spec) {
  BuiltSegment built;
  if (spec.batch) {
    built.batch = *spec.batch;
  } else {
    auto batch = codec::encode_event_batch(spec.events);
    EXPECT_TRUE(batch);
    built.batch = batch ? *batch : std::vector<uint8_t>{};
  }
  codec::SegmentHeader header;
  header.workspace_id = spec.workspace_id;
  header.epoch_id = spec.epoch_id;
  header.device_id = spec.device_id;
  header.segment_id = spec.segment_id;
  header.sequence_number = spec.sequence_number;
  header.previous_hash = spec.previous_hash;
  header.created_at_ms = spec.created_at_ms;
  header.event_count = spec.event_count.value_or(static_cast<uint16_t>(spec.events.size()));
  header.plaintext_size = spec.plaintext_size.value_or(static_cast<uint32_t>(built.batch.size()));
  auto header_bytes = codec::encode_segment_header(header);
  EXPECT_TRUE(header_bytes);
  built.header = *header_bytes;
  codec::SyncEnvelope envelope;
  envelope.header = built.header;
  envelope.nonce = spec.nonce;
  EXPECT_TRUE(crypto::seal_with_derived_key(root_key, spec.workspace_id, crypto::kSegmentKeyLabel,
                                            spec.epoch_id, spec.segment_id, spec.nonce,
                                            built.header, built.batch, envelope.ciphertext));
  auto bytes = codec::encode_envelope(envelope);
  EXPECT_TRUE(bytes);
  built.envelope = *bytes;
  built.hash = digest::blake3(built.envelope);
  built.hash_hex = digest::to_hex(built.hash);
  return built;
}

}  // namespace korvale::sync::testing
