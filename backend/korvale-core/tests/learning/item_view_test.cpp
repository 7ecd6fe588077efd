#include "learning/item_view.hpp"

#include "learning_fixture.hpp"

namespace korvale::learning {
namespace {

TEST(ItemCursor, ParsesPositionAndId) {
  const std::string id = "019b0000-0000-7000-8000-000000000001";
  struct Case {
    std::string text;
    std::optional<int64_t> position;
    const char* message;
  };
  const Case cases[] = {
      {"5:" + id, 5, nullptr},
      {"+5:" + id, 5, nullptr},
      {"-0:" + id, 0, nullptr},
      {"-1:" + id, std::nullopt, "分页游标无效"},
      {":" + id, std::nullopt, "分页游标无效"},
      {"5a:" + id, std::nullopt, "分页游标无效"},
      {"+-5:" + id, std::nullopt, "分页游标无效"},
      {"9223372036854775808:" + id, std::nullopt, "分页游标无效"},
      {id, std::nullopt, "分页游标无效"},
      {"5:nope", std::nullopt, "必须是 UUID"},
  };
  for (const auto& c : cases) {
    auto parsed = repository::parse_item_cursor(c.text);
    EXPECT_EQ(parsed.has_value(), c.position.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->first, *c.position);
      EXPECT_EQ(parsed->second, id);
    } else {
      EXPECT_EQ(parsed.error().message, c.message) << c.text;
      EXPECT_EQ(parsed.error().details["field"], "cursor");
    }
  }
}

}  // namespace
}  // namespace korvale::learning
