// The two byte buffers that cross the library boundary. Both are plain malloc allocations, so the
// side that receives one can free it without knowing who allocated it:
// - ArgumentBuffer: the encoded arguments of one call. The application writes them into memory
//   that the library allocated (bridge_byte_buffer_new/resize); the call hands it back, and the
//   library frees it once decoding ends, whether decoding succeeded or not.
// - ReplyBytes: one encoded reply, handed to the host runtime without a copy; the receiver frees
//   it with free_zero_copy_buffer_u8, or the library frees it when the receiver refuses it.
// Arguments and replies can carry secrets (recovery codes, opened plaintexts), so both are
// overwritten with zeros over their whole allocation before they go back to the allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "wire/writer.hpp"

namespace korvale::bridge {

// Overwrites the whole malloc block with zeros, then frees it; null is ignored.
void release_wiped(void* data);

// A Reallocate for a writer of a secret reply: the old block is wiped, never left behind by a
// growth.
uint8_t* wiping_reallocate(uint8_t* data, size_t old_capacity, size_t new_capacity);

class ArgumentBuffer {
 public:
  // Takes ownership of `data` at once, also when the lengths are inconsistent (check() reports
  // that), so the buffer is freed on every path.
  ArgumentBuffer(uint8_t* data, int32_t buffer_length, int32_t data_length)
      : data_(data), buffer_length_(buffer_length), data_length_(data_length) {}
  ArgumentBuffer(const ArgumentBuffer&) = delete;
  ArgumentBuffer& operator=(const ArgumentBuffer&) = delete;
  ~ArgumentBuffer() { free(); }

  // Raises a fault when the lengths cannot describe this buffer.
  void check() const;
  const uint8_t* data() const { return data_; }
  size_t buffer_length() const { return static_cast<size_t>(buffer_length_); }
  size_t data_length() const { return static_cast<size_t>(data_length_); }
  // Raises a fault unless exactly data_length() bytes were read; frees the buffer either way.
  void finish(size_t bytes_read);
  void free() {
    release_wiped(data_);
    data_ = nullptr;
  }

 private:
  uint8_t* data_;
  int32_t buffer_length_;
  int32_t data_length_;
};

class ReplyBytes {
 public:
  ReplyBytes() = default;
  ReplyBytes(uint8_t* data, size_t length) : data_(data), length_(length) {}
  ReplyBytes(ReplyBytes&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), length_(std::exchange(other.length_, 0)) {}
  ReplyBytes& operator=(ReplyBytes&& other) noexcept {
    if (this != &other) {
      release_wiped(data_);
      data_ = std::exchange(other.data_, nullptr);
      length_ = std::exchange(other.length_, 0);
    }
    return *this;
  }
  ReplyBytes(const ReplyBytes&) = delete;
  ReplyBytes& operator=(const ReplyBytes&) = delete;
  ~ReplyBytes() { release_wiped(data_); }

  uint8_t* data() const { return data_; }
  size_t length() const { return length_; }
  // Gives up ownership: the receiver frees the bytes from now on.
  uint8_t* release() {
    length_ = 0;
    return std::exchange(data_, nullptr);
  }

 private:
  uint8_t* data_ = nullptr;
  size_t length_ = 0;
};

// The bytes a writer holds, trimmed to their exact length, as one reply; the writer is empty
// afterwards.
inline ReplyBytes take_reply(wire::Writer& writer) {
  auto block = writer.take();
  if (block.size < block.capacity) {
    // Shrinking never moves the data far; a failed shrink keeps the larger block, which is fine.
    if (auto* trimmed =
            static_cast<uint8_t*>(std::realloc(block.data, block.size > 0 ? block.size : 1))) {
      block.data = trimmed;
    }
  }
  return ReplyBytes(block.data, block.size);
}

}  // namespace korvale::bridge
