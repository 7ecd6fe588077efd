#include "learning/review_submission.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "review_database.hpp"

namespace korvale::learning::repository {
namespace {

using testing::CardSpec;
using testing::ItemSpec;
using testing::kDay;
using testing::kT0;

// A version-4 UUID: valid as a card id, refused as a client request id.
constexpr const char* kUuidV4 = "0f8fad5b-d9cb-469f-a165-70867728950e";

class ReviewSubmission : public ::testing::Test {
 protected:
  SubmitReviewRequest request(const std::string& card, ReviewRating rating = ReviewRating::Good,
                              int64_t at = kT0, uint64_t base_revision = 0) {
    return {ids::new_uuid_v7(), card, base_revision, at, 4200, rating};
  }
  Result<ReviewOutcome> submit(const SubmitReviewRequest& r,
                               std::optional<int64_t> makeup_day = std::nullopt) {
    return submit_review_impl(db.connection(), db.wordbook(), db.model(), r, makeup_day);
  }
  void expect_unchanged_since(int64_t events, int64_t outbox) {
    EXPECT_EQ(db.count("review_events"), events);
    EXPECT_EQ(db.count("sync_outbox"), outbox);
    EXPECT_EQ(db.integer("SELECT count(*) FROM review_cards WHERE revision > 0"), 0);
  }

