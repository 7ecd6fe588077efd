// Records of the library store that its idempotent operations keep as replay responses and that
// travel in sync payloads: playback progress, pronunciation attempts and folder import reports.
// Field order is declaration order (the text writer's member order and the array form).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "library/library_enums.hpp"

namespace korvale::library {

struct PlaybackProgressView {
  std::string sourceId;
  uint64_t positionMs = 0;
  std::optional<uint64_t> durationMs;
  bool isCompleted = false;
  uint64_t revision = 0;
  int64_t updatedAtMs = 0;
  bool operator==(const PlaybackProgressView&) const = default;
};

struct SubtitleTrackRecord {
  std::string id;
  std::string sourceId;
  std::string path;  // where the file lies on this device
  StoredSubtitleFormat format = StoredSubtitleFormat::Srt;
  std::optional<std::string> languageTag;
  std::string contentHash;
  uint64_t fileSizeBytes = 0;
  uint64_t cueCount = 0;
  std::vector<std::string> warnings;
  LocalAssetAvailability localAvailability = LocalAssetAvailability::Unavailable;
  bool operator==(const SubtitleTrackRecord&) const = default;
};

struct SourceRecord {
  std::string id;
  MediaKind mediaKind = MediaKind::Audio;
  std::string title;
  std::string mediaPath;  // where the media lies on this device
  std::string contentHash;
  uint64_t fileSizeBytes = 0;
  uint64_t revision = 0;
  std::vector<SubtitleTrackRecord> subtitleTracks;  // active tracks only
  std::optional<PlaybackProgressView> progress;
  int64_t importedAtMs = 0;
  int64_t updatedAtMs = 0;
  LocalAssetAvailability localAvailability = LocalAssetAvailability::Unavailable;
  bool operator==(const SourceRecord&) const = default;
};

struct SourcePage {
  std::vector<SourceRecord> sources;
  std::optional<std::string> nextCursor;
};

struct TodaySourceSummary {
  uint64_t sourceCount = 0;
  std::vector<SourceRecord> recentSources;  // at most three, most recently updated first
};

struct PronunciationAttemptView {
  std::string id;
  std::string sourceId;
  std::optional<std::string> learningItemId;
  std::optional<std::string> subtitleTrackId;
  std::optional<uint32_t> cueOrdinal;
  std::string recordingPath;
  std::string recordingContentHash;
  uint64_t recordingSizeBytes = 0;
  uint64_t recordingRevision = 1;  // texts written before revisions existed read as 1
  uint64_t durationMs = 0;
  std::optional<std::string> transcript;
  std::optional<nlohmann::json> scores;  // kept as the scorer produced it
  int64_t createdAtMs = 0;
  LocalAssetAvailability localAvailability = LocalAssetAvailability::Unavailable;
  bool operator==(const PronunciationAttemptView&) const = default;
};

struct ImportedSourceSummary {
  std::string sourceId;
  std::string title;
  MediaKind mediaKind = MediaKind::Audio;
  uint32_t subtitleTrackCount = 0;
  uint64_t subtitleCueCount = 0;
  std::vector<std::string> warnings;
  bool operator==(const ImportedSourceSummary&) const = default;
};

struct LearningResourceImportReport {
  std::string rootPath;
  std::vector<ImportedSourceSummary> sources;
  uint64_t orphanSubtitleCount = 0;
  int64_t importedAtMs = 0;
  std::vector<std::string> warnings;
  bool operator==(const LearningResourceImportReport&) const = default;
};

}  // namespace korvale::library
