// The library operations of a facade that has no library: each fails as an operation this backend
// does not offer, so that stand-ins for other areas need not spell them out.
#include "core/korvale_backend.hpp"

namespace korvale::app {

QCoro::Task<core::SourcePageDto> KorvaleBackend::listSources(core::SourceQueryDto) {
  throwUnsupportedOperation("listSources");
  co_return {};
}

QCoro::Task<core::SourceDto> KorvaleBackend::getSource(QString) {
  throwUnsupportedOperation("getSource");
  co_return {};
}

QCoro::Task<> KorvaleBackend::removeSource(QString) {
  throwUnsupportedOperation("removeSource");
  co_return;
}

QCoro::Task<core::LearningResourceImportReportDto> KorvaleBackend::importLearningResourceDirectory(
    core::ImportLearningResourceDirectoryRequestDto) {
  throwUnsupportedOperation("importLearningResourceDirectory");
  co_return {};
}

QCoro::Task<core::SubtitleCuePageDto> KorvaleBackend::listSubtitleCues(core::SubtitleCueQueryDto) {
  throwUnsupportedOperation("listSubtitleCues");
  co_return {};
}

QCoro::Task<core::PlaybackProgressDto> KorvaleBackend::savePlaybackProgress(
    core::SavePlaybackProgressRequestDto) {
  throwUnsupportedOperation("savePlaybackProgress");
  co_return {};
}

QCoro::Task<std::vector<core::PronunciationAttemptDto>> KorvaleBackend::listPronunciationAttempts(
    QString, std::optional<QString>) {
  throwUnsupportedOperation("listPronunciationAttempts");
  co_return {};
}

QCoro::Task<core::PronunciationAttemptDto> KorvaleBackend::savePronunciationAttempt(
    core::SavePronunciationAttemptRequestDto) {
  throwUnsupportedOperation("savePronunciationAttempt");
  co_return {};
}

}  // namespace korvale::app
