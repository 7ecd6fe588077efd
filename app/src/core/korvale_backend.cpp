#include "core/korvale_backend.hpp"

namespace korvale::app {

KorvaleBackendException::KorvaleBackendException(QString code, QString message, bool retryable,
                                                 std::optional<QString> reason)
    : std::runtime_error((code + QStringLiteral(": ") + message).toStdString()),
      _code(std::move(code)),
      _message(std::move(message)),
      _retryable(retryable),
      _reason(std::move(reason)) {}

QString KorvaleBackendException::toString() const {
  return _code + QStringLiteral(": ") + _message;
}

void KorvaleBackend::throwUnsupportedOperation(const char* operation) {
  throw KorvaleBackendException(QStringLiteral("UNSUPPORTED_OPERATION"),
                                QStringLiteral("此功能暂不可用：") + QLatin1String(operation));
}

// --- review and learning: what a facade that does not serve these operations answers

QCoro::Task<core::LearningItemPageDto> KorvaleBackend::listLearningItems(
    core::LearningItemQueryDto) {
  throwUnsupportedOperation("listLearningItems");
}
QCoro::Task<core::LearningItemDto> KorvaleBackend::collectLearningItem(
    core::CollectLearningItemRequestDto) {
  throwUnsupportedOperation("collectLearningItem");
}
QCoro::Task<core::LearningItemDto> KorvaleBackend::updateLearningItem(
    core::UpdateLearningItemRequestDto) {
  throwUnsupportedOperation("updateLearningItem");
}
QCoro::Task<core::LearningItemDto> KorvaleBackend::archiveLearningItem(
    core::ArchiveLearningItemRequestDto) {
  throwUnsupportedOperation("archiveLearningItem");
}
QCoro::Task<core::DueReviewPageDto> KorvaleBackend::loadDueReviews(core::DueReviewRequestDto) {
  throwUnsupportedOperation("loadDueReviews");
}
QCoro::Task<core::DueReviewPageDto> KorvaleBackend::loadStudyQueue(core::StudyQueueRequestDto) {
  throwUnsupportedOperation("loadStudyQueue");
}
QCoro::Task<core::ReviewOutcomeDto> KorvaleBackend::submitReview(core::SubmitReviewRequestDto) {
  throwUnsupportedOperation("submitReview");
}
QCoro::Task<core::ReviewIntervalPreviewsDto> KorvaleBackend::previewReviewIntervals(QString,
                                                                                    int64_t) {
  throwUnsupportedOperation("previewReviewIntervals");
}
QCoro::Task<core::TodayReviewSummaryDto> KorvaleBackend::loadTodayReviewSummary(
    core::TodayReviewSummaryRequestDto) {
  throwUnsupportedOperation("loadTodayReviewSummary");
}
QCoro::Task<core::ReviewDashboardDto> KorvaleBackend::loadReviewDashboard(
    core::ReviewDashboardRequestDto) {
  throwUnsupportedOperation("loadReviewDashboard");
}
QCoro::Task<core::ReviewPreferencesDto> KorvaleBackend::loadReviewPreferences() {
  throwUnsupportedOperation("loadReviewPreferences");
}
QCoro::Task<core::ReviewPreferencesDto> KorvaleBackend::saveReviewPreferences(
    core::SaveReviewPreferencesRequestDto) {
  throwUnsupportedOperation("saveReviewPreferences");
}
QCoro::Task<std::vector<core::UserPreferenceDto>> KorvaleBackend::listUserPreferences() {
  throwUnsupportedOperation("listUserPreferences");
}
QCoro::Task<core::UserPreferencePageDto> KorvaleBackend::listUserPreferencesPage(
    core::UserPreferenceQueryDto) {
  throwUnsupportedOperation("listUserPreferencesPage");
}
QCoro::Task<core::UserPreferenceDto> KorvaleBackend::saveUserPreference(
    core::SaveUserPreferenceRequestDto) {
  throwUnsupportedOperation("saveUserPreference");
}

}  // namespace korvale::app
// --- end of review and learning
