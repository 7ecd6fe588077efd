// Reads the call codec's primitive values from a byte buffer in one forward pass, without copying
// the buffer: fixed-width little-endian numbers, texts and byte lists with an int32 length. Every
// refusal (too few bytes, a negative length, text that is not UTF-8) raises a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "wire/fault.hpp"
#include "wire/utf8.hpp"

namespace korvale::bridge::wire {

class Reader {
 public:
  // Reads are bounded by `limit`; the caller checks at the end that the data was used up.
  Reader(const uint8_t* data, size_t limit) : data_(data), limit_(limit) {}

  bool read_bool() { return read_u8() != 0; }
  uint8_t read_u8() { return take<uint8_t>("uint8"); }
  int32_t read_i32() { return take<int32_t>("int32"); }
  uint32_t read_u32() { return take<uint32_t>("uint32"); }
  int64_t read_i64() { return take<int64_t>("int64"); }
  uint64_t read_u64() { return take<uint64_t>("uint64"); }
  double read_f64() { return take<double>("float64"); }

  std::string read_text() {
    const size_t length = read_length("text");
    require(length, "text");
    const auto* bytes = data_ + position_;
    std::string text(reinterpret_cast<const char*>(bytes), length);
    if (!is_ascii(bytes, length) && !is_valid_utf8(text)) {
      raise_fault("text at position " + std::to_string(position_) + " is not valid UTF-8");
    }
    position_ += length;
    return text;
  }

  std::vector<uint8_t> read_bytes() {
    const size_t length = read_length("byte list");
    require(length, "byte list");
    std::vector<uint8_t> bytes(data_ + position_, data_ + position_ + length);
    position_ += length;
    return bytes;
  }

  // A list count that `minimum_item_size`-byte items can fill from the bytes that are left; a
  // count the buffer cannot hold is refused before anything is allocated for it.
  size_t read_count(size_t minimum_item_size) {
    const size_t count = read_length("list");
    if (minimum_item_size > 0 && count > remaining() / minimum_item_size) {
      raise_fault("list of " + std::to_string(count) + " items at position " +
                  std::to_string(position_ - 4) + " is longer than the " +
                  std::to_string(remaining()) + " bytes left");
    }
    return count;
  }

  size_t position() const { return position_; }
  size_t remaining() const { return limit_ - position_; }

 private:
  template <class T>
  T take(const char* what) {
    require(sizeof(T), what);
    T value;
    std::memcpy(&value, data_ + position_, sizeof(T));  // the wire is little-endian, as we are
    position_ += sizeof(T);
    return value;
  }
  void require(size_t bytes, const char* what) const {
    if (bytes > remaining()) short_read(bytes, what);
  }
  [[noreturn]] void short_read(size_t bytes, const char* what) const {
    raise_fault("argument buffer too short: " + std::string(what) + " needs " +
                std::to_string(bytes) + " bytes at position " + std::to_string(position_) + ", " +
                std::to_string(remaining()) + " left");
  }
  size_t read_length(const char* what) {
    const int32_t length = read_i32();
    if (length < 0) {
      raise_fault("negative " + std::string(what) + " length " + std::to_string(length) +
                  " at position " + std::to_string(position_ - 4));
    }
    return static_cast<size_t>(length);
  }
  static bool is_ascii(const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      if (bytes[i] >= 0x80) return false;
    }
    return true;
  }

  const uint8_t* data_;
  size_t limit_;
  size_t position_ = 0;
};

}  // namespace korvale::bridge::wire
