#include "learning/day_plans.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "review_database.hpp"

namespace korvale::learning::day_plans {
namespace {

using ::testing::ElementsAre;
using testing::EventSpec;
using ::testing::IsEmpty;
using testing::ItemSpec;
using testing::kDay;
using testing::kT0;
using ::testing::UnorderedElementsAre;

constexpr int64_t kDayStart = kT0 - 2 * kDay;
constexpr int64_t kWindow = 690'000'000;

SaveReviewDayPlanRequest plan_request(std::vector<std::string> item_ids,
                                      int64_t day_start = kDayStart, int64_t now = kT0) {
  return {day_start, day_start + kWindow, now, R"({"step":1})", std::move(item_ids), 0, 5,
          false,     std::nullopt};
}

void expect_invalid(const Result<ReviewDayPlan>& result, const char* field, const char* message,
                    const std::string& name = "") {
  ASSERT_FALSE(result) << name;
  EXPECT_EQ(result.error().kind, ErrorKind::InvalidArgument) << name;
  EXPECT_EQ(result.error().details.value("field", ""), field) << name;
  EXPECT_EQ(result.error().message, message) << name;
}

class DayPlans : public ::testing::Test {
 protected:
  Result<ReviewDayPlan> save(const SaveReviewDayPlanRequest& request) {
    return save_review_day_plan(db.connection(), db.wordbook(), request);
  }
  std::vector<std::string> reserved(int64_t now = kT0) {
    return get_reserved_review_item_ids(db.connection(), db.wordbook(), now).value();
  }
  int64_t plans() { return db.count("review_day_plans"); }

