// Secrets (root keys, derived keys, recovery codes, decrypted plaintexts) are overwritten with
// zeros before their memory goes back to the allocator. Wiping a buffer overwrites its used
// length, empties it, overwrites its whole capacity and only then releases it, so no byte of the
// secret survives in memory the allocator hands out again.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace korvale::sync::crypto {

void wipe(void* data, size_t size);
void wipe_and_release(std::vector<uint8_t>& bytes);
void wipe_and_release(std::string& text);

// A fixed-size secret that wipes itself when it dies.
template <size_t N>
struct SecretArray {
  std::array<uint8_t, N> bytes{};

  SecretArray() = default;
  explicit SecretArray(std::span<const uint8_t, N> source) {
    std::copy(source.begin(), source.end(), bytes.begin());
  }
  SecretArray(const SecretArray& other) : bytes(other.bytes) {}
  SecretArray& operator=(const SecretArray& other) {
    bytes = other.bytes;
    return *this;
  }
  ~SecretArray() { wipe(bytes.data(), N); }

  uint8_t* data() { return bytes.data(); }
  const uint8_t* data() const { return bytes.data(); }
  static constexpr size_t size() { return N; }
  std::span<const uint8_t, N> view() const { return bytes; }
};

using SecretKey = SecretArray<32>;

// A secret text or byte buffer that wipes itself when it dies or is overwritten: recovery codes
// and opened plaintexts on their way in and out of the store.
template <class Buffer>
struct SecretBuffer {
  Buffer value;

  SecretBuffer() = default;
  explicit SecretBuffer(Buffer&& source) : value(std::move(source)) {}
  SecretBuffer(SecretBuffer&& other) noexcept : value(std::move(other.value)) {}
  SecretBuffer& operator=(SecretBuffer&& other) noexcept {
    if (this != &other) {
      wipe_and_release(value);
      value = std::move(other.value);
    }
    return *this;
  }
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;
  ~SecretBuffer() { wipe_and_release(value); }
};

using SecretText = SecretBuffer<std::string>;
using SecretBytes = SecretBuffer<std::vector<uint8_t>>;

// Wipes the referenced buffer when the scope ends, whichever way it ends.
template <class Buffer>
class WipeOnExit {
 public:
  explicit WipeOnExit(Buffer& buffer) : buffer_(buffer) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() { wipe_and_release(buffer_); }

 private:
  Buffer& buffer_;
};

}  // namespace korvale::sync::crypto
