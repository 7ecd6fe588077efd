// Reads the call codec's primitive values from an argument buffer in one forward pass, without
// copying the buffer: fixed-width little-endian numbers, texts and byte lists with an int32
// length. Every refusal (too few bytes, a negative length, text that is not UTF-8) raises a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bridge_generated/call_fault.hpp"

namespace korvale::bridge::wire {

class Reader {
 public:
  // Reads are bounded by `limit` (the buffer length); the caller checks the data length at the end.
  Reader(const uint8_t* data, size_t limit) : data_(data), limit_(limit) {}

  bool read_bool() { return read_u8() != 0; }
  uint8_t read_u8() { return take<uint8_t>("uint8"); }
  int32_t read_i32() { return take<int32_t>("int32"); }
  uint32_t read_u32() { return take<uint32_t>("uint32"); }
  int64_t read_i64() { return take<int64_t>("int64"); }
  uint64_t read_u64() { return take<uint64_t>("uint64"); }
  double read_f64() { return take<double>("float64"); }
  std::string read_text();
  std::vector<uint8_t> read_bytes();
  // A list count that `minimum_item_size`-byte items can fill from the bytes that are left; a
  // count the buffer cannot hold is refused before anything is allocated for it.
  size_t read_count(size_t minimum_item_size);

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
  [[noreturn]] void short_read(size_t bytes, const char* what) const;
  size_t read_length(const char* what);

  const uint8_t* data_;
  size_t limit_;
  size_t position_ = 0;
};

}  // namespace korvale::bridge::wire
