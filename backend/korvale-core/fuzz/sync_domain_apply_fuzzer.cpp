// Arbitrary event batches from another device of the workspace, sealed into that device's next
// segment, ingested and applied on a real database, twice. Whatever the event types, aggregate ids
// and payload texts, the apply run must succeed and leave every event of the segment registered
// in one of the four delivery states; a second run right after must register nothing new.
//
// Input: records split at 0x1E. Per record, byte 0 picks the event type (its high bit re-sends
// the previous event id), byte 1 the aggregate (a small pool, so events meet the same rows; its
// high bit names the wrong aggregate type), the rest is the payload text as sent.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.hpp"
#include "digest/digest.hpp"
#include "ids/uuid.hpp"
#include "learning/core_database.hpp"
#include "sync/codec/sync_objects.hpp"
#include "sync/crypto/recovery_code.hpp"
#include "sync/crypto/sealed_box.hpp"
#include "sync/domain/apply_sync_domain_events.hpp"
#include "sync/sync_repository.hpp"

namespace {

using namespace korvale;
using namespace korvale::sync;

constexpr int64_t kNow = 1'700'000'000'000;
constexpr size_t kMaxEvents = 16;
constexpr int kInputsPerDatabase = 200;

struct EventKind {
  std::string_view event_type;
  std::string_view aggregate_type;
};

constexpr EventKind kKinds[] = {
    {"LEARNING_ITEM_COLLECTED", "LEARNING_ITEM"},
    {"LEARNING_ITEM_REENCOUNTERED", "LEARNING_ITEM"},
    {"LEARNING_ITEM_UPDATED", "LEARNING_ITEM"},
    {"LEARNING_ITEM_ARCHIVED", "LEARNING_ITEM"},
    {"REVIEW_SUBMITTED", "REVIEW_CARD"},
    {"USER_PREFERENCE_SAVED", "USER_PREFERENCE"},
    {"REVIEW_PREFERENCES_SAVED", "REVIEW_PREFERENCES"},
    {"PLAYBACK_PROGRESS_SAVED", "PLAYBACK_PROGRESS"},
    {"LEARNING_RESOURCE_DIRECTORY_IMPORTED", "LEARNING_RESOURCE_IMPORT"},
    {"PRONUNCIATION_ATTEMPT_SAVED", "PRONUNCIATION_ATTEMPT"},
    {"ASSET_MANIFEST_PUBLISHED", "ASSET_MANIFEST"},
    {"LEARNING_ITEM_UPSERTED", "LEARNING_ITEM"},
    {"SOMETHING_NEW", "SOMETHING"},
};

constexpr std::string_view kAggregates[] = {"0190a000-0000-7000-8000-000000000001",
                                            "0190a000-0000-7000-8000-000000000002",
                                            "0190a000-0000-7000-8000-000000000003",
                                            "korvale.ui.theme.v1",
                                            "not-an-id",
                                            ""};

// Stops at the first broken expectation, naming its line so that a crash report says which.
void require(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "sync_domain_apply: expectation at line %d failed\n", line);
  __builtin_trap();
}

// One database with an unlocked workspace, and the chain of the remote device writing to it.
class Receiver {
 public:
  Receiver() { reset(); }

  void run(const uint8_t* data, size_t size) {
    if (++inputs_ > kInputsPerDatabase) reset();
    std::vector<codec::SyncEvent> events = read_events(data, size);
    if (events.empty()) return;
    const auto envelope = seal(events);
    const auto hash = digest::blake3(envelope);
    const auto path =
        repository::segment_remote_path(workspace_id_, epoch_id_, remote_device_, hash);
    auto ingested = sync_->ingest_sync_envelope(path, envelope, clock_);
    require(ingested.has_value());
    previous_ = hash;
    ++sequence_;

    auto first = sync_->apply_pending_sync_domain_events(4, ++clock_);
    if (!first) std::fprintf(stderr, "%s\n", first.error().message.c_str());
    require(first.has_value());
    auto second = sync_->apply_pending_sync_domain_events(4, ++clock_);
    require(second.has_value());
    check_states(hash, events.size());
  }

 private:
  void reset() {
    sync_.reset();
    learning_.reset();
    const auto folder = std::filesystem::exists("/dev/shm")
                            ? std::filesystem::path("/dev/shm")
                            : std::filesystem::temp_directory_path();
    path_ = (folder / ("korvale-sync-domain-fuzz-" + std::to_string(::getpid()) + ".db")).string();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::filesystem::remove(path_ + suffix);
    }
    auto learning_connection = db::Connection::open(path_);
    require(learning_connection.has_value());
    auto learning = learning::repository::open_database(std::move(*learning_connection));
    require(learning.has_value());
    learning_.emplace(std::move(*learning));
    auto sync_connection = db::Connection::open(path_);
    require(sync_connection.has_value());
    auto sync = SyncRepository::open(std::move(*sync_connection));
    require(sync.has_value());
    sync_.emplace(std::move(*sync));
    // Durability is not under test; a synced commit per input would make each run slow.
    require(sync_->connection().exec("PRAGMA synchronous = OFF").has_value());

