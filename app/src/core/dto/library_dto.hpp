// The application's records of the media library: imported sources with their subtitle tracks and
// cues, playback progress, pronunciation attempts, folder imports and local video examples. Counts,
// sizes, revisions and times are plain signed integers here; the facade converts the call
// interface's unsigned values when it maps them.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvale::app::core {

enum class MediaKind { audio, video };
enum class SubtitleFormat { srt, webVtt, lrc };
enum class LocalAssetAvailability { available, unavailable, corrupt };

struct PlaybackProgressDto {
  int64_t positionMs = 0;
  std::optional<int64_t> durationMs;
  bool isCompleted = false;
  int64_t revision = 0;
  int64_t updatedAtMs = 0;
};

struct SubtitleTrackDto {
  QString id;
  QString path;
  SubtitleFormat format = SubtitleFormat::srt;
  std::optional<QString> languageTag;
  QString contentHash;
  int64_t fileSizeBytes = 0;
  int64_t cueCount = 0;
  QStringList warnings;
  LocalAssetAvailability localAvailability = LocalAssetAvailability::available;
};

struct SourceDto {
  QString id;
  MediaKind mediaKind = MediaKind::audio;
  QString title;
  QString mediaPath;
  QString contentHash;
  int64_t fileSizeBytes = 0;
  int64_t revision = 0;
  std::vector<SubtitleTrackDto> subtitleTracks;
  std::optional<PlaybackProgressDto> progress;
  int64_t importedAtMs = 0;
  int64_t updatedAtMs = 0;
  LocalAssetAvailability localAvailability = LocalAssetAvailability::available;

  // This source with `progress` in place of its own (absent removes it) and, when given, another
  // `updatedAtMs`: a just-saved progress shown without reloading the source.
  SourceDto copyWith(std::optional<PlaybackProgressDto> progress,
                     std::optional<int64_t> updatedAtMs = std::nullopt) const;
};

struct SourceQueryDto {
  std::optional<MediaKind> mediaKind;
  int64_t limit = 100;
  std::optional<QString> cursor;
};

struct SourcePageDto {
  std::vector<SourceDto> sources;
  std::optional<QString> nextCursor;
};

struct SubtitleCueQueryDto {
  QString trackId;
  int64_t limit = 100;
  std::optional<QString> cursor;
};

struct SubtitleCueDto {
  int64_t ordinal = 0;
  int64_t startMs = 0;
  int64_t endMs = 0;
  QString text;
};

struct SubtitleCuePageDto {
  std::vector<SubtitleCueDto> cues;
  std::optional<QString> nextCursor;
};

struct ImportLearningResourceDirectoryRequestDto {
  QString clientRequestId;
  QString rootPath;
  int64_t importedAtMs = 0;
  // Empty unless subtitles generated for a single media file are imported with it.
  QStringList generatedSubtitlePaths;
};

struct ImportedSourceSummaryDto {
  QString sourceId;
  int64_t subtitleCueCount = 0;
  QStringList warnings;
};

struct LearningResourceImportReportDto {
  std::vector<ImportedSourceSummaryDto> sources;
  int64_t orphanSubtitleCount = 0;
  int64_t importedAtMs = 0;
  QStringList warnings;
};

struct SavePlaybackProgressRequestDto {
  QString clientRequestId;
  QString sourceId;
  int64_t expectedRevision = 0;
  int64_t positionMs = 0;
  std::optional<int64_t> durationMs;
  bool isCompleted = false;
  int64_t occurredAtMs = 0;
};

struct PronunciationAttemptDto {
  QString id;
  QString sourceId;
  std::optional<QString> learningItemId;
  std::optional<QString> subtitleTrackId;
  std::optional<int64_t> cueOrdinal;
  QString recordingPath;
  QString recordingContentHash;
  int64_t recordingSizeBytes = 0;
  int64_t recordingRevision = 0;
  int64_t durationMs = 0;
  std::optional<QString> transcript;
  std::optional<QString> scores;  // JSON text
  int64_t createdAtMs = 0;
};

struct SavePronunciationAttemptRequestDto {
  QString clientRequestId;
  QString sourceId;
  std::optional<QString> learningItemId;
  std::optional<QString> subtitleTrackId;
  std::optional<int64_t> cueOrdinal;
  QString recordingPath;
  int64_t durationMs = 0;
  std::optional<QString> transcript;
  std::optional<QString> scores;
  int64_t recordedAtMs = 0;
};

struct LocalVideoStudyExampleDto {
  QString sourceId;
  QString sourceTitle;
  QString trackId;
  int64_t cueOrdinal = 0;
  int64_t startMs = 0;
  int64_t endMs = 0;
  QString darurid;
  std::optional<QString> translation;
};

// A subtitle cue id ("<track id>:<cue ordinal>") taken apart.
struct SubtitleCueReferenceDto {
  QString trackId;
  int64_t cueOrdinal = 0;
};

// The track and cue a subtitle cue id names; nothing for a text that is not exactly one:
// surrounding white space, a track id with a colon or white space or of more than 512 characters, a
// cue number with a leading zero or above 2,147,483,647.
std::optional<SubtitleCueReferenceDto> parseSubtitleCueId(const std::optional<QString>& text);

}  // namespace korvale::app::core
