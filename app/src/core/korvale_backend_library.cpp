// The library operations of a facade that has no library: each fails as an operation this backend
// does not offer, so that stand-ins for other areas need not spell them out.
#include "core/korvale_backend.hpp"

namespace korvale::app {

QCoro::Task<SourcePageDto> KorvaleBackend::listSources(SourceQueryDto) {
  throwUnsupportedOperation("listSources");
  co_return {};
}

QCoro::Task<SourceDto> KorvaleBackend::getSource(QString) {
  throwUnsupportedOperation("getSource");
  co_return {};
}

QCoro::Task<> KorvaleBackend::removeSource(QString) {
  throwUnsupportedOperation("removeSource");
  co_return;
}

QCoro::Task<LearningResourceImportReportDto> KorvaleBackend::importLearningResourceDirectory(
    ImportLearningResourceDirectoryRequestDto) {
  throwUnsupportedOperation("importLearningResourceDirectory");
  co_return {};
}

QCoro::Task<SubtitleCuePageDto> KorvaleBackend::listSubtitleCues(SubtitleCueQueryDto) {
  throwUnsupportedOperation("listSubtitleCues");
  co_return {};
}

QCoro::Task<PlaybackProgressDto> KorvaleBackend::savePlaybackProgress(
    SavePlaybackProgressRequestDto) {
  throwUnsupportedOperation("savePlaybackProgress");
  co_return {};
}

QCoro::Task<std::vector<PronunciationAttemptDto>> KorvaleBackend::listPronunciationAttempts(
    QString, std::optional<QString>) {
  throwUnsupportedOperation("listPronunciationAttempts");
  co_return {};
}

QCoro::Task<PronunciationAttemptDto> KorvaleBackend::savePronunciationAttempt(
    SavePronunciationAttemptRequestDto) {
  throwUnsupportedOperation("savePronunciationAttempt");
  co_return {};
}

}  // namespace korvale::app
