// The review commands through a real workspace: queues, answers, previews, plans, the summary
// and the dashboard, with the store's checks answered from the worker.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "command_fixtures.hpp"
#include "probe_commands.hpp"
#include "workspace/workspace_handle.hpp"

namespace korvale::workspace {
namespace {

using learning::ReviewRating;
namespace repository = learning::repository;

class ReviewCommands : public StartedWorkspace {
 protected:
  void SetUp() override {
    StartedWorkspace::SetUp();
    for (const char* word : {"river", "stone", "cloud"}) {
      ASSERT_TRUE(call<calls::CollectLearningItem>(*handle_, requests::collect(word)));
    }
  }
};

TEST_F(ReviewCommands, AnAnsweredCardLeavesTheStudyQueueAndIsScheduled) {
  auto queue = call<calls::GetStudyQueue>(*handle_, requests::study_queue());
  ASSERT_TRUE(queue) << queue.error().message;
  ASSERT_EQ(queue->items.size(), 3u);
  const auto card = queue->items[0].card;
  EXPECT_EQ(queue->items[0].item.id, card.learningItemId);

  auto previews = call<calls::PreviewReviewIntervals>(*handle_, card.id, requests::kNowMs);
  ASSERT_TRUE(previews) << previews.error().message;
  EXPECT_EQ(previews->good.rating, ReviewRating::Good);
  EXPECT_LE(previews->again.nextDueAtMs, previews->easy.nextDueAtMs);

  auto outcome = call<calls::SubmitReview>(
      *handle_, requests::answer(card, ReviewRating::Good, requests::kNowMs));
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome->card.id, card.id);
  EXPECT_EQ(outcome->rating, ReviewRating::Good);
  EXPECT_EQ(outcome->nextDueAtMs, previews->good.nextDueAtMs);
  EXPECT_GT(outcome->card.revision, card.revision);

  auto stale = call<calls::SubmitReview>(
      *handle_, requests::answer(card, ReviewRating::Good, requests::kNowMs));
  ASSERT_FALSE(stale);
  EXPECT_EQ(nlohmann::json::parse(stale.error().details)["reason"], "REVISION_CONFLICT");

  auto after = call<calls::GetStudyQueue>(*handle_, requests::study_queue());
  ASSERT_TRUE(after);
  for (const auto& item : after->items) EXPECT_NE(item.card.id, card.id);

  auto due = call<calls::GetReviewQueue>(*handle_, {outcome->nextDueAtMs, 10, std::nullopt});
  ASSERT_TRUE(due) << due.error().message;
  EXPECT_FALSE(due->items.empty());
  EXPECT_FALSE(due->items[0].isNew.has_value());  // the review queue leaves it absent

  auto dashboard =
      call<calls::GetReviewDashboard>(*handle_, {requests::kNowMs, requests::kDayStartMs, 7});
  ASSERT_TRUE(dashboard) << dashboard.error().message;
  EXPECT_EQ(dashboard->reviewCount, 1u);
  EXPECT_EQ(dashboard->activityDays.size(), 7u);
  EXPECT_TRUE(call<calls::GetTodayReviewSummary>(*handle_, requests::kNowMs));
}

TEST_F(ReviewCommands, AMissingPlanIsAnAbsentReplyNotAnError) {
  auto plan =
      call<calls::GetReviewDayPlan>(*handle_, requests::kDayStartMs - 86'400'000, requests::kNowMs);
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_FALSE(*plan);
  auto plans = call<calls::ListReviewDayPlans>(*handle_, requests::kDayStartMs - 3 * 86'400'000,
                                               requests::kDayStartMs, requests::kNowMs);
  ASSERT_TRUE(plans);
  EXPECT_TRUE(plans->empty());
  auto reserved = call<calls::GetReservedReviewItemIds>(*handle_, requests::kNowMs);
  ASSERT_TRUE(reserved);
  EXPECT_TRUE(reserved->empty());
}

// The request methods check nothing themselves: each of these travels to the worker and comes
// back as the store's INVALID_ARGUMENT naming the field.
struct WorkerCheck {
  const char* name;
  std::optional<ApiError> (*call)(const WorkspaceHandle&);
  const char* field;
};

template <class T>
std::optional<ApiError> error_of(const Reply<T>& reply) {
  return reply ? std::nullopt : std::optional(reply.error());
}

const WorkerCheck kWorkerChecks[] = {
    {"review queue page size 0",
     [](const WorkspaceHandle& h) {
       return error_of(call<calls::GetReviewQueue>(h, {0, 0, std::nullopt}));
     },
     "pageSize"},
    {"review queue negative time",
     [](const WorkspaceHandle& h) {
       return error_of(call<calls::GetReviewQueue>(h, {-1, 10, std::nullopt}));
     },
     "dueBeforeMs"},
    {"study queue page size 0",
     [](const WorkspaceHandle& h) {
       return error_of(call<calls::GetStudyQueue>(h, requests::study_queue(0)));
     },
     "pageSize"},
    {"preview of a card id that is no UUID",
     [](const WorkspaceHandle& h) {
       return error_of(call<calls::PreviewReviewIntervals>(h, "card", requests::kNowMs));
     },
     "cardId"},
    {"dashboard of 0 recent days",
     [](const WorkspaceHandle& h) {
       return error_of(
           call<calls::GetReviewDashboard>(h, {requests::kNowMs, requests::kDayStartMs, 0}));
     },
     "recentDays"},
};

TEST_F(ReviewCommands, BadArgumentsAreAnsweredByTheWorker) {
  for (const auto& check : kWorkerChecks) {
    auto error = check.call(*handle_);
    ASSERT_TRUE(error) << check.name;
    EXPECT_EQ(error->code, "INVALID_ARGUMENT") << check.name;
    EXPECT_EQ(nlohmann::json::parse(error->details)["field"], check.field) << check.name;
  }
}

}  // namespace
}  // namespace korvale::workspace
