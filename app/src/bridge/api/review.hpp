// The review calls of the backend's learning module, for callers that work without the facade:
// each forwards to the client of the initialised backend library (BackendLibraryError before it
// is initialised); the backend's refusals arrive as ApiErrorException.
#pragma once

#include <qcoro/qcorotask.h>

#include <string>
#include <vector>

#include "bridge/workspace_handle.hpp"
#include "wire/review.hpp"

namespace korvale::app::api::review {

QCoro::Task<bridge::StudyQueueDto> getMakeupStudyQueue(bridge::StudyQueueRequestDto requestDto,
                                                       WorkspaceHandle workspace);
QCoro::Task<bridge::StudyQueueDto> getStudyQueue(bridge::StudyQueueRequestDto requestDto,
                                                 WorkspaceHandle workspace);
QCoro::Task<std::vector<std::string>> getReservedReviewItemIds(WorkspaceHandle workspace,
                                                               int64_t nowMs);
QCoro::Task<bridge::ReviewDashboardDto> getReviewDashboard(
    WorkspaceHandle workspace, bridge::ReviewDashboardRequestDto request);
QCoro::Task<std::optional<bridge::ReviewDayPlanDto>> getReviewDayPlan(WorkspaceHandle workspace,
                                                                      int64_t dayStartMs,
                                                                      int64_t nowMs);
QCoro::Task<bridge::ReviewPreferencesDto> getReviewPreferences(WorkspaceHandle workspace);
QCoro::Task<bridge::ReviewQueueDto> getReviewQueue(WorkspaceHandle workspace,
                                                   bridge::ReviewQueueRequestDto request);
QCoro::Task<bridge::TodayReviewSummaryDto> getTodayReviewSummary(WorkspaceHandle workspace,
                                                                 int64_t dueBeforeMs);
QCoro::Task<std::vector<bridge::ReviewDayPlanSummaryDto>> listReviewDayPlans(
    WorkspaceHandle workspace, int64_t fromDayStartMs, int64_t toDayStartMs, int64_t nowMs);
QCoro::Task<bridge::ReviewIntervalPreviewsDto> previewReviewIntervals(WorkspaceHandle workspace,
                                                                      std::string cardId,
                                                                      int64_t nowMs);
QCoro::Task<bridge::ReviewDayPlanDto> saveReviewDayPlan(
    WorkspaceHandle workspace, bridge::SaveReviewDayPlanRequestDto request);
QCoro::Task<bridge::ReviewPreferencesDto> saveReviewPreferences(
    WorkspaceHandle workspace, bridge::SaveReviewPreferencesRequestDto request);
QCoro::Task<bridge::ReviewOutcomeDto> submitMakeupReview(WorkspaceHandle workspace,
                                                         bridge::SubmitReviewRequestDto request,
                                                         int64_t dayStartMs);
QCoro::Task<bridge::ReviewOutcomeDto> submitReview(WorkspaceHandle workspace,
                                                   bridge::SubmitReviewRequestDto request);

}  // namespace korvale::app::api::review
