// Keys of the library records and wire records (declaration order = array order). Internal.
#pragma once

#include "codec/record_codec.hpp"
#include "library/library_wire_records.hpp"

namespace korvale::codec {

#define KORVALE_SPEC_HEAD(Type, Name, Unknown)            \
  using R = Type;                                         \
  static constexpr std::string_view name = Name;          \
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Unknown

template <>
struct RecordSpec<library::PlaybackProgressView> {
  KORVALE_SPEC_HEAD(library::PlaybackProgressView, "PlaybackProgressView", Skip);
  static constexpr auto fields = std::tuple{
      required("sourceId", &R::sourceId),       required("positionMs", &R::positionMs),
      defaulted("durationMs", &R::durationMs),  required("isCompleted", &R::isCompleted),
      required("revision", &R::revision),       required("updatedAtMs", &R::updatedAtMs),
  };
};

// The array form may end after `createdAtMs`: texts from before `localAvailability` existed.
template <>
struct RecordSpec<library::PronunciationAttemptView> {
  KORVALE_SPEC_HEAD(library::PronunciationAttemptView, "PronunciationAttemptView", Skip);
  static constexpr size_t min_array = 13;
  static constexpr auto fields = std::tuple{
      required("id", &R::id),
      required("sourceId", &R::sourceId),
      defaulted("learningItemId", &R::learningItemId),
      defaulted("subtitleTrackId", &R::subtitleTrackId),
      defaulted("cueOrdinal", &R::cueOrdinal),
      required("recordingPath", &R::recordingPath),
      required("recordingContentHash", &R::recordingContentHash),
      required("recordingSizeBytes", &R::recordingSizeBytes),
      defaulted("recordingRevision", &R::recordingRevision),
      required("durationMs", &R::durationMs),
      defaulted("transcript", &R::transcript),
      defaulted("scores", &R::scores),
      required("createdAtMs", &R::createdAtMs),
      defaulted("localAvailability", &R::localAvailability),
  };
};

template <>
struct RecordSpec<library::ImportedSourceSummary> {
  KORVALE_SPEC_HEAD(library::ImportedSourceSummary, "ImportedSourceSummary", Skip);
  static constexpr auto fields = std::tuple{
      required("sourceId", &R::sourceId),
      required("title", &R::title),
      required("mediaKind", &R::mediaKind),
      required("subtitleTrackCount", &R::subtitleTrackCount),
      required("subtitleCueCount", &R::subtitleCueCount),
      required("warnings", &R::warnings),
  };
};

template <>
struct RecordSpec<library::LearningResourceImportReport> {
  KORVALE_SPEC_HEAD(library::LearningResourceImportReport, "LearningResourceImportReport", Skip);
  static constexpr auto fields = std::tuple{
      required("rootPath", &R::rootPath),
      required("sources", &R::sources),
      required("orphanSubtitleCount", &R::orphanSubtitleCount),
      required("importedAtMs", &R::importedAtMs),
      required("warnings", &R::warnings),
  };
};

template <>
struct RecordSpec<library::ManagedAssetAssociation> {
  KORVALE_SPEC_HEAD(library::ManagedAssetAssociation, "ManagedAssetAssociation", Skip);
  static constexpr auto fields = std::tuple{
      defaulted("sourceId", &R::sourceId),
      defaulted("subtitleTrackId", &R::subtitleTrackId),
      defaulted("pronunciationAttemptId", &R::pronunciationAttemptId),
      defaulted("dictionaryId", &R::dictionaryId),
  };
};

template <>
struct RecordSpec<library::ManagedAssetBinding> {
  KORVALE_SPEC_HEAD(library::ManagedAssetBinding, "ManagedAssetBinding", Skip);
  static constexpr auto fields = std::tuple{
      required("assetId", &R::assetId),
      required("revision", &R::revision),
      required("kind", &R::kind),
      required("displayName", &R::displayName),
      defaulted("mediaType", &R::mediaType),
      required("createdAtMs", &R::createdAtMs),
      required("contentHash", &R::contentHash),
      required("fileSizeBytes", &R::fileSizeBytes),
      required("association", &R::association),
  };
};

template <>
struct RecordSpec<library::AssetManifestRef> {
  KORVALE_SPEC_HEAD(library::AssetManifestRef, "AssetManifestRef", Skip);
  static constexpr auto fields = std::tuple{required("protocolVersion", &R::protocolVersion),
                                            required("opaqueObjectId", &R::opaqueObjectId)};
};

template <>
struct RecordSpec<library::AssetBlobRefWire> {
  KORVALE_SPEC_HEAD(library::AssetBlobRefWire, "AssetBlobRefWire", Refuse);
  static constexpr auto fields = std::tuple{required("contentHash", &R::contentHash),
                                            required("fileSizeBytes", &R::fileSizeBytes)};
};

template <>
struct RecordSpec<library::AssetManifestRefWire> {
  KORVALE_SPEC_HEAD(library::AssetManifestRefWire, "AssetManifestRefWire", Refuse);
  static constexpr auto fields = std::tuple{required("protocolVersion", &R::protocolVersion),
                                            required("opaqueObjectId", &R::opaqueObjectId)};
};

template <>
struct RecordSpec<library::ResourceSubtitleWire> {
  KORVALE_SPEC_HEAD(library::ResourceSubtitleWire, "ResourceSubtitleWire", Refuse);
  static constexpr auto fields = std::tuple{
      required("semanticKey", &R::semanticKey),
      required("trackId", &R::trackId),
      required("format", &R::format),
      defaulted("languageTag", &R::languageTag),
      required("contentHash", &R::contentHash),
      required("fileSizeBytes", &R::fileSizeBytes),
      required("cueManifestHash", &R::cueManifestHash),
      required("blobRef", &R::blobRef),
      defaulted("assetManifestRef", &R::assetManifestRef),
  };
};

template <>
struct RecordSpec<library::ResourceSourceWire> {
  KORVALE_SPEC_HEAD(library::ResourceSourceWire, "ResourceSourceWire", Refuse);
  static constexpr auto fields = std::tuple{
      required("semanticKey", &R::semanticKey),
      required("sourceId", &R::sourceId),
      required("mediaKind", &R::mediaKind),
      required("title", &R::title),
      required("contentHash", &R::contentHash),
      required("fileSizeBytes", &R::fileSizeBytes),
      required("blobRef", &R::blobRef),
      defaulted("assetManifestRef", &R::assetManifestRef),
      required("subtitles", &R::subtitles),
  };
};

template <>
struct RecordSpec<library::ResourceImportV2Wire> {
  KORVALE_SPEC_HEAD(library::ResourceImportV2Wire, "ResourceImportV2Wire", Refuse);
  static constexpr auto fields = std::tuple{
      required("schemaVersion", &R::schemaVersion),
      required("logicalOperationId", &R::logicalOperationId),
      required("importedAtMs", &R::importedAtMs),
      required("sources", &R::sources),
  };
};

template <>
struct RecordSpec<library::ManagedAssetAssociationWire> {
  KORVALE_SPEC_HEAD(library::ManagedAssetAssociationWire, "ManagedAssetAssociationWire", Refuse);
  static constexpr auto fields = std::tuple{
      defaulted("sourceId", &R::sourceId),
      defaulted("subtitleTrackId", &R::subtitleTrackId),
      defaulted("pronunciationAttemptId", &R::pronunciationAttemptId),
      defaulted("dictionaryId", &R::dictionaryId),
  };
};

template <>
struct RecordSpec<library::ManagedAssetBindingWire> {
  KORVALE_SPEC_HEAD(library::ManagedAssetBindingWire, "ManagedAssetBindingWire", Refuse);
  static constexpr auto fields = std::tuple{
      required("assetId", &R::assetId),
      required("revision", &R::revision),
      required("kind", &R::kind),
      required("displayName", &R::displayName),
      defaulted("mediaType", &R::mediaType),
      required("createdAtMs", &R::createdAtMs),
      required("contentHash", &R::contentHash),
      required("fileSizeBytes", &R::fileSizeBytes),
      required("association", &R::association),
  };
};

template <>
struct RecordSpec<library::AssetManifestPublishedV1Wire> {
  KORVALE_SPEC_HEAD(library::AssetManifestPublishedV1Wire, "AssetManifestPublishedV1Wire", Refuse);
  static constexpr auto fields = std::tuple{
      required("schemaVersion", &R::schemaVersion),
      required("logicalOperationId", &R::logicalOperationId),
      required("binding", &R::binding),
      required("manifest", &R::manifest),
  };
};

template <>
struct RecordSpec<library::PronunciationAttemptWire> {
  KORVALE_SPEC_HEAD(library::PronunciationAttemptWire, "PronunciationAttemptWire", Refuse);
  static constexpr auto fields = std::tuple{
      required("id", &R::id),
      required("sourceId", &R::sourceId),
      defaulted("learningItemId", &R::learningItemId),
      defaulted("subtitleTrackId", &R::subtitleTrackId),
      defaulted("cueOrdinal", &R::cueOrdinal),
      required("recordingContentHash", &R::recordingContentHash),
      required("recordingSizeBytes", &R::recordingSizeBytes),
      defaulted("recordingRevision", &R::recordingRevision),
      required("durationMs", &R::durationMs),
      defaulted("transcript", &R::transcript),
      defaulted("scores", &R::scores),
      required("createdAtMs", &R::createdAtMs),
      defaulted("assetManifestRef", &R::assetManifestRef),
      required("blobRef", &R::blobRef),
  };
};

template <>
struct RecordSpec<library::PronunciationSavedV2Wire> {
  KORVALE_SPEC_HEAD(library::PronunciationSavedV2Wire, "PronunciationSavedV2Wire", Refuse);
  static constexpr auto fields = std::tuple{
      required("schemaVersion", &R::schemaVersion),
      required("logicalOperationId", &R::logicalOperationId),
      required("attempt", &R::attempt),
  };
};

template <>
struct RecordSpec<library::PlaybackPayloadV1> {
  KORVALE_SPEC_HEAD(library::PlaybackPayloadV1, "PlaybackPayloadV1", Skip);
  static constexpr auto fields = std::tuple{required("schemaVersion", &R::schemaVersion),
                                            required("progress", &R::progress)};
};

#undef KORVALE_SPEC_HEAD

}  // namespace korvale::codec
