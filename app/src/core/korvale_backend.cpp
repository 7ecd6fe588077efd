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

}  // namespace korvale::app

// --- review and learning: what a facade that does not serve these operations answers
namespace korvale::app {
namespace {

[[noreturn]] void unsupported(const char* operation) {
  throw KorvaleBackendException(QStringLiteral("UNSUPPORTED_OPERATION"),
                                QStringLiteral("此功能暂不可用：") + QLatin1String(operation));
}

}  // namespace

QCoro::Task<core::LearningItemPageDto> KorvaleBackend::listLearningItems(
    core::LearningItemQueryDto) {
  unsupported("listLearningItems");
}
QCoro::Task<core::LearningItemDto> KorvaleBackend::collectLearningItem(
    core::CollectLearningItemRequestDto) {
  unsupported("collectLearningItem");
}
QCoro::Task<core::LearningItemDto> KorvaleBackend::updateLearningItem(
    core::UpdateLearningItemRequestDto) {
  unsupported("updateLearningItem");
}
QCoro::Task<core::LearningItemDto> KorvaleBackend::archiveLearningItem(
    core::ArchiveLearningItemRequestDto) {
  unsupported("archiveLearningItem");
}
QCoro::Task<core::DueReviewPageDto> KorvaleBackend::loadDueReviews(core::DueReviewRequestDto) {
  unsupported("loadDueReviews");
}
QCoro::Task<core::DueReviewPageDto> KorvaleBackend::loadStudyQueue(core::StudyQueueRequestDto) {
  unsupported("loadStudyQueue");
}
QCoro::Task<core::ReviewOutcomeDto> KorvaleBackend::submitReview(core::SubmitReviewRequestDto) {
  unsupported("submitReview");
}
QCoro::Task<core::ReviewIntervalPreviewsDto> KorvaleBackend::previewReviewIntervals(QString,
                                                                                    int64_t) {
  unsupported("previewReviewIntervals");
}
QCoro::Task<core::TodayReviewSummaryDto> KorvaleBackend::loadTodayReviewSummary(
    core::TodayReviewSummaryRequestDto) {
  unsupported("loadTodayReviewSummary");
}
QCoro::Task<core::ReviewDashboardDto> KorvaleBackend::loadReviewDashboard(
    core::ReviewDashboardRequestDto) {
  unsupported("loadReviewDashboard");
}
QCoro::Task<core::ReviewPreferencesDto> KorvaleBackend::loadReviewPreferences() {
  unsupported("loadReviewPreferences");
}
QCoro::Task<core::ReviewPreferencesDto> KorvaleBackend::saveReviewPreferences(
    core::SaveReviewPreferencesRequestDto) {
  unsupported("saveReviewPreferences");
}
QCoro::Task<std::vector<core::UserPreferenceDto>> KorvaleBackend::listUserPreferences() {
  unsupported("listUserPreferences");
}
QCoro::Task<core::UserPreferencePageDto> KorvaleBackend::listUserPreferencesPage(
    core::UserPreferenceQueryDto) {
  unsupported("listUserPreferencesPage");
}
QCoro::Task<core::UserPreferenceDto> KorvaleBackend::saveUserPreference(
    core::SaveUserPreferenceRequestDto) {
  unsupported("saveUserPreference");
}

}  // namespace korvale::app
// --- end of review and learning
