#include "wire/api_error.hpp"

#include <gtest/gtest.h>

#include "error/core_error.hpp"

namespace korvale::bridge {
namespace {

TEST(ApiError, KeepsEveryPartOfTheStoreError) {
  auto core = CoreError::invalid_field("pageSize", "分页大小必须在 1 到 100 之间");
  core.details["reason"] = "范围";
  core.retryable = true;
  const auto api = ApiError::from_core_error(core);
  EXPECT_EQ(api.code, "INVALID_ARGUMENT");
  EXPECT_EQ(api.message, "分页大小必须在 1 到 100 之间");
  EXPECT_EQ(api.details, R"({"field":"pageSize","reason":"范围"})");
  EXPECT_TRUE(api.retryable);
}

TEST(ApiError, EmptyOrMissingDetailsAreAnEmptyObject) {
  EXPECT_EQ(ApiError::from_core_error(CoreError::internal("x")).details, "{}");
  auto nulled = CoreError::database_operation("y");
  nulled.details = nullptr;
  const auto api = ApiError::from_core_error(nulled);
  EXPECT_EQ(api.details, "{}");
  EXPECT_EQ(api.code, "DATABASE_OPERATION_FAILED");
}

TEST(ApiError, BrokenTextInDetailsDoesNotThrow) {
  auto core = CoreError::internal("z");
  core.details["path"] = std::string("a\xff", 2);
  const auto api = ApiError::from_core_error(core);
  EXPECT_EQ(api.details, "{\"path\":\"a\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace korvale::bridge
