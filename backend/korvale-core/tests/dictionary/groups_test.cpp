// Dictionary groups: saving, listing, removal, limits, and look-up within a group.
#include <gmock/gmock.h>

#include "dictionary/store/lookup_rules.hpp"
#include "store_fixture.hpp"

namespace korvale::dictionary::testing {
namespace {

using ::testing::ElementsAre;

class Groups : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    a_ = import("a", {body("rethink", "a1"), link("think again", "rethink")}, "A");
    b_ = import("b", {body("re-think", "b1"), body("rethink", "b2")}, "B");
    c_ = import("c", {body("rethink", "c1")}, "C");
  }
  Result<DictionaryGroup> save(std::string id, std::vector<std::string> members,
                               std::optional<std::string> overview = std::nullopt) {
    return repository::upsert_dictionary_group(
        store(), {std::move(id), "Name", std::move(members), std::move(overview)});
  }
  Result<DictionaryLookupResult> lookup(std::string group, std::string query, uint32_t size = 20,
                                        std::optional<std::string> cursor = std::nullopt) {
    return repository::lookup_dictionary_group(
        store(), {std::move(group), std::move(query), size, std::move(cursor)});
  }
  std::string a_, b_, c_;
};

TEST_F(Groups, SavesListsAndRemoves) {
  auto saved = save("g2", {c_, a_}, a_);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(*saved, (DictionaryGroup{"g2", "Name", {c_, a_}, a_}));
  ASSERT_TRUE(save("g1", {b_}));
  auto replaced =
      repository::upsert_dictionary_group(store(), {"g2", "Renamed", {a_, b_}, std::nullopt});
  ASSERT_TRUE(replaced);
  EXPECT_EQ(*replaced, (DictionaryGroup{"g2", "Renamed", {a_, b_}, std::nullopt}));

  auto listed = repository::list_dictionary_groups(store());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, "g1");  // by id, not by creation
  EXPECT_EQ((*listed)[1], *replaced);

  // Removing a member dictionary removes it from the group and clears the overview.
  ASSERT_TRUE(save("g3", {a_, c_}, a_));
  ASSERT_TRUE(repository::remove_dictionary(store(), a_));
  EXPECT_EQ(*repository::load_group(store(), "g3").value(),
            (DictionaryGroup{"g3", "Name", {c_}, std::nullopt}));

  auto removed = repository::remove_dictionary_group(store(), "g1");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->dictionary_ids, std::vector<std::string>{b_});
  auto again = repository::remove_dictionary_group(store(), "g1");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "指定词典分组不存在");
  EXPECT_EQ(again.error().details.dump(),
            R"({"groupId":"g1","reason":"DICTIONARY_GROUP_NOT_FOUND"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary_group_members WHERE group_id = 'g1'"), 0);
}

TEST_F(Groups, RefusesInvalidGroups) {
  struct Case {
    DictionaryGroupUpsertRequest request;
    const char* message;
  };
  const Case cases[] = {
      {{" g", "n", {"x"}, std::nullopt}, "词典分组 ID 无效"},
      {{std::string(129, 'g'), "n", {"x"}, std::nullopt}, "词典分组 ID 无效"},
      {{"g\x7f", "n", {"x"}, std::nullopt}, "词典分组 ID 无效"},
      {{"g", "  ", {"x"}, std::nullopt}, "词典分组名称不能为空"},
      {{"g", "n", {}, std::nullopt}, "词典分组至少需要一本词典"},
      {{"g", "n", {"x", "x"}, std::nullopt}, "词典分组包含重复词典 ID"},
      {{"g", "n", {"x"}, "y"}, "概述词典必须属于当前分组"},
      {{"g", "n", {"dict_unknown"}, std::nullopt}, "词典分组包含尚未导入的词典"},
  };
  for (const auto& c : cases) {
    auto refused = repository::upsert_dictionary_group(store(), c.request);
    ASSERT_FALSE(refused) << c.message;
    EXPECT_EQ(refused.error().message, c.message);
    EXPECT_EQ(refused.error().kind, ErrorKind::InvalidArgument);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary_groups"), 0);
  EXPECT_FALSE(db().in_transaction());
}

TEST_F(Groups, KeepsToOneHundredTwentyEightGroups) {
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(save("g" + std::to_string(1000 + i), {a_}));
  auto refused = save("one-more", {a_});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "本地最多支持 128 个词典分组");
  EXPECT_EQ(refused.error().details.dump(),
            R"({"maximumGroups":128,"reason":"DICTIONARY_GROUP_LIMIT"})");
  EXPECT_TRUE(save("g1000", {b_}));  // changing an existing group still works
  exec("INSERT INTO dictionary_groups (id, name) VALUES ('extra', 'x')");
  auto listed = repository::list_dictionary_groups(store());
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message, "本地最多支持 128 个词典分组");
}

