// A device of a sync workspace that receives hand-made events from another device: each call to
// `receive` seals the events into that device's next segment, ingests it here, and `apply` runs
// the apply call. Payloads are written in canonical JSON, as every sender writes them.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "../sync/sync_store_fixture.hpp"
#include "codec/json_text.hpp"
#include "sync/domain/apply_sync_domain_events.hpp"
#include "sync/domain/reason_codes.hpp"

namespace korvale::sync::testing {

using domain::ApplySyncDomainEventsReport;
using domain::SyncDeliveryState;

inline codec::SyncEvent make_event(std::string aggregate_type, std::string aggregate_id,
                                   std::string event_type, const nlohmann::json& payload,
                                   int64_t at_ms, std::optional<std::string> event_id = {}) {
  codec::SyncEvent event;
  event.event_id = *ids::parse_uuid(event_id ? *event_id : ids::new_uuid_v7_at(at_ms));
  event.aggregate_type = std::move(aggregate_type);
  event.aggregate_id = std::move(aggregate_id);
  event.event_type = std::move(event_type);
  event.payload_json = korvale::codec::write_json(payload);
  event.event_time_ms = static_cast<uint64_t>(at_ms);
  return event;
}

// Another device's chain of segments.
class RemoteChain {
 public:
  RemoteChain(const WorkspaceKeys& keys, std::string device_id)
      : keys_(keys), device_(*ids::parse_uuid(device_id)) {}

  // The next segment of the chain with these events.
  BuiltSegment seal(std::vector<codec::SyncEvent> events, SegmentSpec* spec_out = nullptr) {
    SegmentSpec spec = foreign_segment(keys_, device_, next_sequence_, previous_);
    spec.events = std::move(events);
    auto built = build_segment(keys_.root_key, spec);
    ++next_sequence_;
    previous_ = built.hash;
    if (spec_out) *spec_out = spec;
    return built;
  }
  // A segment on the same parent as the last one sealed: a fork of the chain.
  BuiltSegment seal_sibling(std::vector<codec::SyncEvent> events, SegmentSpec* spec_out) {
    --next_sequence_;
    previous_ = parent_of_last_;
    return seal(std::move(events), spec_out);
  }
  void remember_parent() { parent_of_last_ = previous_; }

  const ids::UuidBytes& device() const { return device_; }
  std::string device_text() const { return ids::format_uuid(device_); }

 private:
  const WorkspaceKeys& keys_;
  ids::UuidBytes device_;
  uint64_t next_sequence_ = 1;
  std::optional<digest::Digest32> previous_;
  std::optional<digest::Digest32> parent_of_last_;
};

// A device with an unlocked workspace that receives from one remote chain.
class ReceivingDevice : public ::testing::Test {
 protected:
  static constexpr const char* kRemoteId = "0190a000-0000-7000-8000-0000000000aa";

  void SetUp() override {
    keys_ = create_workspace(device_);
    remote_.emplace(keys_, kRemoteId);
  }

  // Seals the events into the remote's next segment and ingests it; the segment's hash.
  digest::Digest32 receive(std::vector<codec::SyncEvent> events, int64_t at_ms = kNow) {
    SegmentSpec spec;
    auto built = remote_->seal(std::move(events), &spec);
    auto result = device_.sync().ingest_sync_envelope(path_of(spec, built), built.envelope, at_ms);
    EXPECT_TRUE(result) << (result ? "" : result.error().message);
    return built.hash;
  }

  ApplySyncDomainEventsReport apply(int64_t at_ms = kNow + 1000, uint32_t limit = 16) {
    auto report = device_.sync().apply_pending_sync_domain_events(limit, at_ms);
    EXPECT_TRUE(report) << (report ? "" : report.error().message);
    return report ? std::move(*report) : ApplySyncDomainEventsReport{};
  }

  // Receives one event and applies it; its detail in the report.
  domain::SyncDomainEventDetail apply_one(codec::SyncEvent event, int64_t at_ms = kNow + 1000) {
    receive({std::move(event)});
    auto report = apply(at_ms);
    EXPECT_EQ(report.events.size(), 1u);
    return report.events.empty() ? domain::SyncDomainEventDetail{} : report.events.back();
  }

  db::Connection& db() { return device_.sync().connection(); }

  korvale::testing::TempDir dir_;
  Device device_{dir_.file("korvale.db")};
  WorkspaceKeys keys_;
  std::optional<RemoteChain> remote_;
};

inline std::string reason_of(const domain::SyncDomainEventDetail& detail) {
  return detail.reason_code.value_or("");
}

}  // namespace korvale::sync::testing
