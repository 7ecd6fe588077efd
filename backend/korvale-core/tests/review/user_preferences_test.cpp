#include "learning/user_preferences.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "review_database.hpp"

namespace korvale::learning::repository {
namespace {

using ::testing::ElementsAre;
using testing::kT0;

SaveUserPreferenceRequest save(std::string key, std::optional<std::string> value,
                               int64_t updated_at_ms = kT0) {
  return {ids::new_uuid_v7(), std::move(key), std::move(value), updated_at_ms};
}

std::vector<std::string> keys_of(const std::vector<UserPreferenceView>& views) {
  std::vector<std::string> keys;
  for (const auto& view : views) keys.push_back(view.key);
  return keys;
}

class UserPreferences : public ::testing::Test {
 protected:
  UserPreferenceView saved(const SaveUserPreferenceRequest& request) {
    auto result = save_user_preference(db.connection(), request);
    EXPECT_TRUE(result) << (result ? "" : result.error().message);
    return result.value_or(UserPreferenceView{});
  }
  Result<UserPreferencePage> page(std::optional<std::string> prefix,
                                  std::optional<std::string> contains, uint32_t size,
                                  std::optional<std::string> cursor = std::nullopt) {
    return list_user_preferences_page(
        db.connection(), {std::move(prefix), std::move(contains), size, std::move(cursor)});
  }
  testing::ReviewDatabase db;
};

TEST(UserPreferenceChecks, KeysMustBeTrimmedKorvaleNamesOfPlainCharacters) {
  const std::pair<std::string, const char*> cases[] = {
      {"korvale.", nullptr},
      {"korvale.sync.history-entries:v1_2", nullptr},
      {" korvale.a", "用户设置键名无效"},
      {"korvale.a ", "用户设置键名无效"},
      {"korvale", "用户设置键名无效"},
      {"other.korvale.a", "用户设置键名无效"},
      {"korvale." + std::string(248, 'a'), nullptr},
      {"korvale." + std::string(248, '#') + "x", "内容超过允许长度"},
      {"korvale." + std::string(247, 'a') + " ", "用户设置键名无效"},
      {"korvale." + std::string(123, 'a') + " " + std::string(124, 'a'),
       "用户设置键名包含非法字符"},
      {"korvale.ä", "用户设置键名包含非法字符"},
  };
  for (const auto& [key, message] : cases) {
    const auto checked = validate_user_preference_key(key);
    EXPECT_EQ(checked.has_value(), message == nullptr) << key;
    if (message && !checked) {
      EXPECT_EQ(checked.error().message, message) << key;
      EXPECT_EQ(checked.error().details["field"], "key");
    }
  }
}

TEST(UserPreferenceChecks, ValuesMustBeOneJsonValue) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {std::nullopt, nullptr},
      {"null", nullptr},
      {" {} ", nullptr},
      {"\"text\"", nullptr},
      {nested(127), nullptr},
      {nested(128), "用户设置值必须是 JSON"},
      {"", "用户设置值必须是 JSON"},
      {"{", "用户设置值必须是 JSON"},
      {"[1,]", "用户设置值必须是 JSON"},
      {"1 2", "用户设置值必须是 JSON"},
      {"\"" + std::string(1'048'575, 'x') + "\"", "内容超过允许长度"},
      {"  \"" + std::string(1'048'574, 'x') + "\"  ", nullptr},
  };
  for (const auto& [value, message] : cases) {
    const auto checked = validate_user_preference_value(value);
    const auto shown = value ? value->substr(0, 20) : "(absent)";
    EXPECT_EQ(checked.has_value(), message == nullptr) << shown;
    if (message && !checked) {
      EXPECT_EQ(checked.error().message, message) << shown;
      EXPECT_EQ(checked.error().details["field"], "valueJson");
    }
  }
}

TEST_F(UserPreferences, FirstSaveCreatesRevisionOneWithItsEvent) {
  const auto request = save("korvale.theme.v1", R"({"dark":true})");
  const auto view = saved(request);
  EXPECT_EQ(view, (UserPreferenceView{"korvale.theme.v1", R"({"dark":true})", 1, kT0}));
  EXPECT_EQ(db.text("SELECT payload_json FROM sync_outbox"),
            R"({"logicalOperationId":")" + request.clientRequestId +
                R"(","preference":{"key":"korvale.theme.v1","revision":1,)"
                R"("updatedAtMs":1700000000000,"valueJson":"{\"dark\":true}"},"schemaVersion":1})");
  EXPECT_EQ(db.text("SELECT response_json FROM request_replays"),
            R"({"key":"korvale.theme.v1","valueJson":"{\"dark\":true}","revision":1,)"
            R"("updatedAtMs":1700000000000})");
  EXPECT_EQ(db.text("SELECT aggregate_type || '/' || aggregate_id || '/' || event_type FROM "
                    "sync_outbox"),
            "USER_PREFERENCE/korvale.theme.v1/USER_PREFERENCE_SAVED");
}

