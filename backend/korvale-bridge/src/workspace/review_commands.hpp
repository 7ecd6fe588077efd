// The review commands: due-card pages, the study queues of today and of a missed day, answers
// (today's and make-up ones), make-up day plans, today's summary, the dashboard and the interval
// preview of one card. Each runs on the foreground lane against the workspace thread's learning
// store, scoped to its active wordbook; requests and replies are the store's own records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "learning/day_plans.hpp"
#include "learning/review_dashboard.hpp"
#include "learning/review_queue.hpp"
#include "learning/review_submission.hpp"
#include "learning/review_summary.hpp"
#include "learning/study_queue.hpp"
#include "learning/views.hpp"
#include "workspace/command.hpp"

namespace korvale::workspace::commands {

namespace repository = learning::repository;
namespace day_plans = learning::day_plans;

struct GetReviewQueue {
  static constexpr CommandKind kind = CommandKind::GetReviewQueue;
  using Request = repository::ReviewQueueRequest;
  using Response = repository::ReviewQueue;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct GetReviewDayPlan {
  static constexpr CommandKind kind = CommandKind::GetReviewDayPlan;
  struct Request {
    int64_t dayStartMs = 0;
    int64_t nowMs = 0;
  };
  using Response = std::optional<day_plans::ReviewDayPlan>;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct ListReviewDayPlans {
  static constexpr CommandKind kind = CommandKind::ListReviewDayPlans;
  struct Request {
    int64_t fromDayStartMs = 0;
    int64_t toDayStartMs = 0;
    int64_t nowMs = 0;
  };
  using Response = std::vector<day_plans::ReviewDayPlanSummary>;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct SaveReviewDayPlan {
  static constexpr CommandKind kind = CommandKind::SaveReviewDayPlan;
  using Request = day_plans::SaveReviewDayPlanRequest;
  using Response = day_plans::ReviewDayPlan;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct SubmitMakeupReview {
  static constexpr CommandKind kind = CommandKind::SubmitMakeupReview;
  struct Request {
    repository::SubmitReviewRequest request;
    int64_t studyDayStartMs = 0;  // the missed day the answer makes up
  };
  using Response = learning::ReviewOutcome;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct GetReservedReviewItemIds {
  static constexpr CommandKind kind = CommandKind::GetReservedReviewItemIds;
  using Request = int64_t;  // nowMs
  using Response = std::vector<std::string>;
  static Result<Response> run(WorkerStores& stores, Request& now_ms);
};

struct GetMakeupStudyQueue {
  static constexpr CommandKind kind = CommandKind::GetMakeupStudyQueue;
  using Request = repository::StudyQueueRequest;
  using Response = repository::StudyQueue;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct GetStudyQueue {
  static constexpr CommandKind kind = CommandKind::GetStudyQueue;
  using Request = repository::StudyQueueRequest;
  using Response = repository::StudyQueue;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct GetTodayReviewSummary {
  static constexpr CommandKind kind = CommandKind::GetTodayReviewSummary;
  using Request = int64_t;  // dueBeforeMs
  using Response = repository::TodayReviewSummary;
  static Result<Response> run(WorkerStores& stores, Request& due_before_ms);
};

struct GetReviewDashboard {
  static constexpr CommandKind kind = CommandKind::GetReviewDashboard;
  using Request = repository::ReviewDashboardRequest;
  using Response = repository::ReviewDashboard;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct PreviewReviewIntervals {
  static constexpr CommandKind kind = CommandKind::PreviewReviewIntervals;
  struct Request {
    std::string cardId;
    int64_t reviewedAtMs = 0;
  };
  using Response = repository::ReviewIntervalPreviews;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

struct SubmitReview {
  static constexpr CommandKind kind = CommandKind::SubmitReview;
  using Request = repository::SubmitReviewRequest;
  using Response = learning::ReviewOutcome;
  static Result<Response> run(WorkerStores& stores, Request& request);
};

}  // namespace korvale::workspace::commands