  testing::ReviewDatabase db;
  std::string apple = db.add_item("apple");
  std::string pear = db.add_item("pear");
};

TEST_F(DayPlans, RequestOutsideTheMakeUpWindowOrWithBadCountsIsRefused) {
  struct Case {
    const char* name;
    void (*change)(SaveReviewDayPlanRequest&);
    bool accepted;
  };
  const Case cases[] = {
      {"valid", [](auto&) {}, true},
      {"negative day",
       [](auto& r) {
         r.dayStartMs = -1;
         r.expiresAtMs = kWindow - 1;
       },
       false},
      {"day in the future", [](auto& r) { r.nowMs = r.dayStartMs - 1; }, false},
      {"window 190 h", [](auto& r) { r.expiresAtMs = r.dayStartMs + 684'000'000; }, true},
      {"window 194 h", [](auto& r) { r.expiresAtMs = r.dayStartMs + 698'400'000; }, true},
      {"window too short", [](auto& r) { r.expiresAtMs = r.dayStartMs + 683'999'999; }, false},
      {"window too long", [](auto& r) { r.expiresAtMs = r.dayStartMs + 698'400'001; }, false},
      {"window passed", [](auto& r) { r.nowMs = r.expiresAtMs; }, false},
      {"no questions", [](auto& r) { r.totalCount = 0; }, false},
      {"too many questions", [](auto& r) { r.totalCount = 110'001; }, false},
      {"more done than planned", [](auto& r) { r.completedCount = 6; }, false},
      {"too many items",
       [](auto& r) { r.learningItemIds.assign(10'001, r.learningItemIds.front()); }, false},
      {"state too long",
       [](auto& r) { r.stateJson = "{\"a\":\"" + std::string(8'388'601, 'x') + "\"}"; }, false},
  };
  for (const auto& c : cases) {
    auto request = plan_request({apple});
    c.change(request);
    if (c.accepted) {
      EXPECT_TRUE(save(request)) << c.name;
      db.exec("DELETE FROM review_day_plans");
    } else {
      expect_invalid(save(request), "dayPlan", "该日期已超过七天补卡期限，或计划参数无效", c.name);
    }
  }
  for (const char* state : {"[]", "{} x", "{", "\"text\"", "", "{\"a\":1,}"}) {
    auto request = plan_request({apple});
    request.stateJson = state;
    expect_invalid(save(request), "stateJson", "学习进度必须是有效记录", state);
  }
  auto spaced = plan_request({apple}, kDayStart - kDay);
  spaced.stateJson = " \n{\"a\" : [1, 2]}\t";
  EXPECT_EQ(save(spaced).value().stateJson, " \n{\"a\" : [1, 2]}\t");
}

TEST_F(DayPlans, FirstSaveNeedsItemsAndNoRevision) {
  auto known = plan_request({apple});
  known.expectedRevision = 1;
  expect_invalid(save(known), "dayPlan", "补卡计划已失效，请刷新");
  expect_invalid(save(plan_request({})), "dayPlan", "必须先生成有效题目并完成学习，才能补卡");
  auto complete = plan_request({apple});
  complete.isComplete = true;
  complete.completedCount = 5;
  expect_invalid(save(complete), "dayPlan", "必须先生成有效题目并完成学习，才能补卡");
  EXPECT_EQ(plans(), 0);

  const auto created = save(plan_request({apple, pear})).value();
  EXPECT_EQ(created,
            (ReviewDayPlan{kDayStart, kDayStart + kWindow, R"({"step":1})", 0, 5, false, 1}));
  EXPECT_EQ(load_day_plan(db.connection(), "", kDayStart, kT0).value(), created);
  EXPECT_THAT(reserved(), UnorderedElementsAre(apple, pear));
}

TEST_F(DayPlans, UnchangedContentIsAnsweredWithoutWriting) {
  const auto created = save(plan_request({apple})).value();
  auto again = plan_request({pear});  // other items and no revision: not even looked at
  again.nowMs = kT0 + 1000;
  EXPECT_EQ(save(again).value(), created);
  EXPECT_THAT(reserved(), ElementsAre(apple));
}

TEST_F(DayPlans, EachChangeNeedsTheCurrentRevision) {
  auto request = plan_request({apple});
  ASSERT_TRUE(save(request));
  for (uint64_t revision = 1; revision < 3; ++revision) {
    request.expectedRevision = revision;
    request.completedCount = static_cast<uint32_t>(revision);
    ASSERT_EQ(save(request).value().revision, revision + 1);
  }
  auto first = request;
  first.expectedRevision = 3;
  first.completedCount = 3;
  auto second = first;
  second.completedCount = 4;
  EXPECT_EQ(save(first).value().revision, 4u);
  const auto conflict = save(second);
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().details.dump(),
            R"({"actualRevision":4,"entityId":")" + std::to_string(kDayStart) +
                R"(","entityType":"REVIEW_DAY_PLAN","expectedRevision":3,)"
                R"("reason":"REVISION_CONFLICT"})");
  auto without_revision = request;
  without_revision.expectedRevision.reset();
  without_revision.completedCount = 1;
  EXPECT_EQ(save(without_revision).error().details["expectedRevision"], 0);
}

TEST_F(DayPlans, AWordBelongsToOneOpenPlanAtATime) {
  ASSERT_TRUE(save(plan_request({apple})));
  const int64_t next_day = kDayStart + kDay;
  expect_invalid(save(plan_request({apple}, next_day)), "learningItemIds",
                 "题目已保留在其他日期，请刷新学习计划");
  // The word, not the item: another item of the same word is held as well.
  const auto apple_phrase = db.add_item(ItemSpec{.surface = "Apple", .kind = "PHRASE"});
  expect_invalid(save(plan_request({apple_phrase}, next_day)), "learningItemIds",
                 "题目已保留在其他日期，请刷新学习计划");
  EXPECT_THAT(reserved(), UnorderedElementsAre(apple, apple_phrase));

  // Saving the first plan again with the same word keeps one reservation.
  auto resave = plan_request({apple, apple});
  resave.expectedRevision = 1;
  resave.completedCount = 1;
  ASSERT_TRUE(save(resave));
  EXPECT_EQ(db.count("review_day_plan_items"), 1);

  // Once the first plan has expired, the word is free.
  const int64_t later = kDayStart + kWindow;
  EXPECT_TRUE(save(plan_request({apple}, next_day, later)));
  EXPECT_THAT(reserved(later), UnorderedElementsAre(apple, apple_phrase));
}

TEST_F(DayPlans, ItemsOutsideTheWordbookCannotBeReserved) {
  const auto archived = db.add_item("gone", "ARCHIVED");
  const auto elsewhere = db.add_item(ItemSpec{.surface = "far", .wordbook = "book-1"});
  for (const auto& id : {archived, elsewhere, ids::new_uuid_v7()}) {
    expect_invalid(save(plan_request({apple, id})), "learningItemIds",
                   "补卡题目已移出当前单词本，请刷新", id);
  }
  EXPECT_EQ(plans(), 0);
  EXPECT_EQ(db.count("review_day_plan_items"), 0);
}

TEST_F(DayPlans, CompletingNeedsEveryReservedWordAnsweredForThatDay) {
  ASSERT_TRUE(save(plan_request({apple, pear})));
  const auto apple_card = db.add_card(apple);
  const auto pear_card = db.add_card(pear);
  db.add_event(
      apple_card,
      EventSpec{.rating = "GOOD", .reviewed_at_ms = kT0 - 10, .study_day_start_ms = kDayStart});
  db.add_event(
      pear_card,
      EventSpec{.rating = "AGAIN", .reviewed_at_ms = kT0 - 9, .study_day_start_ms = kDayStart});
  // An answer on another day does not count for the plan's day.
  db.add_event(pear_card, EventSpec{.rating = "GOOD", .reviewed_at_ms = kT0 - 8});

  // The application lists the items it still has; earlier reservations stay with the plan.
  auto complete = plan_request({apple});
  complete.expectedRevision = 1;
  complete.isComplete = true;
  complete.completedCount = 5;
  expect_invalid(save(complete), "completion", "仍有未完成题目，不能补卡");
  EXPECT_EQ(load_day_plan(db.connection(), "", kDayStart, kT0).value()->revision, 1u);

  auto counts_short = complete;
  counts_short.completedCount = 4;
  db.exec("UPDATE learning_items SET state = 'ARCHIVED' WHERE id = '" + pear + "'");
  expect_invalid(save(counts_short), "completion", "仍有未完成题目，不能补卡");

  // An archived word no longer blocks the plan.
  const auto done = save(complete).value();
  EXPECT_TRUE(done.isComplete);
  EXPECT_EQ(done.revision, 2u);
  EXPECT_THAT(reserved(), IsEmpty());
  EXPECT_EQ(db.count("review_day_plan_items"), 0);
  // A complete plan stays visible long after its window and refuses other content.
  EXPECT_TRUE(load_day_plan(db.connection(), "", kDayStart, kT0 + 100 * kDay).value());
  auto later_change = complete;
  later_change.expectedRevision = 2;
  later_change.stateJson = "{}";
  EXPECT_EQ(save(later_change).error().details["reason"], "REVISION_CONFLICT");
}

TEST_F(DayPlans, ExpiredPlansVanishAtOnceAndAreDeletedByTheNextWritingSave) {
  db.use_wordbook("book-1");
  const auto far = db.add_item(ItemSpec{.surface = "far", .wordbook = "book-1"});
  ASSERT_TRUE(save(plan_request({far})));
  db.use_wordbook("");
  ASSERT_TRUE(save(plan_request({apple})));
  const int64_t expiry = kDayStart + kWindow;
  EXPECT_TRUE(load_day_plan(db.connection(), "", kDayStart, expiry - 1).value());
  EXPECT_FALSE(load_day_plan(db.connection(), "", kDayStart, expiry).value());
  EXPECT_FALSE(load_day_plan(db.connection(), "", kDayStart + 1, kT0).value());
  EXPECT_FALSE(load_day_plan(db.connection(), "book-2", kDayStart, kT0).value());

  // A failed save deletes nothing.
  expect_invalid(save(plan_request({}, kDayStart + kDay, expiry)), "dayPlan",
                 "必须先生成有效题目并完成学习，才能补卡");
  EXPECT_EQ(plans(), 2);
  // A save that writes deletes the expired plans of every wordbook.
  ASSERT_TRUE(save(plan_request({pear}, kDayStart + kDay, expiry)));
  EXPECT_EQ(plans(), 1);
  EXPECT_EQ(db.count("review_day_plan_items"), 1);
}

TEST_F(DayPlans, AFailureMidwayLeavesPlansAndReservationsAsTheyWere) {
  const int64_t expiry = kDayStart + kWindow;
  ASSERT_TRUE(save(plan_request({apple})));
  db.fail_insert_number("review_day_plan_items", 2);
  const auto failed = save(plan_request({pear, apple}, kDayStart + kDay, expiry));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "保留补卡题目失败");
  EXPECT_EQ(plans(), 1);
  EXPECT_THAT(reserved(), ElementsAre(apple));
}

TEST_F(DayPlans, CalendarListsVisiblePlansOfAtMostThirtyTwoDays) {
  ASSERT_TRUE(save(plan_request({apple})));
  ASSERT_TRUE(save(plan_request({pear}, kDayStart - kDay)));
  const auto listed =
      list_review_day_plans(db.connection(), "", kDayStart - 31 * kDay, kDayStart + kDay, kT0)
          .value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].dayStartMs, kDayStart - kDay);
  EXPECT_EQ(listed[1], (ReviewDayPlanSummary{kDayStart, kDayStart + kWindow, 0, 5, false}));
  EXPECT_THAT(list_review_day_plans(db.connection(), "", 0, 2'764'800'000, kT0).value(), IsEmpty());

  const std::pair<int64_t, int64_t> bad_ranges[] = {{-1, 10}, {10, 9}, {0, 2'764'800'001}};
  for (const auto& [first, last] : bad_ranges) {
    const auto refused = list_review_day_plans(db.connection(), "", first, last, kT0);
    ASSERT_FALSE(refused) << first << ".." << last;
    EXPECT_EQ(refused.error().details["field"], "dateRange");
    EXPECT_EQ(refused.error().message, "补卡日历查询范围无效");
  }
}

}  // namespace
}  // namespace korvale::learning::day_plans
