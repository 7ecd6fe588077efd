// Writes the call codec's primitive values into one growable block: little-endian fixed-width
// numbers, texts and byte lists with an int32 length, no padding anywhere.
//
// The block is plain malloc memory unless the writer is given a Reallocate of its own: the
// application writes a call's arguments straight into memory the backend library allocated, so
// the buffer crosses to the library without a copy. Growth doubles the block, or takes exactly
// what a write needs when that is more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "wire/fault.hpp"

namespace korvale::bridge::wire {

// Moves `data` (null at first) of `old_capacity` bytes to a block of `new_capacity` bytes and
// returns it; null when the memory cannot be had.
using Reallocate = uint8_t* (*)(uint8_t* data, size_t old_capacity, size_t new_capacity);

inline uint8_t* malloc_reallocate(uint8_t* data, size_t, size_t new_capacity) {
  return static_cast<uint8_t*>(std::realloc(data, new_capacity));
}

// A block the writer gave up: the first `size` of `capacity` bytes are written.
struct WrittenBlock {
  uint8_t* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;
};

class Writer {
 public:
  explicit Writer(size_t initial_capacity = 64, Reallocate reallocate = &malloc_reallocate)
      : reallocate_(reallocate) {
    capacity_ = initial_capacity > 0 ? initial_capacity : 1;
    data_ = reallocate_(nullptr, 0, capacity_);
    if (data_ == nullptr) throw std::bad_alloc();
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // A block that was not taken is freed only when it is plain malloc memory; a writer with a
  // Reallocate of its own must be taken.
  ~Writer() {
    if (reallocate_ == &malloc_reallocate) std::free(data_);
  }

  void write_bool(bool value) { write_u8(value ? 1 : 0); }
  void write_u8(uint8_t value) { put(value); }
  void write_i32(int32_t value) { put(value); }
  void write_u32(uint32_t value) { put(value); }
  void write_i64(int64_t value) { put(value); }
  void write_u64(uint64_t value) { put(value); }
  void write_f64(double value) { put(value); }
  void write_text(std::string_view text) {
    write_count(text.size());
    append(text.data(), text.size());
  }
  void write_bytes(std::span<const uint8_t> bytes) {
    write_count(bytes.size());
    append(bytes.data(), bytes.size());
  }
  // A length or count; raises a fault when it does not fit an int32.
  void write_count(size_t count) {
    if (count > static_cast<size_t>(INT32_MAX)) {
      raise_fault("a reply list or text of " + std::to_string(count) +
                  " items exceeds the int32 range");
    }
    write_i32(static_cast<int32_t>(count));
  }

  size_t size() const { return size_; }
  const uint8_t* data() const { return data_; }
  // Gives the block up; the writer is empty afterwards and must not be written to again.
  WrittenBlock take() {
    WrittenBlock block{data_, size_, capacity_};
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    return block;
  }

 private:
  template <class T>
  void put(T value) {
    reserve(sizeof(T));
    std::memcpy(data_ + size_, &value, sizeof(T));
    size_ += sizeof(T);
  }
  void append(const void* bytes, size_t length) {
    if (length == 0) return;
    reserve(length);
    std::memcpy(data_ + size_, bytes, length);
    size_ += length;
  }
  void reserve(size_t more) {
    if (capacity_ - size_ < more) grow(more);
  }
  void grow(size_t more) {
    size_t capacity = capacity_ * 2;
    if (capacity - size_ < more) capacity = size_ + more;
    auto* data = reallocate_(data_, capacity_, capacity);
    if (data == nullptr) throw std::bad_alloc();
    data_ = data;
    capacity_ = capacity;
  }

  Reallocate reallocate_;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace korvale::bridge::wire
