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
      ASSERT_TRUE(handle_->collect_learning_item(requests::collect(word)));
    }
  }
};

TEST_F(ReviewCommands, AnAnsweredCardLeavesTheStudyQueueAndIsScheduled) {
  auto queue = handle_->get_study_queue(requests::study_queue());
  ASSERT_TRUE(queue) << queue.error().message;
  ASSERT_EQ(queue->items.size(), 3u);
  const auto card = queue->items[0].card;
  EXPECT_EQ(queue->items[0].item.id, card.learningItemId);

  auto previews = handle_->preview_review_intervals(card.id, requests::kNowMs);
  ASSERT_TRUE(previews) << previews.error().message;
  EXPECT_EQ(previews->good.rating, ReviewRating::Good);
  EXPECT_LE(previews->again.nextDueAtMs, previews->easy.nextDueAtMs);

  auto outcome =
      handle_->submit_review(requests::answer(card, ReviewRating::Good, requests::kNowMs));
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome->card.id, card.id);
  EXPECT_EQ(outcome->rating, ReviewRating::Good);
  EXPECT_EQ(outcome->nextDueAtMs, previews->good.nextDueAtMs);
  EXPECT_GT(outcome->card.revision, card.revision);

  auto stale = handle_->submit_review(requests::answer(card, ReviewRating::Good, requests::kNowMs));
  ASSERT_FALSE(stale);
  EXPECT_EQ(nlohmann::json::parse(stale.error().details)["reason"], "REVISION_CONFLICT");

  auto after = handle_->get_study_queue(requests::study_queue());
  ASSERT_TRUE(after);
  for (const auto& item : after->items) EXPECT_NE(item.card.id, card.id);

  auto due = handle_->get_review_queue({outcome->nextDueAtMs, 10, std::nullopt});
  ASSERT_TRUE(due) << due.error().message;
  EXPECT_FALSE(due->items.empty());
  EXPECT_FALSE(due->items[0].isNew.has_value());  // the review queue leaves it absent

  auto dashboard = handle_->get_review_dashboard({requests::kNowMs, requests::kDayStartMs, 7});
  ASSERT_TRUE(dashboard) << dashboard.error().message;
  EXPECT_EQ(dashboard->reviewCount, 1u);
  EXPECT_EQ(dashboard->activityDays.size(), 7u);
  EXPECT_TRUE(handle_->get_today_review_summary(requests::kNowMs));
}

TEST_F(ReviewCommands, AMissingPlanIsAnAbsentReplyNotAnError) {
  auto plan = handle_->get_review_day_plan(requests::kDayStartMs - 86'400'000, requests::kNowMs);
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_FALSE(*plan);
  auto plans = handle_->list_review_day_plans(requests::kDayStartMs - 3 * 86'400'000,
                                              requests::kDayStartMs, requests::kNowMs);
  ASSERT_TRUE(plans);
  EXPECT_TRUE(plans->empty());
  auto reserved = handle_->get_reserved_review_item_ids(requests::kNowMs);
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
       return error_of(h.get_review_queue({0, 0, std::nullopt}));
     },
     "pageSize"},
    {"review queue negative time",
     [](const WorkspaceHandle& h) {
       return error_of(h.get_review_queue({-1, 10, std::nullopt}));
     },
     "dueBeforeMs"},
    {"study queue page size 0",
     [](const WorkspaceHandle& h) { return error_of(h.get_study_queue(requests::study_queue(0))); },
     "pageSize"},
    {"preview of a card id that is no UUID",
     [](const WorkspaceHandle& h) {
       return error_of(h.preview_review_intervals("card", requests::kNowMs));
     },
     "cardId"},
    {"dashboard of 0 recent days",
     [](const WorkspaceHandle& h) {
       return error_of(h.get_review_dashboard({requests::kNowMs, requests::kDayStartMs, 0}));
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
