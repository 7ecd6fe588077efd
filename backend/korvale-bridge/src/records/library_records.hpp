// The wire form of the library store's records as the call interface carries them: sources with
// their subtitle tracks and playback progress, cue pages, import reports, managed-asset bindings,
// uploads and restores, video examples, and the requests that decode straight into the store's
// own request records. Enumerations travel as the int32 index of the store's own enumeration.
// Pronunciation attempts and the import request differ from the store's records (scores as
// text, an optional list) and are converted by their functions.
#pragma once

#include "library/library_repository.hpp"
#include "records/store_enumeration.hpp"
#include "wire/codec.hpp"
#include "wire/library.hpp"

namespace korvale::bridge::wire {

KORVALE_STORE_ENUMERATION(library::MediaKind, MediaKindDto);
KORVALE_STORE_ENUMERATION(library::StoredSubtitleFormat, SubtitleFormatDto);
KORVALE_STORE_ENUMERATION(library::LocalAssetAvailability, LocalAssetAvailabilityDto);
KORVALE_STORE_ENUMERATION(library::ManagedAssetKind, ManagedAssetKindDto);

// --- sources and subtitles --------------------------------------------------------------------

template <>
struct Record<library::PlaybackProgressView> {
  using T = library::PlaybackProgressView;
  static constexpr auto fields = std::tuple{&T::sourceId,    &T::positionMs, &T::durationMs,
                                            &T::isCompleted, &T::revision,   &T::updatedAtMs};
};

template <>
struct Record<library::SubtitleTrackRecord> {
  using T = library::SubtitleTrackRecord;
  static constexpr auto fields = std::tuple{
      &T::id,          &T::sourceId,      &T::path,     &T::format,   &T::languageTag,
      &T::contentHash, &T::fileSizeBytes, &T::cueCount, &T::warnings, &T::localAvailability};
};

template <>
struct Record<library::SourceRecord> {
  using T = library::SourceRecord;
  static constexpr auto fields =
      std::tuple{&T::id,          &T::mediaKind,     &T::title,       &T::mediaPath,
                 &T::contentHash, &T::fileSizeBytes, &T::revision,    &T::subtitleTracks,
                 &T::progress,    &T::importedAtMs,  &T::updatedAtMs, &T::localAvailability};
};

template <>
struct Record<library::SourcePage> {
  using T = library::SourcePage;
  static constexpr auto fields = std::tuple{&T::sources, &T::nextCursor};
};

template <>
struct Record<library::TodaySourceSummary> {
  using T = library::TodaySourceSummary;
  static constexpr auto fields = std::tuple{&T::sourceCount, &T::recentSources};
};

template <>
struct Record<library::repository::SourceQuery> {
  using T = library::repository::SourceQuery;
  static constexpr auto fields = std::tuple{&T::mediaKind, &T::pageSize, &T::cursor};
};

template <>
struct Record<library::repository::SubtitleCueQuery> {
  using T = library::repository::SubtitleCueQuery;
  static constexpr auto fields = std::tuple{&T::trackId, &T::pageSize, &T::cursor};
};

template <>
struct Record<library::subtitle::SubtitleCue> {
  using T = library::subtitle::SubtitleCue;
  static constexpr auto fields = std::tuple{&T::ordinal, &T::start_ms, &T::end_ms, &T::text};
};

template <>
struct Record<library::repository::SubtitleCuePage> {
  using T = library::repository::SubtitleCuePage;
  static constexpr auto fields = std::tuple{&T::cues, &T::nextCursor};
};

template <>
struct Record<library::ImportedSourceSummary> {
  using T = library::ImportedSourceSummary;
  static constexpr auto fields =
      std::tuple{&T::sourceId,         &T::title,   &T::mediaKind, &T::subtitleTrackCount,
                 &T::subtitleCueCount, &T::warnings};
};

template <>
struct Record<library::LearningResourceImportReport> {
  using T = library::LearningResourceImportReport;
  static constexpr auto fields = std::tuple{&T::rootPath, &T::sources, &T::orphanSubtitleCount,
                                            &T::importedAtMs, &T::warnings};
};

// --- playback ---------------------------------------------------------------------------------

template <>
struct Record<library::repository::SavePlaybackProgressRequest> {
  using T = library::repository::SavePlaybackProgressRequest;
  static constexpr auto fields =
      std::tuple{&T::clientRequestId, &T::sourceId,    &T::expectedRevision, &T::positionMs,
                 &T::durationMs,      &T::isCompleted, &T::occurredAtMs};
};

// --- managed assets ---------------------------------------------------------------------------

template <>
struct Record<library::ManagedAssetAssociation> {
  using T = library::ManagedAssetAssociation;
  static constexpr auto fields =
      std::tuple{&T::sourceId, &T::subtitleTrackId, &T::pronunciationAttemptId, &T::dictionaryId};
};

template <>
struct Record<library::ManagedAssetBinding> {
  using T = library::ManagedAssetBinding;
  static constexpr auto fields = std::tuple{&T::assetId,     &T::revision,      &T::kind,
                                            &T::displayName, &T::mediaType,     &T::createdAtMs,
                                            &T::contentHash, &T::fileSizeBytes, &T::association};
};

template <>
struct Record<library::AssetManifestRef> {
  using T = library::AssetManifestRef;
  static constexpr auto fields = std::tuple{&T::protocolVersion, &T::opaqueObjectId};
};

template <>
struct Record<library::repository::PendingManagedAssetUpload> {
  using T = library::repository::PendingManagedAssetUpload;
  static constexpr auto fields = std::tuple{&T::binding, &T::localPath};
};

template <>
struct Record<library::repository::PendingManagedAssetRestore> {
  using T = library::repository::PendingManagedAssetRestore;
  static constexpr auto fields = std::tuple{&T::binding, &T::manifest};
};

template <>
struct Record<library::repository::MarkAssetManifestPublishedRequest> {
  using T = library::repository::MarkAssetManifestPublishedRequest;
  static constexpr auto fields =
      std::tuple{&T::clientRequestId, &T::binding, &T::manifest, &T::publishedAtMs};
};

template <>
struct Record<library::repository::IngestVerifiedAssetRequest> {
  using T = library::repository::IngestVerifiedAssetRequest;
  static constexpr auto fields = std::tuple{&T::binding, &T::stagingPath, &T::verifiedAtMs};
};

// --- video examples ---------------------------------------------------------------------------

template <>
struct Record<library::video_examples::VideoExampleIndexState> {
  using T = library::video_examples::VideoExampleIndexState;
  static constexpr auto fields = std::tuple{&T::processedCueCount, &T::complete};
};

template <>
struct Record<library::video_examples::VideoStudyExample> {
  using T = library::video_examples::VideoStudyExample;
  static constexpr auto fields =
      std::tuple{&T::sourceId, &T::sourceTitle, &T::subtitleTrackId, &T::cueOrdinal,
                 &T::startMs,  &T::endMs,       &T::darurid,         &T::translation};
};

}  // namespace korvale::bridge::wire