TEST_F(UserPreferences, OnlyAChangedTextRaisesTheRevision) {
  saved(save("korvale.a.v1", " {} ", kT0));
  // The same text: the stored record, no event, but a replay row for the new id.
  const auto same = save("korvale.a.v1", " {} ", kT0 - 50);
  EXPECT_EQ(saved(same), (UserPreferenceView{"korvale.a.v1", " {} ", 1, kT0}));
  EXPECT_EQ(db.count("sync_outbox"), 1);
  EXPECT_EQ(db.count("request_replays"), 2);
  EXPECT_EQ(saved(same).revision, 1u);

  // Another text for the same value is a change; an older time keeps the stored one.
  EXPECT_EQ(saved(save("korvale.a.v1", "{}", kT0 - 50)),
            (UserPreferenceView{"korvale.a.v1", "{}", 2, kT0}));
  EXPECT_EQ(saved(save("korvale.a.v1", std::nullopt, kT0 + 9)),
            (UserPreferenceView{"korvale.a.v1", std::nullopt, 3, kT0 + 9}));
  // Clearing a key that never existed creates a cleared row.
  EXPECT_EQ(saved(save("korvale.b.v1", std::nullopt)),
            (UserPreferenceView{"korvale.b.v1", std::nullopt, 1, kT0}));
  EXPECT_EQ(db.count("sync_outbox"), 4);
  EXPECT_EQ(find_user_preference(db.connection(), "korvale.b.v1").value()->value_json,
            std::nullopt);
  EXPECT_FALSE(find_user_preference(db.connection(), "korvale.none").value().has_value());
}

TEST_F(UserPreferences, RepeatedRequestIdAnswersTheFirstResult) {
  const auto first = save("korvale.a.v1", "1");
  const auto view = saved(first);
  auto repeated = first;
  repeated.key = "korvale.other.v1";
  repeated.valueJson = "2";
  EXPECT_EQ(saved(repeated), view);
  EXPECT_EQ(db.count("user_preferences"), 1);

  auto bad = repeated;
  bad.key = "bad key";
  EXPECT_EQ(save_user_preference(db.connection(), bad).error().details["field"], "key");
}

TEST_F(UserPreferences, FailuresInsideTheSaveLeaveNothing) {
  // A rule key whose value is no rule fails in the example-source hook.
  const auto rule = save_user_preference(
      db.connection(), save("korvale.review.removed-example-source.dict-1", std::nullopt));
  ASSERT_FALSE(rule);
  EXPECT_EQ(rule.error().message, "例句来源清理规则无效");

  // Within the byte limit once trimmed, but the stored text is over the table's own limit.
  const auto padded = save_user_preference(
      db.connection(), save("korvale.big.v1", "1" + std::string(1'048'576, ' ')));
  ASSERT_TRUE(validate_user_preference_value("1" + std::string(1'048'576, ' ')));
  ASSERT_FALSE(padded);
  EXPECT_EQ(padded.error().message, "保存用户设置同步记录失败");

  db.fail_insert_number("sync_outbox", 1);
  const auto outbox = save_user_preference(db.connection(), save("korvale.a.v1", "1"));
  ASSERT_FALSE(outbox);
  EXPECT_EQ(outbox.error().message, "写入同步发件箱失败");

  EXPECT_EQ(db.count("user_preferences"), 0);
  EXPECT_EQ(db.count("request_replays"), 0);
}

TEST_F(UserPreferences, ListingReturnsEveryRowInKeyOrder) {
  saved(save("korvale.b.v1", "2"));
  saved(save("korvale.a.v1", std::nullopt));
  saved(save("korvale.C.v1", "3"));
  const auto all = list_user_preferences(db.connection()).value();
  EXPECT_THAT(keys_of(all), ElementsAre("korvale.C.v1", "korvale.a.v1", "korvale.b.v1"));
  EXPECT_EQ(all[1].valueJson, std::nullopt);

  db.exec("PRAGMA ignore_check_constraints = 1");
  db.exec("UPDATE user_preferences SET revision = -1 WHERE key = 'korvale.b.v1'");
  const auto broken = list_user_preferences(db.connection());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "读取用户设置同步记录失败");
}

