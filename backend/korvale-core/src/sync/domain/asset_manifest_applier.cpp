// Received publications of asset manifests: the binding is checked against the local data it
// belongs to, recorded when this device does not have it yet, and its manifest recorded once per
// asset revision, so that the application can restore the file later. A received publication is
// never published again.
#include "codec/record_json.hpp"
#include "library/asset_bindings.hpp"
#include "library/recording_policy.hpp"
#include "sync/domain/appliers.hpp"
#include "sync/domain/pronunciation_applier.hpp"
#include "sync/domain/reason_codes.hpp"
#include "sync/domain/statement_steps.hpp"
#include "sync/domain/value_rules.hpp"

namespace korvale::sync::domain {

namespace {

enum class Association { Consistent, Missing, Conflicting };

std::string_view association_id(const library::ManagedAssetBinding& binding) {
  const auto& association = binding.association;
  const std::optional<std::string>* id = nullptr;
  switch (binding.kind) {
    case library::ManagedAssetKind::Media:
      id = &association.sourceId;
      break;
    case library::ManagedAssetKind::Subtitle:
      id = &association.subtitleTrackId;
      break;
    case library::ManagedAssetKind::SelectedRecording:
      id = &association.pronunciationAttemptId;
      break;
    case library::ManagedAssetKind::Dictionary:
      id = &association.dictionaryId;
      break;
  }
  return *id ? std::string_view(**id) : std::string_view();
}

std::string_view asset_id_prefix(library::ManagedAssetKind kind) {
  switch (kind) {
    case library::ManagedAssetKind::Media:
      return "source:";
    case library::ManagedAssetKind::Subtitle:
      return "subtitle:";
    case library::ManagedAssetKind::SelectedRecording:
      return "recording:";
    case library::ManagedAssetKind::Dictionary:
      return "dictionary:";
  }
  return "";
}

bool same_size(int64_t stored, uint64_t expected) {
  return stored >= 0 && static_cast<uint64_t>(stored) == expected;
}

// Whether the binding's asset id fits its kind and the local row it belongs to matches it.
Result<Association> check_asset_association(db::Connection& connection,
                                            const library::ManagedAssetBinding& binding) {
  const std::string_view id = association_id(binding);
  if (std::string(asset_id_prefix(binding.kind)) + std::string(id) != binding.assetId) {
    return Association::Conflicting;
  }
  const std::string_view source_id =
      binding.association.sourceId ? std::string_view(*binding.association.sourceId) : "";
  switch (binding.kind) {
    case library::ManagedAssetKind::Media: {
      auto statement =
          connection.prepared("SELECT content_hash, file_size_bytes FROM sources WHERE id = ?1");
      statement.bind(1, id);
      auto row = row_step(statement, "读取资产关联学习资源失败");
      if (!row) return fail(std::move(row.error()));
      if (!*row) return Association::Missing;
      const bool same = statement.column_text(0) == binding.contentHash &&
                        same_size(statement.column_int64(1), binding.fileSizeBytes);
      return same ? Association::Consistent : Association::Conflicting;
    }
    case library::ManagedAssetKind::Subtitle: {
      auto statement = connection.prepared(
          "SELECT source_id, content_hash, file_size_bytes FROM subtitle_tracks WHERE id = ?1");
      statement.bind(1, id);
      auto row = row_step(statement, "读取资产关联字幕轨失败");
      if (!row) return fail(std::move(row.error()));
      if (!*row) return Association::Missing;
      const bool same = statement.column_text(0) == source_id &&
                        statement.column_text(1) == binding.contentHash &&
                        same_size(statement.column_int64(2), binding.fileSizeBytes);
      return same ? Association::Consistent : Association::Conflicting;
    }
    case library::ManagedAssetKind::SelectedRecording: {
      auto statement = connection.prepared(
          "SELECT source_id, recording_content_hash, recording_size_bytes, recording_revision"
          " FROM pronunciation_attempts WHERE id = ?1");
      statement.bind(1, id);
      auto row = row_step(statement, "读取资产关联跟读记录失败");
      if (!row) return fail(std::move(row.error()));
      if (!*row) return Association::Missing;
      const bool same = statement.column_text(0) == source_id &&
                        statement.column_text(1) == binding.contentHash &&
                        same_size(statement.column_int64(2), binding.fileSizeBytes) &&
                        same_size(statement.column_int64(3), binding.revision);
      return same ? Association::Consistent : Association::Conflicting;
    }
    case library::ManagedAssetKind::Dictionary: {
      auto statement = connection.prepared("SELECT 1 FROM dictionaries WHERE id = ?1");
      statement.bind(1, id);
      auto row = row_step(statement, "检查资产关联实体失败");
      if (!row) return fail(std::move(row.error()));
      return *row ? Association::Consistent : Association::Missing;
    }
  }
  return Association::Conflicting;
}

}  // namespace

Result<ApplyOutcome> apply_asset_manifest_published(db::Connection& connection,
                                                    const PreparedSyncEvent& event,
                                                    const nlohmann::json& payload) {
  auto decoded = korvale::codec::from_json_value<library::AssetManifestPublishedV1Wire>(payload);
  if (!decoded) return quarantined(reason::kMalformedAssetManifestV1);
  if (decoded->schemaVersion != 1) return quarantined(reason::kSchemaVersionMismatch);
  const auto binding = library::to_binding(decoded->binding);
  const library::AssetManifestRef& manifest = decoded->manifest;
  if (event.aggregate_type != "ASSET" || event.aggregate_id != binding.assetId ||
      !is_uuid_v7_text(decoded->logicalOperationId) ||
      event.logical_operation_id != decoded->logicalOperationId ||
      !library::check_binding(binding) || !library::check_manifest_ref(manifest) ||
      event.event_time_ms < binding.createdAtMs) {
    return quarantined(reason::kInvalidAssetManifestV1);
  }

  if (binding.kind == library::ManagedAssetKind::SelectedRecording) {
    auto removed = library::recording_policy::read_policy_flag(
        connection, binding.association.sourceId.value_or(""), binding.createdAtMs);
    if (!removed) return fail(std::move(removed.error()));
    if (*removed) return applied(reason::kUserRemovedRecording);
    auto resolution = library::recording_policy::read_policy_record(connection, binding.assetId);
    if (!resolution) return fail(std::move(resolution.error()));
    if (*resolution && binding.revision < (*resolution)->binding.revision &&
        library::recording_policy::binding_matches(binding, (*resolution)->binding)) {
      return applied(reason::kSupersededByLocalRevision);
    }
  }

  auto association = check_asset_association(connection, binding);
  if (!association) return fail(std::move(association.error()));
  if (*association == Association::Missing) return pending(reason::kAssetAssociationMissing);
  if (*association == Association::Conflicting) return quarantined(reason::kAssetBindingConflict);

  if (!fits_i64(binding.revision)) return fail(domain_db_error("同步协议整数超过本地数据库范围"));
  const auto revision = static_cast<int64_t>(binding.revision);
  {
    auto statement = connection.prepared(
        "SELECT 1 FROM asset_sync_records WHERE asset_id = ?1 AND revision = ?2");
    statement.bind(1, binding.assetId).bind(2, revision);
    auto exists = row_step(statement, "检查同步资产绑定失败");
    if (!exists) return fail(std::move(exists.error()));
    if (*exists) {
      auto stored =
          library::assets::load_asset_binding(connection, binding.assetId, binding.revision);
      if (!stored) {
        if (stored.error().kind == ErrorKind::InvalidArgument) {
          return quarantined(reason::kAssetBindingConflict);
        }
        return fail(std::move(stored.error()));
      }
      if (!(*stored == binding)) return quarantined(reason::kAssetBindingConflict);
    } else if (auto inserted = insert_asset_sync_record(connection, binding); !inserted) {
      return fail(std::move(inserted.error()));
    }
  }
  bool already_recorded = false;
  {
    auto statement = connection.prepared(
        "SELECT manifest_protocol_version, manifest_opaque_object_id FROM asset_sync_records"
        " WHERE asset_id = ?1 AND revision = ?2 AND manifest_opaque_object_id IS NOT NULL");
    statement.bind(1, binding.assetId).bind(2, revision);
    auto row = row_step(statement, "读取同步资产 manifest 失败");
    if (!row) return fail(std::move(row.error()));
    if (*row) {
      if (statement.column_int64(0) != manifest.protocolVersion ||
          statement.column_text(1) != manifest.opaqueObjectId) {
        return quarantined(reason::kAssetManifestConflict);
      }
      already_recorded = true;
    }
  }
  if (auto published = library::assets::record_manifest_publication(connection, binding, manifest,
                                                                    event.event_time_ms);
      !published) {
    if (published.error().kind == ErrorKind::InvalidArgument) {
      return quarantined(reason::kAssetBindingConflict);
    }
    return fail(std::move(published.error()));
  }
  return already_recorded ? applied(reason::kAssetManifestAlreadyApplied) : applied();
}

}  // namespace korvale::sync::domain
