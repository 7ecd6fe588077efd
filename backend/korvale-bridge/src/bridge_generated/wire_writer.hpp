// Writes the call codec's primitive values into a growable malloc buffer that becomes one reply
// without a copy (ReplyBytes). Little-endian fixed-width numbers; texts and byte lists with an
// int32 length; no padding anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "bridge_generated/wire_buffers.hpp"

namespace korvale::bridge::wire {

class Writer {
 public:
  explicit Writer(size_t initial_capacity = 64);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer();

  void write_bool(bool value) { write_u8(value ? 1 : 0); }
  void write_u8(uint8_t value) { put(value); }
  void write_i32(int32_t value) { put(value); }
  void write_u32(uint32_t value) { put(value); }
  void write_i64(int64_t value) { put(value); }
  void write_u64(uint64_t value) { put(value); }
  void write_f64(double value) { put(value); }
  void write_text(std::string_view text);
  void write_bytes(std::span<const uint8_t> bytes);
  // A length or count; raises a fault when it does not fit an int32.
  void write_count(size_t count);

  size_t size() const { return size_; }
  // The bytes written, trimmed to their exact length; the writer is empty afterwards.
  ReplyBytes release();

 private:
  template <class T>
  void put(T value) {
    reserve(sizeof(T));
    std::memcpy(data_ + size_, &value, sizeof(T));
    size_ += sizeof(T);
  }
  void append(const void* bytes, size_t length);
  void reserve(size_t more) {
    if (capacity_ - size_ < more) grow(more);
  }
  void grow(size_t more);

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace korvale::bridge::wire