TEST_F(UserPreferences, PagesFollowTimeAndKeyWithACursor) {
  saved(save("korvale.page.a", "1", kT0 + 1));
  saved(save("korvale.page.b", "2", kT0 + 2));
  saved(save("korvale.page.c", "3", kT0 + 2));
  saved(save("korvale.other", "4", kT0 + 3));

  const auto first = page("korvale.page.", std::nullopt, 2).value();
  EXPECT_THAT(keys_of(first.items), ElementsAre("korvale.page.c", "korvale.page.b"));
  ASSERT_TRUE(first.nextCursor);
  EXPECT_EQ(*first.nextCursor, std::to_string(kT0 + 2) + ":korvale.page.b");
  EXPECT_EQ(first.totalCount, 3u);

  const auto second = page("korvale.page.", std::nullopt, 2, first.nextCursor).value();
  EXPECT_THAT(keys_of(second.items), ElementsAre("korvale.page.a"));
  EXPECT_FALSE(second.nextCursor);
  EXPECT_EQ(second.totalCount, 3u);

  EXPECT_EQ(page(std::nullopt, std::nullopt, 100).value().items.size(), 4u);
  EXPECT_EQ(page("   ", std::nullopt, 100).value().totalCount, 4u);
}

TEST_F(UserPreferences, FiltersMatchLikePatternsAndValueText) {
  saved(save("korvale.Reading.font", R"({"size":14})"));
  saved(save("korvale.readingXfont", R"({"size":16})"));
  saved(save("korvale.reading.cleared", std::nullopt));
  saved(save("korvale.listening.speed", R"({"size":14})"));

  // LIKE ignores ASCII case, and "_" matches any one character.
  EXPECT_EQ(page("korvale.reading", std::nullopt, 10).value().totalCount, 3u);
  EXPECT_EQ(page("korvale.reading_font", std::nullopt, 10).value().totalCount, 2u);
  EXPECT_EQ(page("korvale.READING.", std::nullopt, 10).value().totalCount, 2u);
  // A value filter never passes a cleared row; with both filters the live-key index serves.
  EXPECT_EQ(page(std::nullopt, "size", 10).value().totalCount, 3u);
  const auto both = page("korvale.reading", ":14", 10).value();
  EXPECT_THAT(keys_of(both.items), ElementsAre("korvale.Reading.font"));
  EXPECT_EQ(both.totalCount, 1u);
}

TEST_F(UserPreferences, PageArgumentsAreCheckedBeforeAnyQuery) {
  const std::tuple<std::optional<std::string>, std::optional<std::string>, uint32_t,
                   std::optional<std::string>, const char*, const char*>
      cases[] = {
          {std::nullopt, std::nullopt, 0, std::nullopt, "pageSize", "分页大小必须在 1 到 100 之间"},
          {std::nullopt, std::nullopt, 101, std::nullopt, "pageSize",
           "分页大小必须在 1 到 100 之间"},
          {std::string(257, 'k'), std::nullopt, 10, std::nullopt, "keyPrefix",
           "设置键前缀不能超过 256 个字符"},
          {std::nullopt, std::string(257, 'v'), 10, std::nullopt, "valueJsonContains",
           "设置值筛选内容不能超过 256 个字符"},
          {std::nullopt, std::nullopt, 10, "no-colon", "cursor", "分页游标无效"},
          {std::nullopt, std::nullopt, 10, ":korvale.a", "cursor", "分页游标无效"},
          {std::nullopt, std::nullopt, 10, "-5:korvale.a", "cursor", "分页游标无效"},
          {std::nullopt, std::nullopt, 10, " 5:korvale.a", "cursor", "分页游标无效"},
          {std::nullopt, std::nullopt, 10, "5:", "cursor", "分页游标无效"},
          {std::nullopt, std::nullopt, 10, "99999999999999999999:k", "cursor", "分页游标无效"},
      };
  for (const auto& [prefix, contains, size, cursor, field, message] : cases) {
    const auto result = page(prefix, contains, size, cursor);
    ASSERT_FALSE(result) << field << " " << cursor.value_or("");
    EXPECT_EQ(result.error().details["field"], field);
    EXPECT_EQ(result.error().message, message);
  }
  EXPECT_TRUE(page(std::nullopt, std::nullopt, 1, "+5:korvale.a:with:colons"));
  EXPECT_TRUE(page(std::nullopt, std::nullopt, 100, "0:" + std::string(256, 'k')));
}

}  // namespace
}  // namespace korvale::learning::repository
