// Keys of the library records and wire records (declaration order = array order). Internal.
#pragma once

#include "codec/record_codec.hpp"
#include "library/library_wire_records.hpp"

namespace korvale::codec {

#define KORVALE_SHAPE_HEAD(Type, Name, Unknown)  \
  using R = Type;                                \
  static constexpr std::string_view name = Name; \
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Unknown

template <>
struct RecordShape<library::PlaybackProgressView> {
  KORVALE_SHAPE_HEAD(library::PlaybackProgressView, "PlaybackProgressView", Skip);
  static constexpr auto fields = std::tuple{
      required("sourceId", &R::sourceId),      required("positionMs", &R::positionMs),
      defaulted("durationMs", &R::durationMs), required("isCompleted", &R::isCompleted),
      required("revision", &R::revision),      required("updatedAtMs", &R::updatedAtMs),
  };
};

// The array form may end after `createdAtMs`: texts from before `localAvailability` existed.
template <>
struct RecordShape<library::PronunciationAttemptView> {
  KORVALE_SHAPE_HEAD(library::PronunciationAttemptView, "PronunciationAttemptView", Skip);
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
struct RecordShape<library::ImportedSourceSummary> {
  KORVALE_SHAPE_HEAD(library::ImportedSourceSummary, "ImportedSourceSummary", Skip);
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
struct RecordShape<library::LearningResourceImportReport> {
  KORVALE_SHAPE_HEAD(library::LearningResourceImportReport, "LearningResourceImportReport", Skip);
  static constexpr auto fields = std::tuple{
      required("rootPath", &R::rootPath),
      required("sources", &R::sources),
      required("orphanSubtitleCount", &R::orphanSubtitleCount),
      required("importedAtMs", &R::importedAtMs),
      required("warnings", &R::warnings),
  };
};

// The stored binding records skip undeclared keys; their wire twins refuse them.
template <class R>
requires std::is_same_v<R, library::ManagedAssetAssociation> ||
    std::is_same_v<R, library::ManagedAssetAssociationWire>
struct RecordShape<R> {
  static constexpr bool wire = std::is_same_v<R, library::ManagedAssetAssociationWire>;
  static constexpr std::string_view name =
      wire ? "ManagedAssetAssociationWire" : "ManagedAssetAssociation";
  static constexpr UnknownKeys unknown_keys = wire ? UnknownKeys::Refuse : UnknownKeys::Skip;
  static constexpr auto fields = std::tuple{
      defaulted("sourceId", &R::sourceId),
      defaulted("subtitleTrackId", &R::subtitleTrackId),
      defaulted("pronunciationAttemptId", &R::pronunciationAttemptId),
      defaulted("dictionaryId", &R::dictionaryId),
  };
};

template <class A>
struct RecordShape<library::BasicManagedAssetBinding<A>> {
  using R = library::BasicManagedAssetBinding<A>;
  static constexpr bool wire = RecordShape<A>::wire;
  static constexpr std::string_view name = wire ? "ManagedAssetBindingWire" : "ManagedAssetBinding";
  static constexpr UnknownKeys unknown_keys = RecordShape<A>::unknown_keys;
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

template <class R>
requires std::is_same_v<R, library::AssetManifestRef> ||
    std::is_same_v<R, library::AssetManifestRefWire>
struct RecordShape<R> {
  static constexpr bool wire = std::is_same_v<R, library::AssetManifestRefWire>;
  static constexpr std::string_view name = wire ? "AssetManifestRefWire" : "AssetManifestRef";
  static constexpr UnknownKeys unknown_keys = wire ? UnknownKeys::Refuse : UnknownKeys::Skip;
  static constexpr auto fields = std::tuple{required("protocolVersion", &R::protocolVersion),
                                            required("opaqueObjectId", &R::opaqueObjectId)};
};

template <>
struct RecordShape<library::AssetBlobRefWire> {
  KORVALE_SHAPE_HEAD(library::AssetBlobRefWire, "AssetBlobRefWire", Refuse);
  static constexpr auto fields = std::tuple{required("contentHash", &R::contentHash),
                                            required("fileSizeBytes", &R::fileSizeBytes)};
};

template <>
struct RecordShape<library::ResourceSubtitleWire> {
  KORVALE_SHAPE_HEAD(library::ResourceSubtitleWire, "ResourceSubtitleWire", Refuse);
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
struct RecordShape<library::ResourceSourceWire> {
  KORVALE_SHAPE_HEAD(library::ResourceSourceWire, "ResourceSourceWire", Refuse);
  static constexpr auto fields = std::tuple{
      required("semanticKey", &R::semanticKey), required("sourceId", &R::sourceId),
      required("mediaKind", &R::mediaKind),     required("title", &R::title),
      required("contentHash", &R::contentHash), required("fileSizeBytes", &R::fileSizeBytes),
      required("blobRef", &R::blobRef),         defaulted("assetManifestRef", &R::assetManifestRef),
      required("subtitles", &R::subtitles),
  };
};

template <>
struct RecordShape<library::ResourceImportV2Wire> {
  KORVALE_SHAPE_HEAD(library::ResourceImportV2Wire, "ResourceImportV2Wire", Refuse);
  static constexpr auto fields = std::tuple{
      required("schemaVersion", &R::schemaVersion),
      required("logicalOperationId", &R::logicalOperationId),
      required("importedAtMs", &R::importedAtMs),
      required("sources", &R::sources),
  };
};

template <>
struct RecordShape<library::AssetManifestPublishedV1Wire> {
  KORVALE_SHAPE_HEAD(library::AssetManifestPublishedV1Wire, "AssetManifestPublishedV1Wire", Refuse);
  static constexpr auto fields = std::tuple{
      required("schemaVersion", &R::schemaVersion),
      required("logicalOperationId", &R::logicalOperationId),
      required("binding", &R::binding),
      required("manifest", &R::manifest),
  };
};

template <>
struct RecordShape<library::PronunciationAttemptWire> {
  KORVALE_SHAPE_HEAD(library::PronunciationAttemptWire, "PronunciationAttemptWire", Refuse);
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
struct RecordShape<library::PronunciationSavedV2Wire> {
  KORVALE_SHAPE_HEAD(library::PronunciationSavedV2Wire, "PronunciationSavedV2Wire", Refuse);
  static constexpr auto fields = std::tuple{
      required("schemaVersion", &R::schemaVersion),
      required("logicalOperationId", &R::logicalOperationId),
      required("attempt", &R::attempt),
  };
};

template <>
struct RecordShape<library::PlaybackPayloadV1> {
  KORVALE_SHAPE_HEAD(library::PlaybackPayloadV1, "PlaybackPayloadV1", Skip);
  static constexpr auto fields =
      std::tuple{required("schemaVersion", &R::schemaVersion), required("progress", &R::progress)};
};

#undef KORVALE_SHAPE_HEAD

}  // namespace korvale::codec
