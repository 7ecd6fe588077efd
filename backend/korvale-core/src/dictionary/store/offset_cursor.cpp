#include "dictionary/store/offset_cursor.hpp"

#include <charconv>

namespace korvale::dictionary::repository {

std::string encode_offset_cursor(uint64_t offset) {
  return std::to_string(offset);
}

Result<uint64_t> decode_offset_cursor(const std::optional<std::string>& cursor) {
  if (!cursor) return uint64_t{0};
  if (cursor->size() > 20) {
    return fail(CoreError::make(ErrorKind::InvalidArgument, "分页游标超过安全长度上限"));
  }
  const std::string& text = *cursor;
  uint64_t offset = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), offset);
  if (text.empty() || (text.size() > 1 && text[0] == '0') || error != std::errc() ||
      end != text.data() + text.size()) {
    return fail(CoreError::make(ErrorKind::InvalidArgument, "分页游标无效"));
  }
  return offset;
}

Result<uint64_t> next_offset(uint64_t offset, uint64_t returned, const char* overflow_message) {
  if (returned > UINT64_MAX - offset) {
    return fail(CoreError::make(ErrorKind::InvalidArgument, overflow_message));
  }
  return offset + returned;
}

}  // namespace korvale::dictionary::repository
