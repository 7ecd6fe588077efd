#include "codec/page_cursor.hpp"

#include <gtest/gtest.h>

#include "digest/digest.hpp"

namespace korvale::codec {
namespace {

const std::vector<std::string> kFilter = {"b", "a"};

TEST(PageCursor, ScopeIsTheDigestOfDomainAndLengthPrefixedParts) {
  std::string bytes = "korvale-dictionary-group-cursor-v1";
  bytes.push_back('\0');
  for (const std::string part : {"lookup", "g1", "kel"}) {
    const uint64_t length = part.size();
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(length >> (8 * i)));
    bytes += part;
  }
  EXPECT_EQ(group_scope(GroupCursorMode::Lookup, "g1", "kel"), digest::blake3_hex(bytes));
  EXPECT_EQ(full_text_scope("q", std::vector<std::string>{"b", "a", "b"}),
            full_text_scope("q", std::vector<std::string>{"a", "b"}));
  EXPECT_NE(full_text_scope("q", kFilter), full_text_scope("q", std::vector<std::string>{"a"}));
  EXPECT_NE(group_scope(GroupCursorMode::SuggestPrefix, "g", "k"),
            group_scope(GroupCursorMode::SuggestWildcard, "g", "k"));
  // Length prefixes keep ("ab","c") apart from ("a","bc").
  EXPECT_NE(group_scope(GroupCursorMode::Lookup, "ab", "c"),
            group_scope(GroupCursorMode::Lookup, "a", "bc"));
}

TEST(PageCursor, FullTextCursorRoundTripsAndIsBoundToItsQuery) {
  const auto scope = full_text_scope("q", kFilter);
  auto text = encode_full_text_cursor(scope, 2, "dict", UINT64_MAX, 9);
  ASSERT_TRUE(text);
  EXPECT_EQ(
      *text,
      R"({"version":1,"scope":")" + scope +
          R"(","sortOrder":2,"dictionaryId":"dict","ordinal":9223372036854775807,"rowid":9})");
  auto position = decode_full_text_cursor(*text, scope);
  ASSERT_TRUE(position && *position);
  EXPECT_EQ(**position, (FullTextPosition{2, "dict", INT64_MAX, 9}));
  EXPECT_FALSE(*decode_full_text_cursor(std::nullopt, scope));
  auto array = decode_full_text_cursor(R"([1,")" + scope + R"(",0,"d",0,1] )", scope);
  ASSERT_TRUE(array && *array);

  auto other_query = decode_full_text_cursor(*text, full_text_scope("r", kFilter));
  ASSERT_FALSE(other_query);
  EXPECT_EQ(other_query.error().message, "全文搜索分页游标与当前查询不匹配");
  EXPECT_EQ(other_query.error().details,
            (nlohmann::json{{"reason", "DICTIONARY_FULL_TEXT_CURSOR_INVALID"}}));
}

