#include "bridge_generated/wire_writer.hpp"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "bridge_generated/call_fault.hpp"

namespace korvale::bridge::wire {

Writer::Writer(size_t initial_capacity) {
  capacity_ = initial_capacity > 0 ? initial_capacity : 1;
  data_ = static_cast<uint8_t*>(std::malloc(capacity_));
  if (data_ == nullptr) throw std::bad_alloc();
}

Writer::~Writer() {
  std::free(data_);
}

void Writer::grow(size_t more) {
  size_t capacity = capacity_ * 2;
  if (capacity - size_ < more) capacity = size_ + more;
  auto* data = static_cast<uint8_t*>(std::realloc(data_, capacity));
  if (data == nullptr) throw std::bad_alloc();
  data_ = data;
  capacity_ = capacity;
}

void Writer::append(const void* bytes, size_t length) {
  if (length == 0) return;
  reserve(length);
  std::memcpy(data_ + size_, bytes, length);
  size_ += length;
}

void Writer::write_count(size_t count) {
  if (count > static_cast<size_t>(INT32_MAX)) {
    raise_fault("a reply list or text of " + std::to_string(count) +
                " items exceeds the int32 range");
  }
  write_i32(static_cast<int32_t>(count));
}

void Writer::write_text(std::string_view text) {
  write_count(text.size());
  append(text.data(), text.size());
}

void Writer::write_bytes(std::span<const uint8_t> bytes) {
  write_count(bytes.size());
  append(bytes.data(), bytes.size());
}

ReplyBytes Writer::release() {
  if (size_ < capacity_) {
    // Shrinking never moves the data far; a failed shrink keeps the larger block, which is fine.
    if (auto* trimmed = static_cast<uint8_t*>(std::realloc(data_, size_ > 0 ? size_ : 1))) {
      data_ = trimmed;
    }
  }
  ReplyBytes bytes(data_, size_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  return bytes;
}

}  // namespace korvale::bridge::wire
