#include "learning/example_source_policy.hpp"

#include "learning_fixture.hpp"

namespace korvale::learning {
namespace {

using example_source_policy::parse_removed_source_rule;
using example_source_policy::purge_removed_sources;

constexpr const char* kKey = "korvale.review.removed-example-source.oxford";

class ExampleSourcePolicyTest : public testing::LearningDatabaseTest {
 protected:
  void SetUp() override {
    LearningDatabaseTest::SetUp();
    auto item = collected("apple");
    for (auto [title, at] : {std::pair{"Oxford", 100}, {"Oxford", 101}, {"Collins", 50}}) {
      auto stmt = db().prepare_uncached(
          "INSERT INTO learning_item_study_examples (learning_item_id, example_ordinal, "
          "dictionary_title, darurid, has_audio_marker, created_at_ms) "
          "VALUES (?1, (SELECT count(*) FROM learning_item_study_examples), ?2, 'x', 0, ?3)");
      stmt.bind(1, item.id).bind(2, title).bind(3, at);
      ASSERT_TRUE(stmt.execute());
    }
  }
  int64_t examples() { return count("SELECT count(*) FROM learning_item_study_examples"); }
};

TEST_F(ExampleSourcePolicyTest, RuleDeletesTitlesUpToTheCutOff) {
  ASSERT_TRUE(parse_removed_source_rule(
      db(), kKey, R"({"schemaVersion":1,"titles":["Oxford"],"throughCreatedAtMs":100})", 100));
  EXPECT_EQ(examples(), 2);  // 101 is after the cut-off, Collins another title
  EXPECT_TRUE(parse_removed_source_rule(db(), "korvale.review.other", std::nullopt, 0));
}

TEST_F(ExampleSourcePolicyTest, InvalidRulesAreRefusedAndDeleteNothing) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {kKey, std::nullopt},
      {"korvale.review.removed-example-source.",
       R"({"schemaVersion":1,"titles":["Oxford"],"throughCreatedAtMs":1})"},
      {kKey, R"({"schemaVersion":2,"titles":["Oxford"],"throughCreatedAtMs":1})"},
      {kKey, R"({"schemaVersion":1,"titles":["Oxford"],"throughCreatedAtMs":1,"x":0})"},
      {kKey, R"({"schemaVersion":1,"titles":[],"throughCreatedAtMs":1})"},
      {kKey, R"({"schemaVersion":1,"titles":[" Oxford"],"throughCreatedAtMs":1})"},
      {kKey, R"({"schemaVersion":1,"titles":["Oxford"],"throughCreatedAtMs":1001})"},
      {kKey, R"({"schemaVersion":1,"schemaVersion":1,"titles":["a"],"throughCreatedAtMs":1})"},
      {kKey, R"({"schemaVersion":1,"titles":["Oxford"],"throughCreatedAtMs":1} x)"},
      {kKey, R"({"schemaVersion":1,"titles":[")" + std::string(513, 'a') +
                 R"("],"throughCreatedAtMs":1})"},
  };
  for (const auto& [key, value] : cases) {
    auto result = parse_removed_source_rule(db(), key, value, 1000);
    ASSERT_FALSE(result) << value.value_or("(absent)");
    EXPECT_EQ(result.error().kind, ErrorKind::InvalidArgument);
    EXPECT_EQ(result.error().message, "例句来源清理规则无效");
  }
  EXPECT_EQ(examples(), 3);
}

TEST_F(ExampleSourcePolicyTest, PurgeAppliesStoredRulesInKeyOrderAndStopsAtABadOne) {
  ASSERT_TRUE(purge_removed_sources(db(), 0));
  ASSERT_TRUE(db().exec(
      "INSERT INTO user_preferences (key, value_json, revision, updated_at_ms) VALUES "
      "('korvale.review.removed-example-source.a', "
      "'{\"schemaVersion\":1,\"titles\":[\"Collins\"],\"throughCreatedAtMs\":50}', 1, 10), "
      "('korvale.review.removed-example-source.b', '{}', 1, 10)"));
  auto result = purge_removed_sources(db(), 60);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "例句来源清理规则无效");
  EXPECT_EQ(examples(), 2);  // the rule sorted before the bad one has run
}

}  // namespace
}  // namespace korvale::learning
