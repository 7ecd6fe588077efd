// The review writes, with their 1st, 2nd, 3rd ... statement step failing until they succeed:
// each failure answers an error and leaves the database as it was.
#include "write_faults.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "learning/day_plans.hpp"
#include "learning/review_submission.hpp"
#include "review_database.hpp"

namespace korvale::learning {
namespace {

using korvale::testing::expect_atomic_under_step_faults;
using testing::CardSpec;
using testing::ItemSpec;
using testing::kDay;
using testing::kT0;

template <class T>
Status done(const Result<T>& result) {
  if (!result) return fail(result.error());
  return {};
}

TEST(ReviewWriteFaults, EveryWriteIsAllOrNothing) {
  testing::ReviewDatabase db;
  const auto studied = db.add_item(ItemSpec{.surface = "answer", .importance = 3});
  const auto studied_card = db.add_card(studied, CardSpec{.stability = 2.0,
                                                          .difficulty = 5.0,
                                                          .last_reviewed_at_ms = kT0 - 3 * kDay,
                                                          .revision = 1});
  db.add_event(studied_card, {.reviewed_at_ms = kT0 - 3 * kDay});
  const auto fresh = db.add_item(ItemSpec{.surface = "question", .importance = 3});
  const auto fresh_card = db.add_card(fresh);
  const auto planned = db.add_item("reply");
  const auto planned_card = db.add_card(planned);
  const auto other = db.add_item("response");

  // An open make-up plan of a missed day holding "reply".
  const int64_t missed_day = kT0 - 2 * kDay;
  const int64_t window = 690'000'000;
  // A plan of two words with `completed` of them done; its state names the same progress.
  const auto plan = [&](std::vector<std::string> items, uint32_t completed, bool complete,
                        std::optional<uint64_t> revision) {
    day_plans::SaveReviewDayPlanRequest request;
    request.dayStartMs = missed_day;
    request.expiresAtMs = missed_day + window;
    request.nowMs = kT0;
    request.stateJson = R"({"step":)" + std::to_string(completed) + "}";
    request.learningItemIds = std::move(items);
    request.completedCount = completed;
    request.totalCount = 2;
    request.isComplete = complete;
    request.expectedRevision = revision;
    return request;
  };
  const auto saved = day_plans::save_review_day_plan(db.connection(), db.wordbook(),
                                                     plan({planned}, 0, false, std::nullopt));
  ASSERT_TRUE(saved) << saved.error().message;

  const auto answer = [&](const std::string& card, uint64_t revision, ReviewRating rating) {
    return repository::SubmitReviewRequest{ids::new_uuid_v7(), card, revision, kT0, 4'200, rating};
  };
  const auto good = answer(studied_card, 1, ReviewRating::Good);
  // The first case's answer took the card to revision 2; forgetting it also raises importance.
  const auto again = answer(studied_card, 2, ReviewRating::Again);
  const auto first = answer(fresh_card, 0, ReviewRating::Easy);
  const auto make_up = answer(planned_card, 0, ReviewRating::Good);
  const auto submit = [&](const repository::SubmitReviewRequest& request,
                          std::optional<int64_t> makeup_day = std::nullopt) {
    return done(repository::submit_review_impl(db.connection(), db.wordbook(), db.model(), request,
                                               makeup_day));
  };
  const auto save_plan = [&](const day_plans::SaveReviewDayPlanRequest& request) {
    return done(day_plans::save_review_day_plan(db.connection(), db.wordbook(), request));
  };

  struct Case {
    const char* name;
    std::function<Status()> write;
  };
  const Case cases[] = {
      {"answer a studied card", [&] { return submit(good); }},
      {"forget a studied card", [&] { return submit(again); }},
      {"first answer of a new card", [&] { return submit(first); }},
      {"make up a missed day", [&] { return submit(make_up, missed_day); }},
      {"plan another day",
       [&] {
         auto request = plan({other}, 0, false, std::nullopt);
         request.dayStartMs -= kDay;
         request.expiresAtMs -= kDay;
         return save_plan(request);
       }},
      {"record a plan's progress", [&] { return save_plan(plan({planned}, 1, false, 1)); }},
      {"complete a plan", [&] { return save_plan(plan({planned}, 2, true, 2)); }},
  };
  for (const auto& c : cases) {
    EXPECT_GT(expect_atomic_under_step_faults(db.connection(), c.name, c.write), 0u) << c.name;
  }
  // Each case ran to its success in turn.
  EXPECT_EQ(db.integer("SELECT count(*) FROM review_events"), 5);
  EXPECT_EQ(db.text("SELECT revision || is_complete FROM review_day_plans WHERE day_start_ms = " +
                    std::to_string(missed_day)),
            "31");
}

}  // namespace
}  // namespace korvale::learning
