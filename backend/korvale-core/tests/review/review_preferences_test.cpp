#include "learning/review_preferences.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "learning/card_schedule_state.hpp"
#include "review_database.hpp"

namespace korvale::learning::repository {
namespace {

using testing::CardSpec;
using testing::kT0;

const ReviewPreferences kDefaults{20, 200, 0.9, 36500, ReviewQueueOrder::Mixed, true, 8, 0, 0};

SaveReviewPreferencesRequest save_request(uint64_t expected_revision, int64_t updated_at_ms = kT0) {
  return {ids::new_uuid_v7(),
          expected_revision,
          30,
          300,
          0.85,
          3650,
          ReviewQueueOrder::DueFirst,
          false,
          5,
          updated_at_ms};
}

void expect_store_error(const CoreError& error, const char* message) {
  EXPECT_EQ(error.kind, ErrorKind::DatabaseOperationFailed);
  EXPECT_EQ(error.message, message);
  EXPECT_TRUE(error.details.empty());
  EXPECT_FALSE(error.retryable);
}

class ReviewPreferencesStore : public ::testing::Test {
 protected:
  testing::ReviewDatabase db;
};

TEST_F(ReviewPreferencesStore, NewDatabaseHoldsTheDefaults) {
  EXPECT_EQ(get_review_preferences(db.connection()).value(), kDefaults);
}

TEST_F(ReviewPreferencesStore, StoredValuesTheRecordCannotHoldFailTheLoad) {
  const char* corruptions[] = {
      "UPDATE review_preferences SET queue_order = 'mixed'",
      "UPDATE review_preferences SET queue_order = ' MIXED'",
      "UPDATE review_preferences SET revision = -1",
      "UPDATE review_preferences SET daily_new_limit = -5",
      "UPDATE review_preferences SET leech_threshold = 4294967296",
      "DELETE FROM review_preferences",
  };
  db.exec("PRAGMA ignore_check_constraints = 1");
  for (const char* corruption : corruptions) {
    db.exec("SAVEPOINT corrupt");
    db.exec(corruption);
    const auto loaded = load_review_preferences(db.connection());
    ASSERT_FALSE(loaded.has_value()) << corruption;
    expect_store_error(loaded.error(), "读取复习设置失败");
    db.exec("ROLLBACK TO corrupt; RELEASE corrupt");
  }
  EXPECT_TRUE(load_review_preferences(db.connection()).has_value());
}

TEST_F(ReviewPreferencesStore, FieldChecksNameTheFirstBadField) {
  struct Case {
    const char* name;
    void (*change)(SaveReviewPreferencesRequest&);
    const char* field;  // nullptr: accepted
    const char* message;
  };
  const Case cases[] = {
      {"new limit 10000", [](auto& r) { r.dailyNewLimit = 10000; }, nullptr, nullptr},
      {"new limit 10001", [](auto& r) { r.dailyNewLimit = 10001; }, "dailyNewLimit",
       "每日新卡上限不能超过 10000"},
      {"review limit 100001", [](auto& r) { r.dailyReviewLimit = 100001; }, "dailyReviewLimit",
       "每日复习上限不能超过 100000"},
      {"retention 0.70", [](auto& r) { r.desiredRetention = 0.70; }, nullptr, nullptr},
      {"retention 0.99", [](auto& r) { r.desiredRetention = 0.99; }, nullptr, nullptr},
      {"retention 0.6999", [](auto& r) { r.desiredRetention = 0.6999; }, "desiredRetention",
       "目标记忆保持率必须在 0.70 到 0.99 之间"},
      {"retention 0.9901", [](auto& r) { r.desiredRetention = 0.9901; }, "desiredRetention",
       "目标记忆保持率必须在 0.70 到 0.99 之间"},
      {"retention NaN",
       [](auto& r) { r.desiredRetention = std::numeric_limits<double>::quiet_NaN(); },
       "desiredRetention", "目标记忆保持率必须在 0.70 到 0.99 之间"},
      {"retention infinite",
       [](auto& r) { r.desiredRetention = -std::numeric_limits<double>::infinity(); },
       "desiredRetention", "目标记忆保持率必须在 0.70 到 0.99 之间"},
      {"interval 0", [](auto& r) { r.maxIntervalDays = 0; }, "maxIntervalDays",
       "最大复习间隔必须在 1 到 36500 天之间"},
      {"interval 36501", [](auto& r) { r.maxIntervalDays = 36501; }, "maxIntervalDays",
       "最大复习间隔必须在 1 到 36500 天之间"},
      {"leech 0", [](auto& r) { r.leechThreshold = 0; }, "leechThreshold",
       "高频遗忘阈值必须在 1 到 1000 之间"},
      {"leech 1001", [](auto& r) { r.leechThreshold = 1001; }, "leechThreshold",
       "高频遗忘阈值必须在 1 到 1000 之间"},
      {"negative time", [](auto& r) { r.updatedAtMs = -1; }, "updatedAtMs",
       "设置更新时间不能为负数"},
      {"two bad fields",
       [](auto& r) {
         r.leechThreshold = 0;
         r.dailyNewLimit = 20000;
       },
       "dailyNewLimit", "每日新卡上限不能超过 10000"},
  };
  for (const auto& c : cases) {
    auto request = save_request(0);
    c.change(request);
    const auto checked = validate_review_preferences_request(request);
    EXPECT_EQ(checked.has_value(), c.field == nullptr) << c.name;
    if (c.field && !checked) {
      EXPECT_EQ(checked.error().details["field"], c.field) << c.name;
      EXPECT_EQ(checked.error().message, c.message) << c.name;
    }
  }
  // A refused save reads and writes nothing.
  auto request = save_request(0);
  request.maxIntervalDays = 0;
  EXPECT_FALSE(save_review_preferences(db.connection(), request));
  EXPECT_EQ(db.count("request_replays"), 0);
}

TEST_F(ReviewPreferencesStore, SaveRaisesTheRevisionAndQueuesOneEvent) {
  const auto request = save_request(0);
  const auto saved = save_review_preferences(db.connection(), request).value();
  const ReviewPreferences expected{30,    300, 0.85, 3650, ReviewQueueOrder::DueFirst,
                                   false, 5,   1,    kT0};
  EXPECT_EQ(saved, expected);
  EXPECT_EQ(load_review_preferences(db.connection()).value(), expected);

  EXPECT_EQ(db.count("sync_outbox"), 1);
  EXPECT_EQ(db.text("SELECT aggregate_type || '/' || aggregate_id || '/' || event_type || '/' || "
                    "operation || '/' || state FROM sync_outbox"),
            "REVIEW_PREFERENCES/1/REVIEW_PREFERENCES_SAVED/SAVE_REVIEW_PREFERENCES/PENDING");
  EXPECT_EQ(db.text("SELECT payload_json FROM sync_outbox"),
            R"({"logicalOperationId":")" + request.clientRequestId +
                R"(","preferences":{"burySiblings":false,"dailyNewLimit":30,)"
                R"("dailyReviewLimit":300,"desiredRetention":0.85,"leechThreshold":5,)"
                R"("maxIntervalDays":3650,"queueOrder":"DUE_FIRST","revision":1,)"
                R"("updatedAtMs":1700000000000},"schemaVersion":1})");
  EXPECT_EQ(db.text("SELECT response_json FROM request_replays"),
            R"({"dailyNewLimit":30,"dailyReviewLimit":300,"desiredRetention":0.85,)"
            R"("maxIntervalDays":3650,"queueOrder":"DUE_FIRST","burySiblings":false,)"
            R"("leechThreshold":5,"revision":1,"updatedAtMs":1700000000000})");
  EXPECT_EQ(db.integer("SELECT created_at_ms FROM sync_outbox"), kT0);

