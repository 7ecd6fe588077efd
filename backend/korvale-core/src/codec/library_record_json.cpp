// Codecs of the library records, the library's sync payloads and their builders.
#include "codec/library_payload_json.hpp"
#include "codec/library_record_shapes.hpp"
#include "digest/digest.hpp"

namespace korvale::library {

ManagedAssetBinding to_binding(const ManagedAssetBindingWire& wire) {
  return ManagedAssetBinding{wire.assetId,     wire.revision,      wire.kind,
                             wire.displayName, wire.mediaType,     wire.createdAtMs,
                             wire.contentHash, wire.fileSizeBytes, wire.association};
}

}  // namespace korvale::library

namespace korvale::codec {

KORVALE_CODEC_INSTANTIATE(library::PlaybackProgressView);
KORVALE_CODEC_INSTANTIATE(library::PronunciationAttemptView);
KORVALE_CODEC_INSTANTIATE(library::ImportedSourceSummary);
KORVALE_CODEC_INSTANTIATE(library::LearningResourceImportReport);
KORVALE_CODEC_INSTANTIATE(library::ManagedAssetAssociation);
KORVALE_CODEC_INSTANTIATE(library::ManagedAssetBinding);
KORVALE_CODEC_INSTANTIATE(library::AssetManifestRef);
KORVALE_CODEC_INSTANTIATE(library::AssetBlobRefWire);
KORVALE_CODEC_INSTANTIATE(library::AssetManifestRefWire);
KORVALE_CODEC_INSTANTIATE(library::ResourceSubtitleWire);
KORVALE_CODEC_INSTANTIATE(library::ResourceSourceWire);
KORVALE_CODEC_INSTANTIATE(library::ResourceImportV2Wire);
KORVALE_CODEC_INSTANTIATE(library::ManagedAssetAssociationWire);
KORVALE_CODEC_INSTANTIATE(library::ManagedAssetBindingWire);
KORVALE_CODEC_INSTANTIATE(library::AssetManifestPublishedV1Wire);
KORVALE_CODEC_INSTANTIATE(library::PronunciationAttemptWire);
KORVALE_CODEC_INSTANTIATE(library::PronunciationSavedV2Wire);
KORVALE_CODEC_INSTANTIATE(library::PlaybackPayloadV1);

nlohmann::json asset_manifest_published_value(std::string_view client_request_id,
                                              const library::ManagedAssetBinding& binding,
                                              const library::AssetManifestRef& manifest) {
  nlohmann::json value = nlohmann::json::object();
  value["schemaVersion"] = 1;
  value["logicalOperationId"] = std::string(client_request_id);
  value["binding"] = to_json_value(binding);
  value["manifest"] = to_json_value(manifest);
  return value;
}

nlohmann::json pronunciation_saved_value(std::string_view client_request_id,
                                         const library::PronunciationAttemptView& attempt) {
  library::PronunciationAttemptWire wire;
  wire.id = attempt.id;
  wire.sourceId = attempt.sourceId;
  wire.learningItemId = attempt.learningItemId;
  wire.subtitleTrackId = attempt.subtitleTrackId;
  wire.cueOrdinal = attempt.cueOrdinal;
  wire.recordingContentHash = attempt.recordingContentHash;
  wire.recordingSizeBytes = attempt.recordingSizeBytes;
  wire.durationMs = attempt.durationMs;
  wire.transcript = attempt.transcript;
  wire.scores = attempt.scores;
  wire.createdAtMs = attempt.createdAtMs;
  wire.blobRef = {attempt.recordingContentHash, attempt.recordingSizeBytes};
  auto attempt_value = to_json_value(wire);
  const bool first_revision = attempt.recordingRevision == 1;
  if (first_revision) {
    attempt_value.erase("recordingRevision");
  } else {
    attempt_value["recordingRevision"] = attempt.recordingRevision;
  }
  nlohmann::json value = nlohmann::json::object();
  value["schemaVersion"] = first_revision ? 2 : 3;
  value["logicalOperationId"] = std::string(client_request_id);
  value["attempt"] = std::move(attempt_value);
  return value;
}

nlohmann::json playback_payload_value(const library::PlaybackProgressView& progress) {
  return to_json_value(library::PlaybackPayloadV1{1, progress});
}

std::string library_digest(std::string_view label, std::initializer_list<std::string_view> parts) {
  digest::Sha256 hash;
  hash.update(std::string_view("korvale_darurid/library/v2", 26));
  const uint8_t zero = 0;
  hash.update(std::span<const uint8_t>(&zero, 1));
  hash.update(label);
  for (const auto part : parts) {
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
      length[i] = static_cast<uint8_t>(uint64_t{part.size()} >> (56 - 8 * i));
    hash.update(std::span<const uint8_t>(length, 8));
    hash.update(part);
  }
  return digest::to_hex(hash.finish());
}

std::string source_semantic_key(std::string_view source_id) {
  return library_digest("source", {source_id});
}

std::string subtitle_semantic_key(std::string_view source_id, std::string_view format,
                                  std::string_view language_tag, std::string_view content_hash) {
  return library_digest("subtitle", {source_id, format, language_tag, content_hash});
}

}  // namespace korvale::codec