  testing::ReviewDatabase db;
  std::string item = db.add_item(ItemSpec{.surface = "answer", .importance = 3});
  std::string card = db.add_card(item);
};

TEST_F(ReviewSubmission, RequestChecksComeFirstInTheirOrder) {
  struct Case {
    const char* name;
    void (*change)(SubmitReviewRequest&);
    const char* field;
    const char* message;
  };
  const Case cases[] = {
      {"client id not a UUID", [](auto& r) { r.clientRequestId = "x"; }, "clientRequestId",
       "必须是 UUID"},
      {"client id version 4",
       [](auto& r) {
         r.clientRequestId = kUuidV4;
         r.cardId = "x";
       },
       "clientRequestId", "必须是 UUIDv7"},
      {"card id with a blank", [](auto& r) { r.cardId = " " + r.cardId; }, "cardId", "必须是 UUID"},
      {"negative time", [](auto& r) { r.reviewedAtMs = -1; }, "reviewedAtMs", "复习时间不能为负数"},
      {"over a day on one card", [](auto& r) { r.elapsedMs = 86'400'001; }, "elapsedMs",
       "单次复习用时不能超过 24 小时"},
  };
  for (const auto& c : cases) {
    auto r = request(card);
    c.change(r);
    const auto result = submit(r);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().details.value("field", ""), c.field) << c.name;
    EXPECT_EQ(result.error().message, c.message) << c.name;
  }
  // Any UUID version passes as a card id; this one names no card.
  auto unknown = request(kUuidV4);
  EXPECT_EQ(submit(unknown).error().details.value("reason", ""), "ENTITY_NOT_FOUND");
  auto full_day = request(card);
  full_day.elapsedMs = 86'400'000;
  EXPECT_TRUE(submit(full_day));
}

TEST_F(ReviewSubmission, FirstAnswerSchedulesTheCardAndRecordsEverything) {
  const auto r = request(card);
  const auto outcome = submit(r).value();
  const auto step =
      schedule_review(db.model(), std::nullopt, ReviewRating::Good, 0, kT0, 0.9, 36500).value();
  EXPECT_EQ(outcome.rating, ReviewRating::Good);
  EXPECT_EQ(outcome.intervalDays, step.interval_days);
  EXPECT_EQ(outcome.nextDueAtMs, step.due_at_ms);
  EXPECT_EQ(outcome.card.id, card);
  EXPECT_EQ(outcome.card.revision, 1u);
  EXPECT_EQ(outcome.card.dueAtMs, step.due_at_ms);
  EXPECT_EQ(outcome.card.stability, step.stability);
  EXPECT_EQ(outcome.card.difficulty, step.difficulty);
  EXPECT_EQ(outcome.card.lastReviewedAtMs, kT0);
  EXPECT_EQ(outcome.card.fsrsVersion, "6.6.1");

  EXPECT_EQ(db.text("SELECT id || '|' || card_id || '|' || rating || '|' || reviewed_at_ms || '|' "
                    "|| elapsed_ms || '|' || base_card_revision || '|' || result_card_revision || "
                    "'|' || previous_due_at_ms || '|' || scheduled_due_at_ms || '|' || "
                    "algorithm_revision || '|' || created_at_ms || '|' || "
                    "COALESCE(study_day_start_ms, 'null') FROM review_events"),
            outcome.eventId + "|" + card + "|GOOD|" + std::to_string(kT0) + "|4200|0|1|" +
                std::to_string(kT0) + "|" + std::to_string(step.due_at_ms) +
                "|FSRS-6.6.1-default-r0.90|" + std::to_string(kT0) + "|null");
  EXPECT_EQ(db.text("SELECT updated_at_ms FROM review_cards"), std::to_string(kT0));

  EXPECT_EQ(db.text("SELECT aggregate_type || '/' || aggregate_id || '/' || event_type || '/' || "
                    "operation || '/' || client_request_id FROM sync_outbox"),
            "REVIEW_CARD/" + card + "/REVIEW_SUBMITTED/SUBMIT_REVIEW/" + r.clientRequestId);
  const auto payload =
      nlohmann::json::parse(db.text("SELECT payload_json FROM sync_outbox").value());
  EXPECT_EQ(payload["schemaVersion"], 2);
  EXPECT_EQ(payload["logicalOperationId"], r.clientRequestId);
  EXPECT_EQ(payload["reviewEvent"]["id"], outcome.eventId);
  EXPECT_EQ(payload["reviewEvent"]["studyDayStartMs"], nullptr);
  EXPECT_EQ(payload["reviewEvent"]["scheduledDueAtMs"], step.due_at_ms);
  EXPECT_EQ(payload["reviewEvent"]["elapsedMs"], 4200);
  const auto text = db.text("SELECT payload_json FROM sync_outbox").value();
  EXPECT_TRUE(text.starts_with(R"({"logicalOperationId":")")) << text;
  EXPECT_NE(text.find(R"("reviewEvent":{"algorithmRevision":"FSRS-6.6.1-default-r0.90",)"
                      R"("baseCardRevision":0,"cardId":")"),
            std::string::npos)
      << text;
  EXPECT_EQ(db.text("SELECT response_json FROM request_replays"),
            db.text("SELECT response_json FROM sync_outbox"));
}

TEST_F(ReviewSubmission, RepeatedRequestReturnsTheStoredOutcome) {
  const auto r = request(card);
  const auto first = submit(r).value();
  EXPECT_EQ(submit(r).value(), first);
  EXPECT_EQ(db.count("review_events"), 1);
  EXPECT_EQ(db.count("sync_outbox"), 1);

  db.exec("UPDATE request_replays SET operation = 'SAVE_REVIEW_PREFERENCES'");
  const auto conflict = submit(r);
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().details["reason"], "CLIENT_REQUEST_ID_CONFLICT");
  EXPECT_EQ(conflict.error().details["existingOperation"], "SAVE_REVIEW_PREFERENCES");
}

TEST_F(ReviewSubmission, CardMustBeActiveCurrentAndInTheWordbook) {
  const auto disabled = db.add_card(item, CardSpec{.kind = "SPELLING", .enabled = false});
  const auto paused = db.add_card(db.add_item("paused", "SUSPENDED"));
  const auto archived = db.add_card(db.add_item("archived", "ARCHIVED"));
  for (const auto& id : {disabled, paused, archived}) {
    const auto refused = submit(request(id));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "复习卡已停用或学习项不在复习中");
    EXPECT_EQ(refused.error().details.dump(),
              R"({"entityId":")" + id +
                  R"(","entityType":"REVIEW_CARD","reason":"REVIEW_CARD_INACTIVE"})");
  }
  const auto stale = submit(request(card, ReviewRating::Good, kT0, 1));
  ASSERT_FALSE(stale);
  EXPECT_EQ(
      stale.error().details.dump(),
      R"({"actualRevision":0,"entityId":")" + card +
          R"(","entityType":"REVIEW_CARD","expectedRevision":1,"reason":"REVISION_CONFLICT"})");

  const auto elsewhere = db.add_card(db.add_item(ItemSpec{.surface = "x", .wordbook = "book-1"}));
  EXPECT_EQ(submit(request(elsewhere)).error().details.value("reason", ""), "ENTITY_NOT_FOUND");
  // Before a card was created nothing can be answered; the card's own check refuses it.
  const auto early = submit(request(card, ReviewRating::Good, kT0 - 31 * kDay));
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message, "更新复习卡失败");
  expect_unchanged_since(0, 0);
}

TEST_F(ReviewSubmission, AnswersFollowTheLastReviewInTime) {
  ASSERT_TRUE(submit(request(card, ReviewRating::Good, kT0)));
  const auto earlier = submit(request(card, ReviewRating::Good, kT0 - 1, 1));
  ASSERT_FALSE(earlier);
  EXPECT_EQ(earlier.error().details.value("field", ""), "reviewedAtMs");
  EXPECT_EQ(earlier.error().message, "复习时间早于该卡片上一次复习时间");
  // Same moment: elapsed days 0, the same-day update.
  const auto same = submit(request(card, ReviewRating::Easy, kT0, 1)).value();
  EXPECT_EQ(same.card.revision, 2u);
  EXPECT_EQ(db.count("review_events"), 2);
}

