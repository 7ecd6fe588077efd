// The wire form of the sync store's requests and results: the workspace and its recovery code,
// status, outgoing and incoming segments, conflicts, the domain apply report and asset objects,
// encoded from and decoded into the store's own records, field by field in wire order. Recovery
// codes and opened plaintexts travel in the store's self-wiping buffers.
#pragma once

#include "sync/crypto/asset_crypto.hpp"
#include "sync/crypto/secret_memory.hpp"
#include "sync/domain/apply_sync_domain_events.hpp"
#include "sync/sync_records.hpp"
#include "wire/codec.hpp"
#include "wire/sync.hpp"

namespace korvale::bridge::wire {

// A store enumeration travels as the call interface's enumeration of the same variants, in the
// same order.
#define KORVALE_SYNC_ENUMERATION(Type, WireType, last)                                      \
  template <>                                                                               \
  struct Enumeration<Type> {                                                                \
    using Wire = WireType;                                                                  \
    static constexpr std::string_view name = Enumeration<WireType>::name;                   \
    static constexpr uint32_t count = static_cast<uint32_t>(Type::last) + 1;                \
    static_assert(count == Enumeration<WireType>::count, "the variants agree one for one"); \
  }

KORVALE_SYNC_ENUMERATION(sync::SyncCompletenessAssurance, SyncCompletenessAssuranceDto,
                         FreshRecoveryCannotVerifyRemoteCompleteness);
KORVALE_SYNC_ENUMERATION(sync::SyncRollbackReason, SyncRollbackReasonDto, HashChangedAtHighWater);
KORVALE_SYNC_ENUMERATION(sync::domain::SyncDeliveryState, SyncDomainEventStateDto, Unsupported);
KORVALE_SYNC_ENUMERATION(sync::asset_crypto::AssetDomain, AssetCryptoDomainDto, Manifest);

#undef KORVALE_SYNC_ENUMERATION

template <class Buffer>
struct Record<sync::crypto::SecretBuffer<Buffer>> {
  using T = sync::crypto::SecretBuffer<Buffer>;
  static constexpr auto fields = std::tuple{&T::value};
};

// --- the workspace and status -----------------------------------------------------------------

template <>
struct Record<sync::FrozenSyncObject> {
  using T = sync::FrozenSyncObject;
  static constexpr auto fields = std::tuple{&T::remote_path, &T::envelope_hash_hex, &T::envelope};
};

template <>
struct Record<sync::CreatedSyncWorkspace> {
  using T = sync::CreatedSyncWorkspace;
  static constexpr auto fields = std::tuple{&T::workspace_id,  &T::epoch_id, &T::device_id,
                                            &T::recovery_code, &T::marker,   &T::assurance};
};

template <>
struct Record<sync::UnlockedSyncWorkspace> {
  using T = sync::UnlockedSyncWorkspace;
  static constexpr auto fields =
      std::tuple{&T::workspace_id, &T::epoch_id, &T::device_id, &T::assurance};
};

template <>
struct Record<sync::ProviderDeviceHeadObservation> {
  using T = sync::ProviderDeviceHeadObservation;
  static constexpr auto fields =
      std::tuple{&T::device_id, &T::sequence_number, &T::envelope_hash_hex};
};

template <>
struct Record<sync::KnownSyncDeviceHead> {
  using T = sync::KnownSyncDeviceHead;
  static constexpr auto fields =
      std::tuple{&T::device_id, &T::contiguous_sequence, &T::contiguous_hash_hex,
                 &T::high_water_sequence, &T::high_water_hash_hex};
};

template <>
struct Record<sync::SyncRollbackAlert> {
  using T = sync::SyncRollbackAlert;
  static constexpr auto fields =
      std::tuple{&T::device_id, &T::reason, &T::high_water_sequence, &T::observed_sequence};
};

template <>
struct Record<sync::SyncStatus> {
  using T = sync::SyncStatus;
  static constexpr auto fields = std::tuple{&T::workspace_id,
                                            &T::device_id,
                                            &T::assurance,
                                            &T::heads,
                                            &T::pending_gap_count,
                                            &T::invalid_object_count,
                                            &T::open_conflict_count,
                                            &T::pending_domain_event_count,
                                            &T::unsupported_domain_event_count,
                                            &T::quarantined_domain_event_count,
                                            &T::collision_count,
                                            &T::dirty_aggregate_count,
                                            &T::rollback_alerts};
};

// --- outgoing segments ------------------------------------------------------------------------

template <>
struct Record<sync::PreparedSyncSegment> {
  using T = sync::PreparedSyncSegment;
  static constexpr auto fields =
      std::tuple{&T::workspace_id, &T::epoch_id,        &T::device_id,
                 &T::segment_id,   &T::sequence_number, &T::previous_hash_hex,
                 &T::event_count,  &T::plaintext_size,  &T::object};
};

template <>
struct Record<sync::SyncUploadConfirmation> {
  using T = sync::SyncUploadConfirmation;
  static constexpr auto fields =
      std::tuple{&T::remote_path, &T::envelope_hash_hex, &T::newly_confirmed, &T::event_count};
};

// --- incoming segments ------------------------------------------------------------------------

template <>
struct Record<sync::KnownRemoteSyncSegment> {
  using T = sync::KnownRemoteSyncSegment;
  static constexpr auto fields =
      std::tuple{&T::remote_path,     &T::size_bytes,        &T::device_id,
                 &T::sequence_number, &T::envelope_hash_hex, &T::missing_hash_hex};
};

template <>
struct Record<sync::SyncForkConflict> {
  using T = sync::SyncForkConflict;
  static constexpr auto fields = std::tuple{&T::device_id, &T::sequence_number, &T::parent_hash_hex,
                                            &T::left_child_hash_hex, &T::right_child_hash_hex};
};

template <>
struct Record<sync::ingest::GapPending> {
  using T = sync::ingest::GapPending;
  static constexpr auto fields = std::tuple{&T::missing_sequence, &T::missing_hash_hex};
};

template <>
struct Record<sync::ingest::Fork> {
  using T = sync::ingest::Fork;
  static constexpr auto fields = std::tuple{&T::conflict};
};

template <>
struct Record<sync::ingest::Invalid> {
  using T = sync::ingest::Invalid;
  static constexpr auto fields = std::tuple{&T::reason};
};

// SyncIngestDispositionDto: the tag is the store variant's index; Ready and Duplicate carry
// nothing.
template <>
struct Custom<sync::SyncIngestDisposition> {
  using T = sync::SyncIngestDisposition;
  using Wire = SyncIngestDispositionDto;
  static_assert(std::variant_size_v<T> == std::variant_size_v<Wire>);
  static constexpr size_t minimum_size = 4;