  // Saving the same values again is still a change.
  EXPECT_EQ(save_review_preferences(db.connection(), save_request(1)).value().revision, 2u);
  EXPECT_EQ(db.count("sync_outbox"), 2);
}

TEST_F(ReviewPreferencesStore, StaleRevisionIsAConflictAndWritesNothing) {
  ASSERT_TRUE(save_review_preferences(db.connection(), save_request(0)));
  const auto stale = save_review_preferences(db.connection(), save_request(0));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message, "数据已在其他操作中更新");
  EXPECT_EQ(stale.error().details.dump(),
            R"({"actualRevision":1,"entityId":"1","entityType":"REVIEW_PREFERENCES",)"
            R"("expectedRevision":0,"reason":"REVISION_CONFLICT"})");
  EXPECT_EQ(db.count("sync_outbox"), 1);
  EXPECT_EQ(db.count("request_replays"), 1);
}

TEST_F(ReviewPreferencesStore, RepeatedRequestIdAnswersTheFirstResult) {
  const auto first_request = save_request(0);
  const auto first = save_review_preferences(db.connection(), first_request).value();
  ASSERT_TRUE(save_review_preferences(db.connection(), save_request(1)));
  auto repeated = first_request;
  repeated.expectedRevision = 99;
  repeated.dailyNewLimit = 1;
  EXPECT_EQ(save_review_preferences(db.connection(), repeated).value(), first);
  EXPECT_EQ(db.count("sync_outbox"), 2);

  // The id is compared as received: the same UUID in capitals is another request.
  auto capitals = first_request;
  std::transform(capitals.clientRequestId.begin(), capitals.clientRequestId.end(),
                 capitals.clientRequestId.begin(), ::toupper);
  capitals.expectedRevision = 2;
  EXPECT_EQ(save_review_preferences(db.connection(), capitals).value().revision, 3u);

  auto other_operation = save_request(3);
  db.exec(
      "UPDATE request_replays SET operation = 'SAVE_USER_PREFERENCE' WHERE client_request_id = '" +
      first_request.clientRequestId + "'");
  other_operation.clientRequestId = first_request.clientRequestId;
  const auto conflict = save_review_preferences(db.connection(), other_operation);
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().details["reason"], "CLIENT_REQUEST_ID_CONFLICT");
  EXPECT_EQ(conflict.error().details["existingOperation"], "SAVE_USER_PREFERENCE");
}