TEST_F(ReviewSubmission, ForgottenWordGainsAStarWithItsOwnEventFirst) {
  const auto outcome = submit(request(card, ReviewRating::Again)).value();
  EXPECT_EQ(db.integer("SELECT importance FROM learning_items"), 4);
  EXPECT_EQ(db.integer("SELECT revision FROM learning_items"), 1);
  EXPECT_EQ(db.integer("SELECT updated_at_ms FROM learning_items"), kT0);
  EXPECT_EQ(db.count("sync_outbox"), 2);
  EXPECT_EQ(db.text("SELECT group_concat(event_type || '/' || operation || '/' || created_at_ms, "
                    "' ') FROM (SELECT * FROM sync_outbox ORDER BY id)"),
            "LEARNING_ITEM_UPDATED/PROMOTE_FORGOTTEN_WORD_IMPORTANCE/" + std::to_string(kT0) +
                " REVIEW_SUBMITTED/SUBMIT_REVIEW/" + std::to_string(kT0));
  const auto item_event = nlohmann::json::parse(
      db.text("SELECT payload_json FROM sync_outbox WHERE event_type = 'LEARNING_ITEM_UPDATED'")
          .value());
  EXPECT_EQ(item_event["snapshot"]["importance"], 4);
  EXPECT_EQ(item_event["logicalOperationId"],
            db.text("SELECT client_request_id FROM sync_outbox WHERE event_type = "
                    "'LEARNING_ITEM_UPDATED'"));

  // At five stars nothing about the item changes.
  db.exec("UPDATE learning_items SET importance = 5");
  ASSERT_TRUE(submit(request(card, ReviewRating::Again, kT0 + 1, outcome.card.revision)));
  EXPECT_EQ(db.integer("SELECT importance FROM learning_items"), 5);
  EXPECT_EQ(db.count("sync_outbox"), 3);
}

TEST_F(ReviewSubmission, KnownItemAnsweredAgainFallsBackToLearning) {
  db.exec("UPDATE learning_items SET state = 'KNOWN', importance = 5");
  const auto outcome = submit(request(card, ReviewRating::Again)).value();
  EXPECT_EQ(db.text("SELECT state FROM learning_items"), "LEARNING");
  EXPECT_EQ(db.text("SELECT mastery_cycle_start_event_id FROM learning_items"), outcome.eventId);
}

TEST_F(ReviewSubmission, MakeUpAnswersNeedAnOpenPlanHoldingTheWord) {
  const int64_t day = kT0 - 2 * kDay;
  db.exec("INSERT INTO review_day_plans VALUES ('', " + std::to_string(day) + ", " +
          std::to_string(day + 690'000'000) + ", '{}', 0, 1, 0, 1)");
  db.exec("INSERT INTO review_day_plan_items VALUES ('', " + std::to_string(day) + ", '" + item +
          "', 'answer')");
  const auto refused = [&](int64_t makeup_day, int64_t at) {
    const auto result = submit(request(card, ReviewRating::Good, at), makeup_day);
    ASSERT_FALSE(result) << makeup_day << " " << at;
    EXPECT_EQ(result.error().details.value("field", ""), "studyDayStartMs");
    EXPECT_EQ(result.error().message, "补卡计划已过期、完成或题目不属于该日期");
  };
  refused(day - kDay, kT0);         // no plan for that day
  refused(day, day);                // the answer must come after the day's start
  refused(day, day + 690'000'000);  // the plan expired at that moment

  const auto r = request(card, ReviewRating::Good, kT0);
  const auto outcome = submit(r, day).value();
  EXPECT_EQ(db.integer("SELECT study_day_start_ms FROM review_events"), day);
  const auto payload =
      nlohmann::json::parse(db.text("SELECT payload_json FROM sync_outbox").value());
  EXPECT_EQ(payload["reviewEvent"]["studyDayStartMs"], day);

  // Once the plan is complete new answers are refused, but the stored one is still replayed.
  db.exec("UPDATE review_day_plans SET is_complete = 1");
  refused(day, kT0 + 1);
  EXPECT_EQ(submit(r, day).value(), outcome);
}

TEST_F(ReviewSubmission, FailureAtTheLastWriteLeavesNothing) {
  db.fail_insert_number("sync_outbox", 2);
  const auto failed = submit(request(card, ReviewRating::Again));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "写入同步发件箱失败");
  expect_unchanged_since(0, 0);
  EXPECT_EQ(db.integer("SELECT importance FROM learning_items"), 3);
  EXPECT_EQ(db.count("request_replays"), 0);
}

TEST_F(ReviewSubmission, RepeatAfterTheWordbookChangedIsNotFound) {
  const auto r = request(card);
  ASSERT_TRUE(submit(r));
  db.use_wordbook("book-1");
  EXPECT_EQ(submit(r).error().details.value("reason", ""), "ENTITY_NOT_FOUND");
}

}  // namespace
}  // namespace korvale::learning::repository
