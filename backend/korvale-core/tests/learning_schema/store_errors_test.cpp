#include "learning/store_errors.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace korvale::learning::repository {
namespace {

struct PageSizeCase {
  uint32_t page_size;
  bool passes;
};

class PageSize : public ::testing::TestWithParam<PageSizeCase> {};

TEST_P(PageSize, PassesOnlyFromOneToTheMaximum) {
  const auto& c = GetParam();
  auto checked = validate_page_size(c.page_size, 100);
  ASSERT_EQ(checked.has_value(), c.passes) << c.page_size;
  if (c.passes) return;
  EXPECT_EQ(checked.error().kind, ErrorKind::InvalidArgument);
  EXPECT_EQ(checked.error().message, "分页大小必须在 1 到 100 之间");
  EXPECT_EQ(checked.error().details, nlohmann::json({{"field", "pageSize"}}));
}

INSTANTIATE_TEST_SUITE_P(Learning, PageSize,
                         ::testing::Values(PageSizeCase{0, false}, PageSizeCase{1, true},
                                           PageSizeCase{100, true}, PageSizeCase{101, false},
                                           PageSizeCase{std::numeric_limits<uint32_t>::max(),
                                                        false}));

TEST(StoreErrors, CursorMustBeAUuidInAStandardForm) {
  EXPECT_TRUE(parse_cursor_id("0190a5b4-7c1e-7b2a-9c3d-4e5f60718293"));
  EXPECT_TRUE(parse_cursor_id("0190A5B47C1E7B2A9C3D4E5F60718293"));
  for (const char* bad : {"", "not-a-uuid", "0190a5b4-7c1e-7b2a-9c3d-4e5f6071829"}) {
    auto parsed = parse_cursor_id(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error().kind, ErrorKind::InvalidArgument);
    EXPECT_EQ(parsed.error().message, "必须是 UUID");
    EXPECT_EQ(parsed.error().details, nlohmann::json({{"field", "cursor"}}));
  }
}

TEST(StoreErrors, IntegerConversionsRefuseValuesTheOtherSideCannotHold) {
  constexpr uint64_t kLargest = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(checked_i64(kLargest, "result revision"), static_cast<int64_t>(kLargest));
  auto too_large = checked_i64(kLargest + 1, "result revision");
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error(), CoreError::database_operation("result revision"));

  EXPECT_EQ(checked_u64(0, "今日复习次数无效"), 0U);
  auto negative = checked_u64(-1, "今日复习次数无效");
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error(), CoreError::database_operation("今日复习次数无效"));
}

TEST(StoreErrors, SharedErrorsCarryTheirKindMessageAndDetails) {
  const auto conflict = CoreError::revision_conflict("LEARNING_ITEM", "item-1", 3, 4);
  EXPECT_EQ(conflict.code(), "INVALID_ARGUMENT");
  EXPECT_EQ(conflict.details.dump(),
            R"({"actualRevision":4,"entityId":"item-1","entityType":"LEARNING_ITEM",)"
            R"("expectedRevision":3,"reason":"REVISION_CONFLICT"})");
  const auto reused = CoreError::client_request_id_conflict("req-1", "COLLECT_LEARNING_ITEM");
  EXPECT_EQ(reused.code(), "INVALID_ARGUMENT");
  EXPECT_EQ(reused.details["reason"], "CLIENT_REQUEST_ID_CONFLICT");

  struct Expected {
    CoreError error;
    std::string_view code;
    std::string_view message;
  };
  for (const auto& [error, code, message] :
       {Expected{err_card_revision_out_of_range(), "DATABASE_OPERATION_FAILED",
                 "复习卡版本超过支持范围"},
        Expected{err_item_revision_out_of_range(), "DATABASE_OPERATION_FAILED",
                 "学习项版本超过支持范围"},
        Expected{open_error(), "DATABASE_OPEN_FAILED", "无法打开霁岚英语学习数据库"}}) {
    EXPECT_EQ(error.code(), code);
    EXPECT_EQ(error.message, message);
    EXPECT_TRUE(error.details.empty());
    EXPECT_FALSE(error.retryable);
  }
}

}  // namespace
}  // namespace korvale::learning::repository
