// Page cursors of the dictionary store. A look-up or suggestion page over all dictionaries hands
// out the decimal offset of the next page; group pages and full-text pages hand out compact JSON
// bound to their request by a BLAKE3 scope digest, so a cursor continues only the query it was
// issued for.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/core_error.hpp"

namespace korvale::dictionary::repository {

// BLAKE3 of the domain text, a NUL byte, then each part as its u64 little-endian byte length and
// its bytes; lower-case hex.
std::string cursor_scope(std::string_view domain, std::span<const std::string_view> parts);
// The scope of a group request: kind "lookup", "suggest-prefix", "suggest-wildcard" or
// "full-text", the group id and the normalised query.
std::string group_cursor_scope(std::string_view kind, std::string_view group_id,
                               std::string_view normalized_query);

// {"version":1,"scope":...,"offset":...}
Result<std::string> encode_group_cursor(std::string_view scope, uint64_t offset);
// The offset of a group cursor (0 without one); "词典分组分页游标无效" for anything else.
Result<uint64_t> decode_group_cursor(const std::optional<std::string>& cursor,
                                     std::string_view scope);

struct FullTextCursor {
  uint8_t version = 1;
  std::string scope;
  int64_t sort_order = 0;
  std::string dictionary_id;
  int64_t ordinal = 0;
  int64_t rowid = 0;
};

Result<std::string> encode_full_text_cursor(const FullTextCursor& cursor);
// The keyset position after which the next page starts; nullopt without a cursor.
Result<std::optional<FullTextCursor>> decode_full_text_cursor(
    const std::optional<std::string>& cursor, std::string_view scope);

// The decimal offset cursor of look-ups and suggestions over all dictionaries.
std::string encode_offset_cursor(uint64_t offset);
Result<uint64_t> decode_offset_cursor(const std::optional<std::string>& cursor);

}  // namespace korvale::dictionary::repository
