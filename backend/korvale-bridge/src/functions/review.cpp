#include "functions/review.hpp"

#include "learning/core_database.hpp"

namespace korvale::bridge::functions {

using learning::CoreDatabase;
using workspace::with_store;

Result<repository::ReviewQueue> Function<calls::GetReviewQueue>::run(
    WorkerStores& stores, const repository::ReviewQueueRequest& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::get_review_queue(database.connection, request);
  });
}

Result<std::optional<day_plans::ReviewDayPlan>> Function<calls::GetReviewDayPlan>::run(
    WorkerStores& stores, int64_t day_start_ms, int64_t now_ms) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return day_plans::load_day_plan(database.connection, database.wordbook_scope, day_start_ms,
                                    now_ms);
  });
}

Result<std::vector<day_plans::ReviewDayPlanSummary>> Function<calls::ListReviewDayPlans>::run(
    WorkerStores& stores, int64_t from_day_start_ms, int64_t to_day_start_ms, int64_t now_ms) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return day_plans::list_review_day_plans(database.connection, database.wordbook_scope,
                                            from_day_start_ms, to_day_start_ms, now_ms);
  });
}

Result<day_plans::ReviewDayPlan> Function<calls::SaveReviewDayPlan>::run(
    WorkerStores& stores, const day_plans::SaveReviewDayPlanRequest& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return day_plans::save_review_day_plan(database.connection, database.wordbook_scope, request);
  });
}

Result<learning::ReviewOutcome> Function<calls::SubmitMakeupReview>::run(
    WorkerStores& stores, const repository::SubmitReviewRequest& request,
    int64_t study_day_start_ms) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::submit_review_impl(database.connection, database.wordbook_scope,
                                          database.scheduler_model, request, study_day_start_ms);
  });
}

Result<std::vector<std::string>> Function<calls::GetReservedReviewItemIds>::run(
    WorkerStores& stores, int64_t now_ms) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return day_plans::get_reserved_review_item_ids(database.connection, database.wordbook_scope,
                                                   now_ms);
  });
}

Result<repository::StudyQueue> Function<calls::GetMakeupStudyQueue>::run(
    WorkerStores& stores, const repository::StudyQueueRequest& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::build_study_queue(database.connection, request, true);
  });
}

Result<repository::StudyQueue> Function<calls::GetStudyQueue>::run(
    WorkerStores& stores, const repository::StudyQueueRequest& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::build_study_queue(database.connection, request, false);
  });
}

Result<repository::TodayReviewSummary> Function<calls::GetTodayReviewSummary>::run(
    WorkerStores& stores, int64_t due_before_ms) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::get_today_review_summary(database.connection, due_before_ms);
  });
}

Result<repository::ReviewDashboard> Function<calls::GetReviewDashboard>::run(
    WorkerStores& stores, const repository::ReviewDashboardRequest& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::get_review_dashboard(database.connection, request);
  });
}

Result<repository::ReviewIntervalPreviews> Function<calls::PreviewReviewIntervals>::run(
    WorkerStores& stores, const std::string& card_id, int64_t reviewed_at_ms) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::preview_review_intervals(database.connection, database.scheduler_model,
                                                card_id, reviewed_at_ms);
  });
}

Result<learning::ReviewOutcome> Function<calls::SubmitReview>::run(
    WorkerStores& stores, const repository::SubmitReviewRequest& request) {
  return with_store(stores.learning, [&](CoreDatabase& database) {
    return repository::submit_review_impl(database.connection, database.wordbook_scope,
                                          database.scheduler_model, request, std::nullopt);
  });
}

}  // namespace korvale::bridge::functions
