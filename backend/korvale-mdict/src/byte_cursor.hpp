// A bounds-checked reader of big-endian numbers and byte runs over a buffer; every read that would
// pass the end fails instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvale::mdict {

class ByteCursor {
 public:
  explicit ByteCursor(std::string_view bytes) : bytes_(bytes) {}

  size_t position() const { return position_; }
  size_t remaining() const { return bytes_.size() - position_; }
  bool at_end() const { return position_ == bytes_.size(); }

  std::optional<uint64_t> be(size_t width) {
    if (remaining() < width) return std::nullopt;
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
      value = value << 8 | static_cast<uint8_t>(bytes_[position_ + i]);
    }
    position_ += width;
    return value;
  }

  std::optional<std::string_view> take(uint64_t count) {
    if (remaining() < count) return std::nullopt;
    const auto run = bytes_.substr(position_, static_cast<size_t>(count));
    position_ += static_cast<size_t>(count);
    return run;
  }

 private:
  std::string_view bytes_;
  size_t position_ = 0;
};

}  // namespace korvale::mdict
