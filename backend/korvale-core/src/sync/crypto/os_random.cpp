#include "sync/crypto/os_random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <chrono>

#include "sync/crypto/secret_memory.hpp"

namespace korvale::sync::crypto {

bool os_random_bytes(std::span<uint8_t> out) {
  size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      wipe(out.data(), out.size());
      return false;
    }
    filled += static_cast<size_t>(got);
  }
  return true;
}

std::optional<ids::UuidBytes> random_uuid_v7(int64_t unix_ms) {
  ids::UuidBytes bytes{};
  if (!os_random_bytes(std::span(bytes).subspan(6))) return std::nullopt;
  const auto ms = static_cast<uint64_t>(unix_ms);
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<uint8_t>(ms >> (8 * (5 - i)));
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x70);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  return bytes;
}

std::optional<ids::UuidBytes> random_uuid_v7_now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return random_uuid_v7(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace korvale::sync::crypto
