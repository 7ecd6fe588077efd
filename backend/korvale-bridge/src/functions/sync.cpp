#include "functions/sync.hpp"

#include <utility>

#include "learning/core_database.hpp"
#include "learning/sync_seeding.hpp"
#include "sync/sync_repository.hpp"

namespace korvale::bridge::functions {

using store::SyncRepository;
using workspace::with_store;

namespace {

namespace asset = store::asset_crypto;

// The refusal of an asset request of a length no seal accepts or produces; the same error on the
// job thread and on the workspace thread.
CoreError asset_argument_error(std::string_view field, std::string_view reason,
                               std::string message) {
  return CoreError::make(ErrorKind::InvalidArgument, std::move(message))
      .with_details({{"field", field}, {"reason", reason}});
}

std::optional<CoreError> plaintext_length_error(AssetDomain domain, size_t length) {
  if (length == 0 || length > asset::plaintext_limit(domain)) {
    return asset_argument_error("plaintext", asset::kObjectTooLarge,
                                "资产加密明文长度超出协议范围");
  }
  return std::nullopt;
}

std::optional<CoreError> envelope_length_error(AssetDomain domain, size_t length) {
  if (length <= asset::kEnvelopeOverhead) {
    return asset_argument_error("envelopeBytes", asset::kInvalidEnvelope, "资产加密对象长度无效");
  }
  if (length > asset::plaintext_limit(domain) + asset::kEnvelopeOverhead) {
    return asset_argument_error("envelopeBytes", asset::kObjectTooLarge,
                                "资产加密对象超过协议上限");
  }
  return std::nullopt;
}

Refusal as_refusal(std::optional<CoreError> error) {
  if (!error) return std::nullopt;
  return ApiError::from_core_error(std::move(*error));
}

}  // namespace

// --- the workspace and its keys ---------------------------------------------------------------

Result<store::CreatedSyncWorkspace> Function<calls::CreateSyncWorkspace>::run(
    WorkerStores& stores, int64_t created_at_ms) {
  return with_store(stores.sync,
                    [&](SyncRepository& sync) { return sync.create_workspace(created_at_ms); });
}

Result<store::UnlockedSyncWorkspace> Function<calls::UnlockSyncWorkspace>::run(
    WorkerStores& stores, SecretText& recovery_code, std::vector<uint8_t>& marker) {
  const SecretText code = std::move(recovery_code);  // wiped when this call ends
  return with_store(
      stores.sync, [&](SyncRepository& sync) { return sync.unlock_workspace(code.value, marker); });
}

Result<store::UnlockedSyncWorkspace> Function<calls::RestoreSyncWorkspace>::run(
    WorkerStores& stores, SecretText& recovery_code, std::vector<uint8_t>& marker,
    int64_t restored_at_ms) {
  const SecretText code = std::move(recovery_code);
  return with_store(stores.sync, [&](SyncRepository& sync) {
    return sync.restore_workspace(code.value, marker, restored_at_ms);
  });
}

Status Function<calls::LockSyncWorkspace>::run(WorkerStores& stores) {
  return with_store(stores.sync, [](SyncRepository& sync) -> Status {
    sync.lock();
    return {};
  });
}

Reply<std::string> Function<calls::InspectSyncRecoveryCode>::job(SecretText& recovery_code) {
  const SecretText code = std::move(recovery_code);
  auto workspace_id = SyncRepository::inspect_recovery_code(code.value);
  if (!workspace_id)
    return std::unexpected(ApiError::from_core_error(std::move(workspace_id.error())));
  return std::move(*workspace_id);
}

Result<store::SyncStatus> Function<calls::GetSyncStatus>::run(
    WorkerStores& stores, std::vector<store::ProviderDeviceHeadObservation>& remote_heads) {
  return with_store(stores.sync, [&](SyncRepository& sync) {
    return sync.get_sync_status(std::move(remote_heads));
  });
}

// --- asset objects ----------------------------------------------------------------------------

Result<std::string> Function<calls::DeriveAssetOpaqueObjectId>::run(WorkerStores& stores,
                                                                    AssetDomain domain,
                                                                    SecretText& plaintext_sha256) {
  const SecretText digest = std::move(plaintext_sha256);
  return with_store(stores.sync, [&](SyncRepository& sync) {
    return sync.derive_asset_opaque_object_id(domain, digest.value);
  });
}

Refusal Function<calls::SealAssetObject>::check(const AssetDomain& domain, const std::string&,
                                                const std::vector<uint8_t>& plaintext) {
  return as_refusal(plaintext_length_error(domain, plaintext.size()));
}

Result<asset::SealedAssetObject> Function<calls::SealAssetObject>::run(
    WorkerStores& stores, AssetDomain domain, std::string& plaintext_sha256,
    std::vector<uint8_t>& plaintext) {
  if (auto error = plaintext_length_error(domain, plaintext.size())) return fail(std::move(*error));
  return with_store(stores.sync, [&](SyncRepository& sync) {
    return sync.seal_asset_object(domain, std::move(plaintext_sha256), std::move(plaintext));
  });
}

Refusal Function<calls::OpenAssetObject>::check(const AssetDomain& domain, const std::string&,
                                                const std::vector<uint8_t>& envelope) {
  return as_refusal(envelope_length_error(domain, envelope.size()));
}

Result<SecretBytes> Function<calls::OpenAssetObject>::run(WorkerStores& stores, AssetDomain domain,
                                                          std::string& opaque_object_id,
                                                          std::vector<uint8_t>& envelope) {
  if (auto error = envelope_length_error(domain, envelope.size())) return fail(std::move(*error));
  return with_store(stores.sync, [&](SyncRepository& sync) -> Result<SecretBytes> {
    auto plaintext = sync.open_asset_object(domain, opaque_object_id, envelope);
    if (!plaintext) return fail(std::move(plaintext.error()));
    return SecretBytes(std::move(*plaintext));
  });
}

// --- outgoing segments ------------------------------------------------------------------------

Result<std::optional<store::PreparedSyncSegment>> Function<calls::PrepareSyncSegment>::run(
    WorkerStores& stores, int64_t created_at_ms) {
  if (stores.learning == nullptr) return fail(workspace::missing_store_error());
  auto& learning = stores.learning->connection;
  if (auto exported = learning::repository::export_learning_checkpoints(learning, created_at_ms);
      !exported) {
    return fail(std::move(exported.error()));
  }
  if (auto seeded = learning::repository::seed_sync_outbox(learning); !seeded) {
    return fail(std::move(seeded.error()));
  }
  return with_store(stores.sync,
                    [&](SyncRepository& sync) { return sync.prepare_sync_segment(created_at_ms); });
}

Result<std::vector<store::PreparedSyncSegment>> Function<calls::ListSyncUploadCandidates>::run(
    WorkerStores& stores, uint32_t limit) {
  return with_store(stores.sync,
                    [&](SyncRepository& sync) { return sync.list_sync_upload_candidates(limit); });
}

Result<store::SyncUploadConfirmation> Function<calls::ConfirmSyncUpload>::run(
    WorkerStores& stores, std::string& remote_path, std::vector<uint8_t>& object,
    int64_t confirmed_at_ms) {
  return with_store(stores.sync, [&](SyncRepository& sync) {
    return sync.confirm_sync_upload(remote_path, object, confirmed_at_ms);
  });
}

// --- incoming segments ------------------------------------------------------------------------

Result<std::vector<store::KnownRemoteSyncSegment>>
Function<calls::ListKnownRemoteSyncSegments>::run(WorkerStores& stores) {
  return with_store(stores.sync,
                    [](SyncRepository& sync) { return sync.list_known_remote_sync_segments(); });
}

Result<store::SyncIngestResult> Function<calls::IngestSyncEnvelope>::run(
    WorkerStores& stores, std::string& remote_path, std::vector<uint8_t>& envelope,
    int64_t observed_at_ms) {
  return with_store(stores.sync, [&](SyncRepository& sync) {
    return sync.ingest_sync_envelope(remote_path, envelope, observed_at_ms);
  });
}

Result<store::RetrySyncGapsReport> Function<calls::RetrySyncGaps>::run(WorkerStores& stores,
                                                                       int64_t retried_at_ms) {
  return with_store(stores.sync,
                    [&](SyncRepository& sync) { return sync.retry_sync_gaps(retried_at_ms); });
}

Result<std::vector<PendingSyncEventBatchDto>> Function<calls::ListPendingSyncEventBatches>::run(
    WorkerStores& stores, uint32_t limit) {
  return with_store(
      stores.sync, [&](SyncRepository& sync) -> Result<std::vector<PendingSyncEventBatchDto>> {
        auto batches = sync.list_pending_sync_event_batches(limit);
        if (!batches) return fail(std::move(batches.error()));
        std::vector<PendingSyncEventBatchDto> records;
        records.reserve(batches->size());
        for (auto& batch : *batches) {
          auto& record = records.emplace_back();
          record.envelopeHash = std::move(batch.envelope_hash_hex);
          record.deviceId = std::move(batch.device_id);
          record.sequenceNumber = batch.sequence_number;
          record.events.reserve(batch.events.size());
          for (auto& event : batch.events) {
            // nlohmann's objects keep their keys sorted by byte; dump() writes no white space and
            // leaves non-ASCII characters as UTF-8.
            record.events.push_back({std::move(event.event_id), std::move(event.aggregate_type),
                                     std::move(event.aggregate_id), std::move(event.event_type),
                                     event.payload.dump(),
                                     static_cast<int64_t>(event.event_time_ms)});
          }
        }
        return records;
      });
}

Result<bool> Function<calls::MarkSyncEventBatchApplied>::run(WorkerStores& stores,
                                                             std::string& envelope_hash_hex,
                                                             int64_t applied_at_ms) {
  return with_store(stores.sync, [&](SyncRepository& sync) {
    return sync.mark_sync_event_batch_applied(envelope_hash_hex, applied_at_ms);
  });
}

Result<store::domain::ApplySyncDomainEventsReport>
Function<calls::ApplyPendingSyncDomainEvents>::run(WorkerStores& stores, uint32_t limit,
                                                   int64_t applied_at_ms) {
  return with_store(stores.sync, [&](SyncRepository& sync) {
    return sync.apply_pending_sync_domain_events(limit, applied_at_ms);
  });
}

Result<std::vector<store::SyncForkConflict>> Function<calls::ListSyncConflicts>::run(
    WorkerStores& stores) {
  return with_store(stores.sync, [](SyncRepository& sync) { return sync.list_sync_conflicts(); });
}

}  // namespace korvale::bridge::functions
