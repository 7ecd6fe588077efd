#include "sync/row_mapping.hpp"

#include <gtest/gtest.h>

#include "database/connection.hpp"

namespace korvale::sync {
namespace {

db::Connection memory() {
  auto connection = db::Connection::open(":memory:");
  EXPECT_TRUE(connection);
  return std::move(*connection);
}

TEST(RowMapping, HashColumnsAreExactly32Bytes) {
  auto db = memory();
  const struct {
    const char* value;
    bool required_ok;
    bool optional_ok;
    bool optional_present;
  } cases[] = {
      {"zeroblob(32)", true, true, true},    {"zeroblob(31)", false, false, false},
      {"zeroblob(33)", false, false, false}, {"NULL", false, true, false},
      {"'text'", false, false, false},
  };
  for (const auto& c : cases) {
    auto statement = db.prepare_uncached(std::string("SELECT ") + c.value);
    ASSERT_TRUE(*statement.step());
    EXPECT_EQ(row_mapping::hash32_from_blob(statement, 0).has_value(), c.required_ok) << c.value;
    auto optional = row_mapping::optional_hash32_from_blob(statement, 0);
    EXPECT_EQ(optional.has_value(), c.optional_ok) << c.value;
    if (optional) {
      EXPECT_EQ(optional->has_value(), c.optional_present) << c.value;
    }
  }
  auto negative = db.prepare_uncached("SELECT -1");
  ASSERT_TRUE(*negative.step());
  EXPECT_EQ(row_mapping::unsigned_column(negative, 0).error().message,
            "out of range integral type conversion attempted");
}

TEST(RowMapping, HashTextAndStoredIntegers) {
  digest::Digest32 zeros{};
  digest::Digest32 ab;
  ab.fill(0xAB);
  EXPECT_EQ(hash_hex(zeros), std::string(64, '0'));
  std::string abs;
  for (int i = 0; i < 32; ++i) abs += "ab";
  EXPECT_EQ(hash_hex(ab), abs);
  EXPECT_EQ(*parse_hash_hex(abs), ab);
  EXPECT_FALSE(parse_hash_hex(std::string(64, 'A')));
  EXPECT_EQ(*repository::checked_i64(9'223'372'036'854'775'807ULL, "x"), INT64_MAX);
  EXPECT_EQ(repository::checked_i64(9'223'372'036'854'775'808ULL, "序号过大").error(),
            CoreError::database_operation("序号过大"));
}

}  // namespace
}  // namespace korvale::sync
