#include <gtest/gtest.h>

#include "schema_database.hpp"

namespace korvale::learning {
namespace {

using testing::SchemaDatabase;

TEST(CurrentSchema, CreatesEverythingOnAnEmptyConnection) {
  SchemaDatabase db;
  auto created = schema::create_current_schema(db.connection());
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(db.user_version(), 28);
  for (auto& line : db.schema_dump()) std::cout << line.substr(0, 80) << "\n";
}

}  // namespace
}  // namespace korvale::learning
