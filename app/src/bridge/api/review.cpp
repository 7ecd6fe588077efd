#include "bridge/api/review.hpp"

#include "bridge/backend_library.hpp"

namespace korvale::app::api::review {
namespace calls = bridge::calls;
namespace {

BridgeApiImpl& client() {
  return BackendLibrary::instance().api();
}

}  // namespace

QCoro::Task<bridge::StudyQueueDto> getMakeupStudyQueue(bridge::StudyQueueRequestDto requestDto,
                                                       WorkspaceHandle workspace) {
  return client().call<calls::GetMakeupStudyQueue>(std::move(workspace), requestDto);
}
QCoro::Task<bridge::StudyQueueDto> getStudyQueue(bridge::StudyQueueRequestDto requestDto,
                                                 WorkspaceHandle workspace) {
  return client().call<calls::GetStudyQueue>(std::move(workspace), requestDto);
}
QCoro::Task<std::vector<std::string>> getReservedReviewItemIds(WorkspaceHandle workspace,
                                                               int64_t nowMs) {
  return client().call<calls::GetReservedReviewItemIds>(std::move(workspace), nowMs);
}
QCoro::Task<bridge::ReviewDashboardDto> getReviewDashboard(
    WorkspaceHandle workspace, bridge::ReviewDashboardRequestDto request) {
  return client().call<calls::GetReviewDashboard>(std::move(workspace), request);
}
QCoro::Task<std::optional<bridge::ReviewDayPlanDto>> getReviewDayPlan(WorkspaceHandle workspace,
                                                                      int64_t dayStartMs,
                                                                      int64_t nowMs) {
  return client().call<calls::GetReviewDayPlan>(std::move(workspace), dayStartMs, nowMs);
}
QCoro::Task<bridge::ReviewPreferencesDto> getReviewPreferences(WorkspaceHandle workspace) {
  return client().call<calls::GetReviewPreferences>(std::move(workspace));
}
QCoro::Task<bridge::ReviewQueueDto> getReviewQueue(WorkspaceHandle workspace,
                                                   bridge::ReviewQueueRequestDto request) {
  return client().call<calls::GetReviewQueue>(std::move(workspace), std::move(request));
}
QCoro::Task<bridge::TodayReviewSummaryDto> getTodayReviewSummary(WorkspaceHandle workspace,
                                                                 int64_t dueBeforeMs) {
  return client().call<calls::GetTodayReviewSummary>(std::move(workspace), dueBeforeMs);
}
QCoro::Task<std::vector<bridge::ReviewDayPlanSummaryDto>> listReviewDayPlans(
    WorkspaceHandle workspace, int64_t fromDayStartMs, int64_t toDayStartMs, int64_t nowMs) {
  return client().call<calls::ListReviewDayPlans>(std::move(workspace), fromDayStartMs,
                                                  toDayStartMs, nowMs);
}
QCoro::Task<bridge::ReviewIntervalPreviewsDto> previewReviewIntervals(WorkspaceHandle workspace,
                                                                      std::string cardId,
                                                                      int64_t nowMs) {
  return client().call<calls::PreviewReviewIntervals>(std::move(workspace), std::move(cardId),
                                                      nowMs);
}
QCoro::Task<bridge::ReviewDayPlanDto> saveReviewDayPlan(
    WorkspaceHandle workspace, bridge::SaveReviewDayPlanRequestDto request) {
  return client().call<calls::SaveReviewDayPlan>(std::move(workspace), std::move(request));
}
QCoro::Task<bridge::ReviewPreferencesDto> saveReviewPreferences(
    WorkspaceHandle workspace, bridge::SaveReviewPreferencesRequestDto request) {
  return client().call<calls::SaveReviewPreferences>(std::move(workspace), std::move(request));
}
QCoro::Task<bridge::ReviewOutcomeDto> submitMakeupReview(WorkspaceHandle workspace,
                                                         bridge::SubmitReviewRequestDto request,
                                                         int64_t dayStartMs) {
  return client().call<calls::SubmitMakeupReview>(std::move(workspace), std::move(request),
                                                  dayStartMs);
}
QCoro::Task<bridge::ReviewOutcomeDto> submitReview(WorkspaceHandle workspace,
                                                   bridge::SubmitReviewRequestDto request) {
  return client().call<calls::SubmitReview>(std::move(workspace), std::move(request));
}

}  // namespace korvale::app::api::review
