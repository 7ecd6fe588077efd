// Review preferences and user preferences through the library's exports, and what a closed
// workspace answers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "workspace_fixture.hpp"

namespace korvale::bridge::testing {
namespace {

WireBytes review_preferences(const std::string& request_id, uint64_t expected_revision,
                             double retention = 0.85, uint32_t daily_new = 30,
                             int32_t queue_order = 0) {
  return WireBytes()
      .text(request_id)
      .u64(expected_revision)
      .u32(daily_new)
      .u32(300)
      .f64(retention)
      .u32(3650)
      .i32(queue_order)
      .u8(0)
      .u32(10)
      .i64(kNowMs);
}

WireBytes user_preference(const std::string& key, std::optional<std::string> value, int64_t at) {
  WireBytes bytes;
  bytes.text(new_request_id()).text(key);
  if (value)
    bytes.some_text(*value);
  else
    bytes.absent();
  return bytes.i64(at);
}

WireBytes page_query(std::optional<std::string> prefix, std::optional<std::string> contains,
                     uint32_t page_size, std::optional<std::string> cursor) {
  WireBytes bytes;
  for (const auto& text : {prefix, contains}) {
    if (text)
      bytes.some_text(*text);
    else
      bytes.absent();
  }
  bytes.u32(page_size);
  if (cursor)
    bytes.some_text(*cursor);
  else
    bytes.absent();
  return bytes;
}

struct PreferencePage {
  std::vector<UserPreferenceRecord> preferences;
  std::optional<std::string> nextCursor;
  uint64_t totalCount = 0;
};
PreferencePage read_page(WireCursor& c) {
  PreferencePage page;
  page.preferences = read_list<UserPreferenceRecord>(c, read_user_preference);
  page.nextCursor = c.optional_text();
  page.totalCount = c.u64();
  return page;
}

using PreferenceCalls = OpenWorkspace;

TEST_F(PreferenceCalls, ReviewPreferencesStartAtTheirDefaultsAndSaveWithRevisions) {
  const auto initial =
      must<PreferencesRecord>(fn::kGetReviewPreferences, WireBytes(), read_preferences);
  EXPECT_EQ(initial.dailyNewLimit, 20u);
  EXPECT_EQ(initial.dailyReviewLimit, 200u);
  EXPECT_DOUBLE_EQ(initial.desiredRetention, 0.90);
  EXPECT_EQ(initial.maxIntervalDays, 36500u);
  EXPECT_EQ(initial.queueOrder, 1);
  EXPECT_TRUE(initial.burySiblings);
  EXPECT_EQ(initial.leechThreshold, 8u);
  EXPECT_EQ(initial.revision, 0u);
  EXPECT_EQ(initial.updatedAtMs, 0);

  const auto request_id = new_request_id();
  const auto saved = must<PreferencesRecord>(fn::kSaveReviewPreferences,
                                             review_preferences(request_id, 0), read_preferences);
  EXPECT_EQ(saved.revision, 1u);
  EXPECT_EQ(saved.dailyNewLimit, 30u);
  EXPECT_DOUBLE_EQ(saved.desiredRetention, 0.85);
  EXPECT_EQ(saved.queueOrder, 0);
  EXPECT_FALSE(saved.burySiblings);
  EXPECT_EQ(saved.updatedAtMs, kNowMs);

  const auto replayed = must<PreferencesRecord>(
      fn::kSaveReviewPreferences, review_preferences(request_id, 0), read_preferences);
  EXPECT_EQ(replayed.revision, 1u) << "the same request id answers the first save again";
  const auto stale = refused(fn::kSaveReviewPreferences, review_preferences(new_request_id(), 0));
  EXPECT_NE(stale.details.find(R"("reason":"REVISION_CONFLICT")"), std::string::npos);
}

TEST_F(PreferenceCalls, ReviewPreferenceLimits) {
  const struct {
    double retention;
    uint32_t daily_new;
    bool accepted;
  } cases[] = {
      {0.70, 0, true},
      {0.99, 10'000, true},
      {0.6999, 20, false},
      {0.9901, 20, false},
      {std::numeric_limits<double>::quiet_NaN(), 20, false},
      {0.9, 10'001, false},
  };
  uint64_t revision = 0;
  for (const auto& c : cases) {
    const auto answer = ask<PreferencesRecord>(
        fn::kSaveReviewPreferences,
        review_preferences(new_request_id(), revision, c.retention, c.daily_new), read_preferences);
    EXPECT_EQ(answer.value.has_value(), c.accepted) << c.retention << " " << c.daily_new;
    if (answer.value) revision = answer.value->revision;
    if (answer.error) {
      EXPECT_EQ(answer.error->code, "INVALID_ARGUMENT");
    }
  }
  const auto reply = call_on(handle_, fn::kSaveReviewPreferences,
                             review_preferences(new_request_id(), revision, 0.9, 20, 3));
  WireCursor cursor(reply);
  ASSERT_EQ(cursor.u8(), 3);
  EXPECT_EQ(cursor.text().rfind("internal error: entered unreachable code: Invalid variant for "
                                "ReviewQueueOrderDto: 3",
                                0),
            0u);
}

TEST_F(PreferenceCalls, UserPreferencesAreSavedListedAndPaged) {
  EXPECT_EQ(call_on(handle_, fn::kListUserPreferences, WireBytes()),
            (std::vector<uint8_t>{0, 0, 0, 0, 0}))
      << "an empty store lists nothing";

  const auto read_list_of = [](WireCursor& c) {
    return read_list<UserPreferenceRecord>(c, read_user_preference);
  };
  const auto first = must<UserPreferenceRecord>(
      fn::kSaveUserPreference, user_preference("korvale.sync.a.v1", R"({"on":true})", 100),
      read_user_preference);
  EXPECT_EQ(first.revision, 1u);
  EXPECT_EQ(first.valueJson, R"({"on":true})");
  const auto changed = must<UserPreferenceRecord>(
      fn::kSaveUserPreference, user_preference("korvale.sync.a.v1", "false", 200),
      read_user_preference);
  EXPECT_EQ(changed.revision, 2u);
  must<UserPreferenceRecord>(fn::kSaveUserPreference,
                             user_preference("korvale.listening.b.v1", std::nullopt, 300),
                             read_user_preference);
  must<UserPreferenceRecord>(fn::kSaveUserPreference,
                             user_preference("korvale.sync.c.v1", "1", 400), read_user_preference);

  const auto all =
      must<std::vector<UserPreferenceRecord>>(fn::kListUserPreferences, WireBytes(), read_list_of);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].key, "korvale.listening.b.v1");
  EXPECT_FALSE(all[0].valueJson) << "a preference without value is listed";
  EXPECT_EQ(all[2].key, "korvale.sync.c.v1");

  const auto page =
      must<PreferencePage>(fn::kListUserPreferencesPage,
                           page_query("korvale.sync.", std::nullopt, 1, std::nullopt), read_page);
  ASSERT_EQ(page.preferences.size(), 1u);
  EXPECT_EQ(page.preferences[0].key, "korvale.sync.c.v1");
  EXPECT_EQ(page.totalCount, 2u);
  ASSERT_TRUE(page.nextCursor);
  EXPECT_EQ(*page.nextCursor, "400:korvale.sync.c.v1");
  const auto last = must<PreferencePage>(
      fn::kListUserPreferencesPage, page_query("korvale.sync.", std::nullopt, 1, page.nextCursor),
      read_page);
  ASSERT_EQ(last.preferences.size(), 1u);
  EXPECT_EQ(last.preferences[0].key, "korvale.sync.a.v1");
  EXPECT_FALSE(last.nextCursor);
  EXPECT_EQ(last.totalCount, 2u);

  const auto blank_prefix = must<PreferencePage>(
      fn::kListUserPreferencesPage, page_query("   ", "true", 100, std::nullopt), read_page);
  EXPECT_EQ(blank_prefix.totalCount, 0u) << "the value filter alone: no value holds true any more";
  const auto everything = must<PreferencePage>(
      fn::kListUserPreferencesPage, page_query("  ", std::nullopt, 100, std::nullopt), read_page);
  EXPECT_EQ(everything.totalCount, 3u);
}

TEST_F(PreferenceCalls, UserPreferenceRefusalsNameTheirField) {
  const InvalidCall cases[] = {
      {"page size 0", fn::kListUserPreferencesPage,
       page_query(std::nullopt, std::nullopt, 0, std::nullopt), "分页大小必须在 1 到 100 之间",
       "pageSize"},
      {"page size 101", fn::kListUserPreferencesPage,
       page_query(std::nullopt, std::nullopt, 101, std::nullopt), "分页大小必须在 1 到 100 之间",
       "pageSize"},
      {"cursor without colon", fn::kListUserPreferencesPage,
       page_query(std::nullopt, std::nullopt, 10, "12"), "分页游标无效", "cursor"},
      {"cursor with a negative time", fn::kListUserPreferencesPage,
       page_query(std::nullopt, std::nullopt, 10, "-1:korvale.a"), "分页游标无效", "cursor"},
      {"cursor with an empty key", fn::kListUserPreferencesPage,
       page_query(std::nullopt, std::nullopt, 10, "5:"), "分页游标无效", "cursor"},
      {"key outside korvale.", fn::kSaveUserPreference, user_preference("other.key", "1", 1),
       "用户设置键名无效", "key"},
      {"value that is no JSON", fn::kSaveUserPreference, user_preference("korvale.x.v1", "{", 1),
       "用户设置值必须是 JSON", "valueJson"},
      {"negative time", fn::kSaveUserPreference, user_preference("korvale.x.v1", "1", -1),
       "用户设置更新时间不能为负数", "updatedAtMs"},
  };
  for (const auto& c : cases) expect_invalid(c);
}

TEST_F(PreferenceCalls, AClosedWorkspaceAnswersClosedButItsHandleStillDecodes) {
  EXPECT_EQ(call_on(handle_, fn::kCloseWorkspace, WireBytes()), std::vector<uint8_t>{0});
  for (int32_t function : {fn::kGetReviewPreferences, fn::kListUserPreferences}) {
    const auto error = refused(function, WireBytes());
    EXPECT_EQ(error.code, "WORKSPACE_CLOSED");
    EXPECT_EQ(error.message, "霁岚英语工作区已关闭");
    EXPECT_EQ(error.details, "{}");
    EXPECT_FALSE(error.retryable);
  }
  const auto collect =
      refused(fn::kCollectLearningItem, collect_request(new_request_id(), 0, "late", {0}));
  EXPECT_EQ(collect.code, "WORKSPACE_CLOSED");
}

}  // namespace
}  // namespace korvale::bridge::testing
