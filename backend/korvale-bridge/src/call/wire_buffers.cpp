#include "call/wire_buffers.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "call/call_fault.hpp"

namespace korvale::bridge {

void release_wiped(void* data) {
  if (data == nullptr) return;
  // explicit_bzero is not removed as a dead store before the free.
  explicit_bzero(data, malloc_usable_size(data));
  std::free(data);
}

uint8_t* wiping_reallocate(uint8_t* data, size_t old_capacity, size_t new_capacity) {
  auto* fresh = static_cast<uint8_t*>(std::malloc(new_capacity));
  if (fresh == nullptr) return nullptr;
  if (data != nullptr) {
    std::memcpy(fresh, data, std::min(old_capacity, new_capacity));
    release_wiped(data);
  }
  return fresh;
}

void ArgumentBuffer::check() const {
  if (buffer_length_ < 0 || data_length_ < 0) {
    raise_fault("argument buffer with a negative length");
  }
  if (data_length_ > buffer_length_) {
    raise_fault("argument data length " + std::to_string(data_length_) +
                " exceeds the buffer length " + std::to_string(buffer_length_));
  }
  if (data_ == nullptr && buffer_length_ > 0) raise_fault("argument buffer missing");
}

void ArgumentBuffer::finish(size_t bytes_read) {
  free();
  if (bytes_read != data_length()) {
    raise_fault("argument buffer holds " + std::to_string(data_length()) + " bytes but the " +
                "arguments took " + std::to_string(bytes_read));
  }
}

}  // namespace korvale::bridge
