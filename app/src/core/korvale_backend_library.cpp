// The library operations of a facade that has no library: each fails as an operation this backend
// does not offer, so that stand-ins for other areas need not spell them out.
#include "core/korvale_backend.hpp"

namespace korvale::app {
namespace {

KorvaleBackendException unsupported() {
  return KorvaleBackendException(QStringLiteral("UNSUPPORTED"),
                                 QStringLiteral("当前后端不支持媒体库操作"), false);
}

}  // namespace

QCoro::Task<SourcePageDto> KorvaleBackend::listSources(SourceQueryDto) {
  throw unsupported();
  co_return {};
}

QCoro::Task<SourceDto> KorvaleBackend::getSource(QString) {
  throw unsupported();
  co_return {};
}

QCoro::Task<> KorvaleBackend::removeSource(QString) {
  throw unsupported();
  co_return;
}

QCoro::Task<LearningResourceImportReportDto> KorvaleBackend::importLearningResourceDirectory(
    ImportLearningResourceDirectoryRequestDto) {
  throw unsupported();
  co_return {};
}

QCoro::Task<SubtitleCuePageDto> KorvaleBackend::listSubtitleCues(SubtitleCueQueryDto) {
  throw unsupported();
  co_return {};
}

QCoro::Task<PlaybackProgressDto> KorvaleBackend::savePlaybackProgress(
    SavePlaybackProgressRequestDto) {
  throw unsupported();
  co_return {};
}

QCoro::Task<std::vector<PronunciationAttemptDto>> KorvaleBackend::listPronunciationAttempts(
    QString, std::optional<QString>) {
  throw unsupported();
  co_return {};
}

QCoro::Task<PronunciationAttemptDto> KorvaleBackend::savePronunciationAttempt(
    SavePronunciationAttemptRequestDto) {
  throw unsupported();
  co_return {};
}

}  // namespace korvale::app