  static void encode(Writer& writer, const T& disposition) {
    writer.write_i32(static_cast<int32_t>(disposition.index()));
    std::visit(
        [&](const auto& variant) {
          using V = std::remove_cvref_t<decltype(variant)>;
          if constexpr (RecordType<V>) wire::encode(writer, variant);
        },
        disposition);
  }

  static T decode(Reader& reader) {
    const int32_t tag = reader.read_i32();
    switch (tag) {
      case 0:
        return sync::ingest::Ready{};
      case 1:
        return wire::decode<sync::ingest::GapPending>(reader);
      case 2:
        return wire::decode<sync::ingest::Fork>(reader);
      case 3:
        return sync::ingest::Duplicate{};
      case 4:
        return wire::decode<sync::ingest::Invalid>(reader);
      default:
        unknown_union_tag(Union<Wire>::name, tag);
    }
  }
};

template <>
struct Record<sync::SyncIngestResult> {
  using T = sync::SyncIngestResult;
  static constexpr auto fields =
      std::tuple{&T::remote_path, &T::envelope_hash_hex, &T::epoch_id,
                 &T::device_id,   &T::sequence_number,   &T::disposition};
};

template <>
struct Record<sync::RetrySyncGapsReport> {
  using T = sync::RetrySyncGapsReport;
  static constexpr auto fields = std::tuple{&T::resolved_gap_count, &T::remaining_gap_count};
};

template <>
struct Record<sync::domain::SyncDomainEventDetail> {
  using T = sync::domain::SyncDomainEventDetail;
  static constexpr auto fields =
      std::tuple{&T::event_id, &T::origin_envelope_hash, &T::origin_ordinal, &T::event_type,
                 &T::state,    &T::reason_code};
};

template <>
struct Record<sync::domain::ApplySyncDomainEventsReport> {
  using T = sync::domain::ApplySyncDomainEventsReport;
  static constexpr auto fields = std::tuple{&T::applied_events,
                                            &T::applied_deliveries,
                                            &T::dependency_pending_deliveries,
                                            &T::unsupported_deliveries,
                                            &T::quarantined_deliveries,
                                            &T::collision_count,
                                            &T::completed_batches,
                                            &T::pending_batch_count,
                                            &T::dirty_aggregate_count,
                                            &T::events};
};

// --- asset objects ----------------------------------------------------------------------------

template <>
struct Record<sync::asset_crypto::SealedAssetObject> {
  using T = sync::asset_crypto::SealedAssetObject;
  static constexpr auto fields = std::tuple{&T::opaque_object_id, &T::envelope};
};

}  // namespace korvale::bridge::wire
