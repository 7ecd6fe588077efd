// The review functions: due-card pages, the study queues of today and of a missed day, answers
// (today's and make-up ones), make-up day plans, today's summary, the dashboard and the interval
// preview of one card. Each runs on the foreground lane against the workspace thread's learning
// store, scoped to its active wordbook; requests and replies are the store's own records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "functions/function.hpp"
#include "learning/day_plans.hpp"
#include "learning/review_dashboard.hpp"
#include "learning/review_queue.hpp"
#include "learning/review_submission.hpp"
#include "learning/review_summary.hpp"
#include "learning/study_queue.hpp"
#include "learning/views.hpp"
#include "records/review_records.hpp"

namespace korvale::bridge::functions {

namespace repository = learning::repository;
namespace day_plans = learning::day_plans;

template <>
struct Function<calls::GetReviewQueue> {
  static Result<repository::ReviewQueue> run(WorkerStores& stores,
                                             const repository::ReviewQueueRequest& request);
};

template <>
struct Function<calls::GetReviewDayPlan> {
  static Result<std::optional<day_plans::ReviewDayPlan>> run(WorkerStores& stores,
                                                             int64_t day_start_ms, int64_t now_ms);
};

template <>
struct Function<calls::ListReviewDayPlans> {
  static Result<std::vector<day_plans::ReviewDayPlanSummary>> run(WorkerStores& stores,
                                                                  int64_t from_day_start_ms,
                                                                  int64_t to_day_start_ms,
                                                                  int64_t now_ms);
};

template <>
struct Function<calls::SaveReviewDayPlan> {
  static Result<day_plans::ReviewDayPlan> run(WorkerStores& stores,
                                              const day_plans::SaveReviewDayPlanRequest& request);
};

// submit_makeup_review: an answer that makes up the missed day starting at study_day_start_ms.
template <>
struct Function<calls::SubmitMakeupReview> {
  static Result<learning::ReviewOutcome> run(WorkerStores& stores,
                                             const repository::SubmitReviewRequest& request,
                                             int64_t study_day_start_ms);
};

template <>
struct Function<calls::GetReservedReviewItemIds> {
  static Result<std::vector<std::string>> run(WorkerStores& stores, int64_t now_ms);
};

template <>
struct Function<calls::GetMakeupStudyQueue> {
  static Result<repository::StudyQueue> run(WorkerStores& stores,
                                            const repository::StudyQueueRequest& request);
};

template <>
struct Function<calls::GetStudyQueue> {
  static Result<repository::StudyQueue> run(WorkerStores& stores,
                                            const repository::StudyQueueRequest& request);
};

template <>
struct Function<calls::GetTodayReviewSummary> {
  static Result<repository::TodayReviewSummary> run(WorkerStores& stores, int64_t due_before_ms);
};

template <>
struct Function<calls::GetReviewDashboard> {
  static Result<repository::ReviewDashboard> run(WorkerStores& stores,
                                                 const repository::ReviewDashboardRequest& request);
};

template <>
struct Function<calls::PreviewReviewIntervals> {
  static Result<repository::ReviewIntervalPreviews> run(WorkerStores& stores,
                                                        const std::string& card_id,
                                                        int64_t reviewed_at_ms);
};

template <>
struct Function<calls::SubmitReview> {
  static Result<learning::ReviewOutcome> run(WorkerStores& stores,
                                             const repository::SubmitReviewRequest& request);
};

}  // namespace korvale::bridge::functions
