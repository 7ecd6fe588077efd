#include "ids/uuid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace korvale::ids {
namespace {

TEST(UuidV7, TextIsLowerHyphenatedVersion7AndIncreasing) {
  std::vector<std::string> ids;
  for (int i = 0; i < 5000; ++i) ids.push_back(new_uuid_v7_at(1'700'000'000'000));
  for (int i = 0; i < 5000; ++i) ids.push_back(new_uuid_v7());
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  for (const auto& id : {ids.front(), ids.back()}) {
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '7');
    EXPECT_TRUE(id[19] == '8' || id[19] == '9' || id[19] == 'a' || id[19] == 'b');
    EXPECT_EQ(id, format_uuid(*parse_uuid(id)));
  }
  EXPECT_EQ(uuid_v7_unix_ms(*parse_uuid(ids.front())), 1'700'000'000'000);
}

TEST(UuidV7, AClockThatGoesBackStillGivesIncreasingIds) {
  const auto later = new_uuid_v7_at(4'000'000'000'000);
  const auto earlier = new_uuid_v7_at(1'000);
  EXPECT_LT(later, earlier);
}

TEST(ParseUuid, AcceptsTheStandardFormsOnly) {
  const std::string canonical = "0190f5a4-7b2c-7d3e-8f40-123456789abc";
  const std::pair<std::string, bool> cases[] = {
      {canonical, true},
      {"0190F5A4-7B2C-7D3E-8F40-123456789ABC", true},
      {"0190f5a47b2c7d3e8f40123456789abc", true},
      {"{0190f5a4-7b2c-7d3e-8f40-123456789abc}", true},
      {"urn:uuid:0190f5a4-7b2c-7d3e-8f40-123456789abc", true},
      {"", false},
      {"0190f5a4-7b2c-7d3e-8f40-123456789ab", false},
      {"0190f5a4x7b2c-7d3e-8f40-123456789abc", false},
      {"0190f5a4-7b2c-7d3e-8f40-123456789abg", false},
      {" 0190f5a4-7b2c-7d3e-8f40-123456789abc", false},
  };
  for (const auto& [text, valid] : cases) {
    const auto parsed = parse_uuid(text);
    EXPECT_EQ(parsed.has_value(), valid) << text;
    if (parsed) {
      EXPECT_EQ(format_uuid(*parsed), canonical) << text;
    }
  }
}

}  // namespace
}  // namespace korvale::ids