TEST_F(Groups, LooksUpWithTheOverviewFirst) {
  ASSERT_TRUE(save("g", {a_, b_, c_}, c_));
  auto result = lookup("g", "rethink");
  ASSERT_TRUE(result) << result.error().message;
  std::vector<std::string> bodies;
  for (const auto& entry : result->entries) bodies.push_back(entry.content);
  // Overview c, then a, then b with the exact form before the hyphenated one.
  EXPECT_THAT(bodies, ElementsAre("c1", "a1", "b2", "b1"));
  EXPECT_THAT(headwords(lookup("g", "Think again")->entries),
              ElementsAre("rethink [think again>rethink]"));

  auto first = lookup("g", "rethink", 2);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->next_cursor);
  EXPECT_EQ(first->entries.size(), 2u);
  auto second = lookup("g", "RETHINK", 2, first->next_cursor);  // same normalised query
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_THAT(headwords(second->entries), ElementsAre("rethink", "re-think"));
  EXPECT_FALSE(second->next_cursor);

  ASSERT_TRUE(save("h", {a_}));
  for (const auto& [group, query] : {std::pair{"h", "rethink"}, std::pair{"g", "think"}}) {
    auto refused = lookup(group, query, 2, first->next_cursor);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "词典分组分页游标无效");
    EXPECT_EQ(refused.error().details.dump(), R"({"reason":"DICTIONARY_GROUP_CURSOR_INVALID"})");
  }
}

TEST_F(Groups, RefusesLookupsOutsideTheirScope) {
  ASSERT_TRUE(save("g", {a_}));
  ASSERT_TRUE(repository::set_dictionary_enabled(store(), a_, false));
  const std::pair<DictionaryGroupLookupRequest, const char*> cases[] = {
      {{"missing", "x", 10, {}}, "指定词典分组不存在"},
      {{"g", "x", 10, {}}, "词典分组中尚未启用词典"},
      {{"g", "  ", 10, {}}, "词典分组查询内容不能为空"},
      {{"g", std::string(16385, 'x'), 10, {}}, "词典分组查询内容超过安全长度上限"},
      {{"", "x", 10, {}}, "词典分组 ID 无效"},
      {{"g", "x", 10, std::string(513, ' ')}, "词典分组中尚未启用词典"},
  };
  for (const auto& [request, message] : cases) {
    auto refused = repository::lookup_dictionary_group(store(), request);
    ASSERT_FALSE(refused) << message;
    EXPECT_EQ(refused.error().message, message);
  }
  ASSERT_TRUE(repository::set_dictionary_enabled(store(), a_, true));
  auto long_cursor =
      repository::lookup_dictionary_group(store(), {"g", "x", 10, std::string(513, ' ')});
  ASSERT_FALSE(long_cursor);
  EXPECT_EQ(long_cursor.error().message, "词典分组分页游标无效");
}

TEST(GroupRules, HyphenFormsFollowTheListedPrefixes) {
  EXPECT_THAT(repository::group_lookup_forms("rethink"), ElementsAre("rethink", "re-think"));
  EXPECT_THAT(repository::group_lookup_forms("overeat"), ElementsAre("overeat", "over-eat"));
  EXPECT_THAT(repository::group_lookup_forms("cooperate"), ElementsAre("cooperate", "co-operate"));
  EXPECT_THAT(repository::group_lookup_forms("rex"), ElementsAre("rex"));  // one letter left
  EXPECT_THAT(repository::group_lookup_forms("exam"), ElementsAre("exam", "e-xam", "ex-am"));
  EXPECT_THAT(repository::group_lookup_forms("ex"), ElementsAre("ex"));
  EXPECT_THAT(repository::group_lookup_forms("re think"), ElementsAre("re think"));
  EXPECT_THAT(repository::group_lookup_forms("subsemi"), ElementsAre("subsemi", "sub-semi"));
}

}  // namespace
}  // namespace korvale::dictionary::testing
