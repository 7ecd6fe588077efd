// Page cursors of the dictionary searches: opaque texts (the compact JSON of a cursor record) that
// continue only the query they were issued for. Each cursor carries a scope, the BLAKE3 digest of
// a domain text and the request's parts, and is refused for any other query, dictionary set, group
// or mode. A refused cursor never falls back to the first page.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/core_error.hpp"

namespace korvale::codec {

// The keyset position after the last row of a full-text page.
struct FullTextCursor {
  uint8_t version = 0;
  std::string scope;
  int64_t sortOrder = 0;
  std::string dictionaryId;
  int64_t ordinal = 0;
  int64_t rowid = 0;
  bool operator==(const FullTextCursor&) const = default;
};

// The number of results of a group request already returned.
struct DictionaryGroupCursor {
  uint8_t version = 0;
  std::string scope;
  uint64_t offset = 0;
  bool operator==(const DictionaryGroupCursor&) const = default;
};

struct FullTextPosition {
  int64_t sortOrder = 0;
  std::string dictionaryId;
  int64_t ordinal = 0;
  int64_t rowid = 0;
  bool operator==(const FullTextPosition&) const = default;
};

inline constexpr size_t kMaxFullTextCursorBytes = 2048;
inline constexpr size_t kMaxGroupCursorBytes = 512;

// BLAKE3 over the domain text, a zero byte, then each part as its byte length (u64
// little-endian) and its bytes; 64 lower-case hex digits.
std::string cursor_scope(std::string_view domain, std::span<const std::string_view> parts);

// Full-text search over the enabled dictionaries: the normalized query expression, then the
// dictionary filter sorted by bytes with repeats removed.
std::string full_text_scope(std::string_view normalized_query,
                            std::span<const std::string> dictionary_filter);

enum class GroupCursorMode : uint8_t { FullText, Lookup, SuggestPrefix, SuggestWildcard };
// Requests within a dictionary group: the mode's text, the group id and the normalized text.
std::string group_scope(GroupCursorMode mode, std::string_view group_id,
                        std::string_view normalized_text);

// The cursor after `position` (its ordinal clamped to the signed range). A text over 2,048 bytes
// fails with the DATABASE_OPERATION_FAILED error "词典全文搜索分页游标超过安全长度上限".
Result<std::string> encode_full_text_cursor(std::string_view scope, int64_t sort_order,
                                            std::string_view dictionary_id, uint64_t ordinal,
                                            int64_t rowid);

// No cursor: no position. A cursor over 2,048 bytes, unreadable, or not of this query fails with
// INVALID_ARGUMENT ("全文搜索分页游标超过安全长度上限", "全文搜索分页游标无效",
// "全文搜索分页游标与当前查询不匹配"; the last two with reason
// DICTIONARY_FULL_TEXT_CURSOR_INVALID).
Result<std::optional<FullTextPosition>> decode_full_text_cursor(
    std::optional<std::string_view> cursor, std::string_view scope);

// A text over 512 bytes fails with "词典分组分页游标超过安全长度上限" (DATABASE_OPERATION_FAILED).
Result<std::string> encode_group_cursor(std::string_view scope, uint64_t offset);

// The offset of the next page; beyond the unsigned range fails with "词典分组分页游标超出支持范围".
Result<uint64_t> next_group_offset(uint64_t offset, uint64_t returned);

// No cursor: offset 0. Over 512 bytes, unreadable, another version or another scope fails with
// INVALID_ARGUMENT "词典分组分页游标无效", reason DICTIONARY_GROUP_CURSOR_INVALID.
Result<uint64_t> decode_group_cursor(std::optional<std::string_view> cursor,
                                     std::string_view scope);

}  // namespace korvale::codec
