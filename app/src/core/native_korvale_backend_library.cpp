// The facade's library operations: application records in, the call interface's records out and
// back, field by field. The call interface's unsigned counts, sizes and times become plain
// integers; its enumerations have the application's values in the same order.
#include <type_traits>

#include "core/native_korvale_backend.hpp"
#include "shared/background_work_budget.hpp"
#include "wire/calls.hpp"

namespace korvale::app {
namespace {

namespace calls = bridge::calls;

// The facade passes every video-example search this many results.
constexpr uint32_t kLocalVideoExampleLimit = 12;

template <class Application, class Wire>
Application byIndex(Wire value) {
  static_assert(std::is_same_v<std::underlying_type_t<Wire>, int32_t>);
  return static_cast<Application>(static_cast<int32_t>(value));
}

template <class Wire, class Application>
Wire toWire(Application value) {
  return static_cast<Wire>(static_cast<int32_t>(value));
}

// Both enumerations have the same values in the same order, so every wire index the decoder lets
// through has its application value.
static_assert(bridge::wire::Enumeration<bridge::MediaKindDto>::count == 2 &&
              int(core::MediaKind::video) == 1);
static_assert(bridge::wire::Enumeration<bridge::SubtitleFormatDto>::count == 3 &&
              int(core::SubtitleFormat::lrc) == 2);
static_assert(bridge::wire::Enumeration<bridge::LocalAssetAvailabilityDto>::count == 3 &&
              int(core::LocalAssetAvailability::corrupt) == 2);

QString text(const std::string& value) {
  return QString::fromStdString(value);
}
std::string wireText(const QString& value) {
  return value.toStdString();
}

std::optional<QString> text(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return text(*value);
}
std::optional<std::string> wireText(const std::optional<QString>& value) {
  if (!value) return std::nullopt;
  return wireText(*value);
}

QStringList texts(const std::vector<std::string>& values) {
  QStringList list;
  list.reserve(qsizetype(values.size()));
  for (const std::string& value : values) list.append(text(value));
  return list;
}
std::vector<std::string> wireTexts(const QStringList& values) {
  std::vector<std::string> list;
  list.reserve(size_t(values.size()));
  for (const QString& value : values) list.push_back(wireText(value));
  return list;
}

int64_t integer(uint64_t value) {
  return static_cast<int64_t>(value);
}
uint64_t wireUnsigned(int64_t value) {
  return static_cast<uint64_t>(value);
}
uint32_t wireUnsigned32(int64_t value) {
  return static_cast<uint32_t>(value);
}

std::optional<int64_t> integer(const std::optional<uint64_t>& value) {
  if (!value) return std::nullopt;
  return integer(*value);
}
std::optional<int64_t> integer(const std::optional<uint32_t>& value) {
  if (!value) return std::nullopt;
  return int64_t{*value};
}

}  // namespace

QCoro::Task<core::SourcePageDto> NativeKorvaleBackend::listSources(core::SourceQueryDto query) {
  bridge::SourceQueryDto request;
  if (query.mediaKind) request.mediaKind = toWire<bridge::MediaKindDto>(*query.mediaKind);
  request.pageSize = wireUnsigned32(query.limit);
  request.cursor = wireText(query.cursor);
  const bridge::SourcePageDto page =
      co_await _callWithWorkspace<calls::ListSources>(std::move(request));
  core::SourcePageDto result;
  result.sources.reserve(page.sources.size());
  for (const bridge::SourceDto& source : page.sources) result.sources.push_back(_mapSource(source));
  result.nextCursor = text(page.nextCursor);
  co_return result;
}

QCoro::Task<core::SourceDto> NativeKorvaleBackend::getSource(QString sourceId) {
  const bridge::SourceDto source =
      co_await _callWithWorkspace<calls::GetSource>(wireText(sourceId));
  co_return _mapSource(source);
}

QCoro::Task<> NativeKorvaleBackend::removeSource(QString sourceId) {
  co_await _callWithWorkspace<calls::RemoveSource>(wireText(sourceId));
}

QCoro::Task<core::LearningResourceImportReportDto>
NativeKorvaleBackend::importLearningResourceDirectory(
    core::ImportLearningResourceDirectoryRequestDto request) {
  // The generated subtitles always travel as a present list, empty as a rule.
  bridge::ImportLearningResourceDirectoryRequestDto wireRequest{
      wireTexts(request.generatedSubtitlePaths), wireText(request.clientRequestId),
      wireText(request.rootPath), request.importedAtMs};
  const bridge::LearningResourceImportReportDto report =
      co_await _callWithWorkspace<calls::ImportLearningResourceDirectory>(std::move(wireRequest));
  // The new subtitles' examples are indexed once the user leaves the program alone.
  if (_backgroundBudget) _backgroundBudget->recordInteraction();
  if (_videoExampleIndexer) _videoExampleIndexer->schedule();
  if (_libraryBudget) _libraryBudget->recordInteraction();
  if (_scheduleVideoExampleIndexing) _scheduleVideoExampleIndexing();

  core::LearningResourceImportReportDto result;
  result.sources.reserve(report.sources.size());
  for (const bridge::ImportedSourceSummaryDto& source : report.sources) {
    result.sources.push_back(
        {text(source.sourceId), integer(source.subtitleCueCount), texts(source.warnings)});
  }
  result.orphanSubtitleCount = integer(report.orphanSubtitleCount);
  result.importedAtMs = _platformInt64ToInt(report.importedAtMs);
  result.warnings = texts(report.warnings);
  co_return result;
}

QCoro::Task<core::SubtitleCuePageDto> NativeKorvaleBackend::listSubtitleCues(
    core::SubtitleCueQueryDto query) {
  bridge::SubtitleCueQueryDto wireQuery{wireText(query.trackId), wireUnsigned32(query.limit),
                                        wireText(query.cursor)};
  const bridge::SubtitleCuePageDto page =
      co_await _callWithWorkspace<calls::ListSubtitleCues>(std::move(wireQuery));
  core::SubtitleCuePageDto result;
  result.cues.reserve(page.cues.size());
  for (const bridge::SubtitleCueDto& cue : page.cues) {
    result.cues.push_back(
        {int64_t{cue.ordinal}, integer(cue.startMs), integer(cue.endMs), text(cue.text)});
  }
  result.nextCursor = text(page.nextCursor);
  co_return result;
}

QCoro::Task<core::PlaybackProgressDto> NativeKorvaleBackend::savePlaybackProgress(
    core::SavePlaybackProgressRequestDto request) {
  std::optional<uint64_t> durationMs;
  if (request.durationMs) durationMs = wireUnsigned(*request.durationMs);
  bridge::SavePlaybackProgressRequestDto wireRequest{wireText(request.clientRequestId),
                                                     wireText(request.sourceId),
                                                     wireUnsigned(request.expectedRevision),
                                                     wireUnsigned(request.positionMs),
                                                     durationMs,
                                                     request.isCompleted,
                                                     request.occurredAtMs};
  const bridge::PlaybackProgressDto saved =
      co_await _callWithWorkspace<calls::SavePlaybackProgress>(std::move(wireRequest));
  co_return _mapPlaybackProgress(saved);
}

QCoro::Task<std::vector<core::PronunciationAttemptDto>>
NativeKorvaleBackend::listPronunciationAttempts(QString sourceId,
                                                std::optional<QString> subtitleTrackId) {
  const std::vector<bridge::PronunciationAttemptDto> attempts =
      co_await _callWithWorkspace<calls::ListPronunciationAttempts>(wireText(sourceId),
                                                                    wireText(subtitleTrackId));
  std::vector<core::PronunciationAttemptDto> result;
  result.reserve(attempts.size());
  for (const auto& attempt : attempts) result.push_back(_mapPronunciationAttempt(attempt));
  co_return result;
}

QCoro::Task<core::PronunciationAttemptDto> NativeKorvaleBackend::savePronunciationAttempt(
    core::SavePronunciationAttemptRequestDto request) {
  std::optional<uint32_t> cueOrdinal;
  if (request.cueOrdinal) cueOrdinal = wireUnsigned32(*request.cueOrdinal);
  bridge::SavePronunciationAttemptRequestDto wireRequest{wireText(request.clientRequestId),
                                                         wireText(request.sourceId),
                                                         wireText(request.learningItemId),
                                                         wireText(request.subtitleTrackId),
                                                         cueOrdinal,
                                                         wireText(request.recordingPath),
                                                         wireUnsigned(request.durationMs),
                                                         wireText(request.transcript),
                                                         wireText(request.scores),
                                                         request.recordedAtMs};
  const bridge::PronunciationAttemptDto saved =
      co_await _callWithWorkspace<calls::SavePronunciationAttempt>(std::move(wireRequest));
  co_return _mapPronunciationAttempt(saved);
}

QCoro::Task<std::vector<core::LocalVideoStudyExampleDto>>
NativeKorvaleBackend::listLocalVideoStudyExamples(QString word) {
  const std::vector<bridge::VideoStudyExampleDto> examples =
      co_await _callWithWorkspace<calls::ListVideoStudyExamples>(wireText(word),
                                                                 kLocalVideoExampleLimit);
  std::vector<core::LocalVideoStudyExampleDto> result;
  result.reserve(examples.size());
  for (const auto& example : examples) {
    result.push_back({text(example.sourceId), text(example.sourceTitle), text(example.trackId),
                      int64_t{example.cueOrdinal}, integer(example.startMs), integer(example.endMs),
                      text(example.darurid), text(example.translation)});
  }
  co_return result;
}

QCoro::Task<bool> NativeKorvaleBackend::runVideoExampleIndexChunk(int chunkSize) {
  auto chunk = [this, chunkSize]() -> QCoro::Task<bool> {
    const bridge::VideoExampleIndexStateDto state =
        co_await _callWithWorkspace<calls::IndexVideoExampleChunk>(
            std::optional<std::string>(), static_cast<uint32_t>(chunkSize));
    co_return state.isComplete;
  };
  if (!_libraryBudget) co_return co_await chunk();
  co_return co_await _libraryBudget->runForeground<bool>(chunk);
}

void NativeKorvaleBackend::attachLibraryWork(BackgroundWorkBudget* budget,
                                             std::function<void()> scheduleVideoExampleIndexing) {
  _libraryBudget = budget;
  _scheduleVideoExampleIndexing = std::move(scheduleVideoExampleIndexing);
}

core::SourceDto NativeKorvaleBackend::_mapSource(const bridge::SourceDto& source) {
  core::SourceDto result;
  result.id = text(source.id);
  result.mediaKind = byIndex<core::MediaKind>(source.mediaKind);
  result.title = text(source.title);
  result.mediaPath = text(source.mediaPath);
  result.contentHash = text(source.contentHash);
  result.fileSizeBytes = integer(source.fileSizeBytes);
  result.revision = integer(source.revision);
  result.subtitleTracks.reserve(source.subtitleTracks.size());
  for (const auto& track : source.subtitleTracks) {
    result.subtitleTracks.push_back(_mapSubtitleTrack(track));
  }
  if (source.progress) result.progress = _mapPlaybackProgress(*source.progress);
  result.importedAtMs = _platformInt64ToInt(source.importedAtMs);
  result.updatedAtMs = _platformInt64ToInt(source.updatedAtMs);
  result.localAvailability = byIndex<core::LocalAssetAvailability>(source.localAvailability);
  return result;
}

core::SubtitleTrackDto NativeKorvaleBackend::_mapSubtitleTrack(
    const bridge::SubtitleTrackDto& track) {
  return {text(track.id),
          text(track.path),
          byIndex<core::SubtitleFormat>(track.format),
          text(track.languageTag),
          text(track.contentHash),
          integer(track.fileSizeBytes),
          integer(track.cueCount),
          texts(track.warnings),
          byIndex<core::LocalAssetAvailability>(track.localAvailability)};
}

core::PlaybackProgressDto NativeKorvaleBackend::_mapPlaybackProgress(
    const bridge::PlaybackProgressDto& progress) {
  return {integer(progress.positionMs), integer(progress.durationMs), progress.isCompleted,
          integer(progress.revision), _platformInt64ToInt(progress.updatedAtMs)};
}

core::PronunciationAttemptDto NativeKorvaleBackend::_mapPronunciationAttempt(
    const bridge::PronunciationAttemptDto& attempt) {
  return {text(attempt.id),
          text(attempt.sourceId),
          text(attempt.learningItemId),
          text(attempt.subtitleTrackId),
          integer(attempt.cueOrdinal),
          text(attempt.recordingPath),
          text(attempt.recordingContentHash),
          integer(attempt.recordingSizeBytes),
          integer(attempt.recordingRevision),
          integer(attempt.durationMs),
          text(attempt.transcript),
          text(attempt.scores),
          _platformInt64ToInt(attempt.createdAtMs)};
}

}  // namespace korvale::app
