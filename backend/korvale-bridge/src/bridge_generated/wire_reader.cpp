#include "bridge_generated/wire_reader.hpp"

#include "text/unicode.hpp"

namespace korvale::bridge::wire {
namespace {

bool is_ascii(const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] >= 0x80) return false;
  }
  return true;
}

}  // namespace

void Reader::short_read(size_t bytes, const char* what) const {
  raise_fault("argument buffer too short: " + std::string(what) + " needs " +
              std::to_string(bytes) + " bytes at position " + std::to_string(position_) + ", " +
              std::to_string(remaining()) + " left");
}

size_t Reader::read_length(const char* what) {
  const int32_t length = read_i32();
  if (length < 0) {
    raise_fault("negative " + std::string(what) + " length " + std::to_string(length) +
                " at position " + std::to_string(position_ - 4));
  }
  return static_cast<size_t>(length);
}

std::string Reader::read_text() {
  const size_t length = read_length("text");
  require(length, "text");
  const auto* bytes = data_ + position_;
  std::string text(reinterpret_cast<const char*>(bytes), length);
  if (!is_ascii(bytes, length) && !korvale::text::is_valid_utf8(text)) {
    raise_fault("text at position " + std::to_string(position_) + " is not valid UTF-8");
  }
  position_ += length;
  return text;
}

std::vector<uint8_t> Reader::read_bytes() {
  const size_t length = read_length("byte list");
  require(length, "byte list");
  std::vector<uint8_t> bytes(data_ + position_, data_ + position_ + length);
  position_ += length;
  return bytes;
}

size_t Reader::read_count(size_t minimum_item_size) {
  const size_t count = read_length("list");
  if (minimum_item_size > 0 && count > remaining() / minimum_item_size) {
    raise_fault("list of " + std::to_string(count) + " items at position " +
                std::to_string(position_ - 4) + " is longer than the " +
                std::to_string(remaining()) + " bytes left");
  }
  return count;
}

}  // namespace korvale::bridge::wire