TEST(PageCursor, FullTextCursorRefusals) {
  const auto scope = full_text_scope("q", kFilter);
  auto cursor = [&](const std::string& members) {
    return R"({"version":1,"scope":")" + scope + "\"" + members + "}";
  };
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"extra key", cursor(R"(,"sortOrder":0,"dictionaryId":"d","ordinal":0,"rowid":1,"x":1)"),
       "全文搜索分页游标无效"},
      {"missing key", cursor(R"(,"sortOrder":0,"dictionaryId":"d","ordinal":0)"),
       "全文搜索分页游标无效"},
      {"repeated key",
       cursor(R"(,"sortOrder":0,"sortOrder":0,"dictionaryId":"d","ordinal":0,"rowid":1)"),
       "全文搜索分页游标无效"},
      {"version 256",
       R"({"version":256,"scope":"s","sortOrder":0,"dictionaryId":"d","ordinal":0,"rowid":1})",
       "全文搜索分页游标无效"},
      {"trailing text", cursor(R"(,"sortOrder":0,"dictionaryId":"d","ordinal":0,"rowid":1)") + "x",
       "全文搜索分页游标无效"},
      {"version 2",
       R"({"version":2,"scope":")" + scope +
           R"(","sortOrder":0,"dictionaryId":"d","ordinal":0,"rowid":1})",
       "全文搜索分页游标与当前查询不匹配"},
      {"rowid 0", cursor(R"(,"sortOrder":0,"dictionaryId":"d","ordinal":0,"rowid":0)"),
       "全文搜索分页游标与当前查询不匹配"},
      {"ordinal -1", cursor(R"(,"sortOrder":0,"dictionaryId":"d","ordinal":-1,"rowid":1)"),
       "全文搜索分页游标与当前查询不匹配"},
      {"sort order -1", cursor(R"(,"sortOrder":-1,"dictionaryId":"d","ordinal":0,"rowid":1)"),
       "全文搜索分页游标与当前查询不匹配"},
      {"empty dictionary", cursor(R"(,"sortOrder":0,"dictionaryId":"","ordinal":0,"rowid":1)"),
       "全文搜索分页游标与当前查询不匹配"},
      {"dictionary of 257 bytes",
       cursor(R"(,"sortOrder":0,"dictionaryId":")" + std::string(257, 'd') +
              R"(","ordinal":0,"rowid":1)"),
       "全文搜索分页游标与当前查询不匹配"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_full_text_cursor(c.text, scope);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_EQ(decoded.error().message, c.message) << c.name;
    EXPECT_EQ(decoded.error().code(), "INVALID_ARGUMENT");
  }

  // The length bound is checked before reading: 2,048 bytes read, 2,049 do not.
  const std::string base = cursor(R"(,"sortOrder":0,"dictionaryId":"d","ordinal":0,"rowid":1)");
  const std::string at_limit = base + std::string(kMaxFullTextCursorBytes - base.size(), ' ');
  EXPECT_TRUE(decode_full_text_cursor(at_limit, scope));
  auto over = decode_full_text_cursor(at_limit + " ", scope);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "全文搜索分页游标超过安全长度上限");
  EXPECT_EQ(over.error().details, nlohmann::json::object());

  auto too_long = encode_full_text_cursor(scope, 0, std::string(2000, 'd'), 0, 1);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message, "词典全文搜索分页游标超过安全长度上限");
  EXPECT_EQ(too_long.error().code(), "DATABASE_OPERATION_FAILED");
}

TEST(PageCursor, GroupCursor) {
  const auto scope = group_scope(GroupCursorMode::SuggestPrefix, "g", "ke");
  auto text = encode_group_cursor(scope, 40);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"version":1,"scope":")" + scope + R"(","offset":40})");
  EXPECT_EQ(decode_group_cursor(*text, scope), 40u);
  EXPECT_EQ(decode_group_cursor(std::nullopt, scope), 0u);
  EXPECT_EQ(next_group_offset(UINT64_MAX - 1, 1), UINT64_MAX);
  auto overflow = next_group_offset(UINT64_MAX, 1);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().message, "词典分组分页游标超出支持范围");

  const std::string refused[] = {
      *encode_group_cursor(group_scope(GroupCursorMode::SuggestWildcard, "g", "ke"), 40),
      R"({"version":2,"scope":")" + scope + R"(","offset":1})",
      R"({"version":1,"scope":")" + scope + R"(","offset":-1})",
      R"({"version":1,"scope":")" + scope + R"(","offset":1,"x":1})",
      *text + std::string(kMaxGroupCursorBytes - text->size() + 1, ' '),
  };
  for (const auto& cursor : refused) {
    auto decoded = decode_group_cursor(cursor, scope);
    ASSERT_FALSE(decoded) << cursor;
    EXPECT_EQ(decoded.error().message, "词典分组分页游标无效");
    EXPECT_EQ(decoded.error().details,
              (nlohmann::json{{"reason", "DICTIONARY_GROUP_CURSOR_INVALID"}}));
  }
  EXPECT_TRUE(
      decode_group_cursor(*text + std::string(kMaxGroupCursorBytes - text->size(), ' '), scope));
  EXPECT_FALSE(encode_group_cursor(std::string(600, 's'), 1));
}

}  // namespace
}  // namespace korvale::codec
