// The page cursor of look-ups and suggestions over all dictionaries: the decimal offset of the
// next page (ASCII digits, no sign, no leading zeros). Group and full-text pages use the bound
// cursors of codec/page_cursor.hpp instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "error/core_error.hpp"

namespace korvale::dictionary::repository {

std::string encode_offset_cursor(uint64_t offset);
// 0 without a cursor; "分页游标超过安全长度上限" beyond 20 characters, "分页游标无效" for any other
// text than a decimal offset.
Result<uint64_t> decode_offset_cursor(const std::optional<std::string>& cursor);
// offset + returned, or INVALID_ARGUMENT with `overflow_message` beyond the unsigned range.
Result<uint64_t> next_offset(uint64_t offset, uint64_t returned, const char* overflow_message);

}  // namespace korvale::dictionary::repository