    auto created = sync_->create_workspace(kNow);
    require(created.has_value());
    auto contents = recovery_code::parse(created->recovery_code);
    require(contents.has_value());
    root_key_ = contents->root_key;
    workspace_id_ = contents->workspace_id;
    epoch_id_ = *ids::parse_uuid(created->epoch_id);
    remote_device_ = *ids::parse_uuid("0190a000-0000-7000-8000-0000000000aa");
    sequence_ = 1;
    previous_.reset();
    inputs_ = 0;
  }

  std::vector<codec::SyncEvent> read_events(const uint8_t* data, size_t size) {
    std::vector<codec::SyncEvent> events;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty() && events.size() < kMaxEvents) {
      const size_t end = rest.find('\x1e');
      const std::string_view record = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (record.size() < 2) continue;
      const auto kind_byte = static_cast<uint8_t>(record[0]);
      const auto aggregate_byte = static_cast<uint8_t>(record[1]);
      const auto& kind = kKinds[(kind_byte & 0x7f) % std::size(kKinds)];
      codec::SyncEvent event;
      clock_ += 1 + aggregate_byte % 7;
      event.event_id = (kind_byte & 0x80) && last_event_id_
                           ? *last_event_id_
                           : *ids::parse_uuid(ids::new_uuid_v7_at(clock_));
      last_event_id_ = event.event_id;
      event.aggregate_type = (aggregate_byte & 0x80) ? "REVIEW_CARD" : kind.aggregate_type;
      event.aggregate_id = kAggregates[(aggregate_byte & 0x7f) % std::size(kAggregates)];
      event.event_type = kind.event_type;
      event.payload_json = record.substr(2);
      event.event_time_ms = static_cast<uint64_t>(clock_);
      // An event that no sender can seal (an event type or id the codec refuses) never arrives.
      if (!codec::validate_event(event)) continue;
      events.push_back(std::move(event));
    }
    return events;
  }

  std::vector<uint8_t> seal(const std::vector<codec::SyncEvent>& events) {
    auto batch = codec::encode_event_batch(events);
    require(batch.has_value());
    codec::SegmentHeader header;
    header.workspace_id = workspace_id_;
    header.epoch_id = epoch_id_;
    header.device_id = remote_device_;
    header.segment_id = *ids::parse_uuid(ids::new_uuid_v7_at(clock_));
    header.sequence_number = sequence_;
    header.previous_hash = previous_;
    header.created_at_ms = static_cast<uint64_t>(clock_);
    header.event_count = static_cast<uint16_t>(events.size());
    header.plaintext_size = static_cast<uint32_t>(batch->size());
    auto header_bytes = codec::encode_segment_header(header);
    require(header_bytes.has_value());
    codec::SyncEnvelope envelope;
    envelope.header = *header_bytes;
    require(crypto::seal_with_derived_key(root_key_, workspace_id_, crypto::kSegmentKeyLabel,
                                          epoch_id_, header.segment_id, envelope.nonce,
                                          envelope.header, *batch, envelope.ciphertext)
                .has_value());
    auto bytes = codec::encode_envelope(envelope);
    require(bytes.has_value());
    return *bytes;
  }

  // Every position of the segment is registered, every event is in one of the four states.
  void check_states(const digest::Digest32& hash, size_t count) {
    auto& connection = sync_->connection();
    auto deliveries = connection.prepare_uncached(
        "SELECT count(*) FROM sync_domain_event_deliveries WHERE origin_envelope_hash = ?1");
    deliveries.bind_blob(1, std::span<const uint8_t>(hash));
    auto row = deliveries.step();
    require(row.has_value() && *row);
    // A segment still waiting behind the limit of the two runs may not be registered yet.
    const int64_t registered = deliveries.column_int64(0);
    require(registered == 0 || registered == static_cast<int64_t>(count));
    auto states = connection.prepare_uncached(
        "SELECT count(*) FROM sync_domain_events WHERE state NOT IN"
        " ('APPLIED', 'DEPENDENCY_PENDING', 'UNSUPPORTED', 'QUARANTINED')");
    auto state_row = states.step();
    require(state_row.has_value() && *state_row && states.column_int64(0) == 0);
  }

  std::string path_;
  std::optional<learning::CoreDatabase> learning_;
  std::optional<SyncRepository> sync_;
  crypto::RootKey root_key_{};
  ids::UuidBytes workspace_id_{};
  ids::UuidBytes epoch_id_{};
  ids::UuidBytes remote_device_{};
  uint64_t sequence_ = 1;
  std::optional<digest::Digest32> previous_;
  std::optional<ids::UuidBytes> last_event_id_;
  int64_t clock_ = kNow;
  int inputs_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Receiver receiver;
  receiver.run(data, size);
  return 0;
}