TEST_F(ReviewPreferencesStore, OutOfRangeRevisionsAndTimesAreHandled) {
  const auto huge = save_review_preferences(db.connection(), save_request(uint64_t{1} << 63));
  ASSERT_FALSE(huge);
  expect_store_error(huge.error(), "expected revision");

  db.exec("UPDATE review_preferences SET revision = 9223372036854775807, updated_at_ms = " +
          std::to_string(kT0 + 5000));
  const auto exhausted =
      save_review_preferences(db.connection(), save_request(9223372036854775807ull));
  ASSERT_FALSE(exhausted);
  expect_store_error(exhausted.error(), "review preferences revision");

  db.exec("UPDATE review_preferences SET revision = 4");
  // An older update time keeps the stored one.
  EXPECT_EQ(save_review_preferences(db.connection(), save_request(4, kT0)).value().updatedAtMs,
            kT0 + 5000);
}

TEST_F(ReviewPreferencesStore, FailingOutboxWriteLeavesEverythingAsItWas) {
  db.fail_insert_number("sync_outbox", 1);
  const auto failed = save_review_preferences(db.connection(), save_request(0));
  ASSERT_FALSE(failed);
  expect_store_error(failed.error(), "写入同步发件箱失败");
  EXPECT_EQ(load_review_preferences(db.connection()).value(), kDefaults);
  EXPECT_EQ(db.count("request_replays"), 0);
}

TEST_F(ReviewPreferencesStore, CardScheduleStateReadsTheCardAndItsItemState) {
  const auto item = db.add_item("state", "SUSPENDED");
  const auto fresh = db.add_card(item);
  db.exec("PRAGMA ignore_check_constraints = 1");
  const auto reviewed = db.add_card(item, CardSpec{.kind = "SPELLING",
                                                   .due_at_ms = kT0 + 5,
                                                   .stability = 12.0,
                                                   .difficulty = 4.25,
                                                   .last_reviewed_at_ms = kT0 - 7,
                                                   .revision = 3});
  db.exec("UPDATE review_cards SET stability = 12, is_enabled = 2 WHERE id = '" + reviewed + "'");

  const auto new_card = load_card_schedule_state(db.connection(), fresh).value();
  EXPECT_FALSE(new_card.stability || new_card.difficulty || new_card.last_reviewed_at_ms);
  EXPECT_TRUE(new_card.is_enabled);
  EXPECT_EQ(new_card.item_state, "SUSPENDED");

  const auto old_card = load_card_schedule_state(db.connection(), reviewed).value();
  EXPECT_EQ(old_card.stability, 12.0);
  EXPECT_EQ(old_card.difficulty, 4.25);
  EXPECT_EQ(old_card.last_reviewed_at_ms, kT0 - 7);
  EXPECT_EQ(old_card.due_at_ms, kT0 + 5);
  EXPECT_EQ(old_card.revision, 3u);
  EXPECT_FALSE(old_card.is_enabled);

  const auto missing = load_card_schedule_state(db.connection(), ids::new_uuid_v7());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().details["reason"], "ENTITY_NOT_FOUND");
  EXPECT_EQ(missing.error().details["entityType"], "REVIEW_CARD");

  db.exec("UPDATE review_cards SET revision = -1 WHERE id = '" + reviewed + "'");
  expect_store_error(load_card_schedule_state(db.connection(), reviewed).error(),
                     "读取复习卡状态失败");
}

}  // namespace
}  // namespace korvale::learning::repository
