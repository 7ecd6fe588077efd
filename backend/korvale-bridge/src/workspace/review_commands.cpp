#include "workspace/review_commands.hpp"

#include "learning/core_database.hpp"
#include "workspace/workspace_handle.hpp"

namespace korvale::workspace {

namespace commands {

using learning::CoreDatabase;

Result<GetReviewQueue::Response> GetReviewQueue::run(WorkerStores& stores, Request& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::get_review_queue(database.connection, request);
  });
}

Result<GetReviewDayPlan::Response> GetReviewDayPlan::run(WorkerStores& stores, Request& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return day_plans::load_day_plan(database.connection, database.wordbook_scope,
                                    request.dayStartMs, request.nowMs);
  });
}

Result<ListReviewDayPlans::Response> ListReviewDayPlans::run(WorkerStores& stores,
                                                             Request& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return day_plans::list_review_day_plans(database.connection, database.wordbook_scope,
                                            request.fromDayStartMs, request.toDayStartMs,
                                            request.nowMs);
  });
}

Result<SaveReviewDayPlan::Response> SaveReviewDayPlan::run(WorkerStores& stores, Request& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return day_plans::save_review_day_plan(database.connection, database.wordbook_scope, request);
  });
}

Result<SubmitMakeupReview::Response> SubmitMakeupReview::run(WorkerStores& stores,
                                                             Request& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::submit_review_impl(database.connection, database.wordbook_scope,
                                          database.scheduler_model, request.request,
                                          request.studyDayStartMs);
  });
}

Result<GetReservedReviewItemIds::Response> GetReservedReviewItemIds::run(WorkerStores& stores,
                                                                         Request& now_ms) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return day_plans::get_reserved_review_item_ids(database.connection, database.wordbook_scope,
                                                   now_ms);
  });
}

Result<GetMakeupStudyQueue::Response> GetMakeupStudyQueue::run(WorkerStores& stores,
                                                               Request& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::build_study_queue(database.connection, request, true);
  });
}

Result<GetStudyQueue::Response> GetStudyQueue::run(WorkerStores& stores, Request& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::build_study_queue(database.connection, request, false);
  });
}

Result<GetTodayReviewSummary::Response> GetTodayReviewSummary::run(WorkerStores& stores,
                                                                   Request& due_before_ms) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::get_today_review_summary(database.connection, due_before_ms);
  });
}

Result<GetReviewDashboard::Response> GetReviewDashboard::run(WorkerStores& stores,
                                                             Request& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::get_review_dashboard(database.connection, request);
  });
}

Result<PreviewReviewIntervals::Response> PreviewReviewIntervals::run(WorkerStores& stores,
                                                                     Request& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::preview_review_intervals(database.connection, database.scheduler_model,
                                                request.cardId, request.reviewedAtMs);
  });
}

Result<SubmitReview::Response> SubmitReview::run(WorkerStores& stores, Request& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::submit_review_impl(database.connection, database.wordbook_scope,
                                          database.scheduler_model, request, std::nullopt);
  });
}

}  // namespace commands

// --- request methods ------------------------------------------------------------------------

Reply<learning::repository::ReviewQueue> WorkspaceHandle::get_review_queue(
    learning::repository::ReviewQueueRequest request_record) const {
  return request<commands::GetReviewQueue>(std::move(request_record));
}

Reply<std::optional<learning::day_plans::ReviewDayPlan>> WorkspaceHandle::get_review_day_plan(
    int64_t day_start_ms, int64_t now_ms) const {
  return request<commands::GetReviewDayPlan>({day_start_ms, now_ms});
}

Reply<std::vector<learning::day_plans::ReviewDayPlanSummary>>
WorkspaceHandle::list_review_day_plans(int64_t from_day_start_ms, int64_t to_day_start_ms,
                                       int64_t now_ms) const {
  return request<commands::ListReviewDayPlans>({from_day_start_ms, to_day_start_ms, now_ms});
}

Reply<learning::day_plans::ReviewDayPlan> WorkspaceHandle::save_review_day_plan(
    learning::day_plans::SaveReviewDayPlanRequest request_record) const {
  return request<commands::SaveReviewDayPlan>(std::move(request_record));
}

Reply<learning::ReviewOutcome> WorkspaceHandle::submit_makeup_review(
    learning::repository::SubmitReviewRequest request_record, int64_t study_day_start_ms) const {
  return request<commands::SubmitMakeupReview>({std::move(request_record), study_day_start_ms});
}

Reply<std::vector<std::string>> WorkspaceHandle::get_reserved_review_item_ids(
    int64_t now_ms) const {
  return request<commands::GetReservedReviewItemIds>(now_ms);
}

Reply<learning::repository::StudyQueue> WorkspaceHandle::get_makeup_study_queue(
    learning::repository::StudyQueueRequest request_record) const {
  return request<commands::GetMakeupStudyQueue>(request_record);
}

Reply<learning::repository::StudyQueue> WorkspaceHandle::get_study_queue(
    learning::repository::StudyQueueRequest request_record) const {
  return request<commands::GetStudyQueue>(request_record);
}

Reply<learning::repository::TodayReviewSummary> WorkspaceHandle::get_today_review_summary(
    int64_t due_before_ms) const {
  return request<commands::GetTodayReviewSummary>(due_before_ms);
}

Reply<learning::repository::ReviewDashboard> WorkspaceHandle::get_review_dashboard(
    learning::repository::ReviewDashboardRequest request_record) const {
  return request<commands::GetReviewDashboard>(request_record);
}

Reply<learning::repository::ReviewIntervalPreviews> WorkspaceHandle::preview_review_intervals(
    std::string card_id, int64_t reviewed_at_ms) const {
  return request<commands::PreviewReviewIntervals>({std::move(card_id), reviewed_at_ms});
}

Reply<learning::ReviewOutcome> WorkspaceHandle::submit_review(
    learning::repository::SubmitReviewRequest request_record) const {
  return request<commands::SubmitReview>(std::move(request_record));
}

}  // namespace korvale::workspace
