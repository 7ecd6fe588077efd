#include "ids/uuid.hpp"

#include <sodium.h>

#include <chrono>
#include <mutex>

namespace korvale::ids {

namespace {

struct Generator {
  std::mutex mutex;
  UuidBytes last{};
  int64_t last_ms = -1;
};

Generator& generator() {
  static Generator instance;
  return instance;
}

void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
}

void set_version_and_variant(UuidBytes& bytes) {
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x70);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
}

// Adds one to the 74 random bits (rand_a and rand_b) that follow the timestamp, skipping the
// version and variant bits. Returns false on overflow.
bool increment_random_part(UuidBytes& bytes) {
  for (int i = 15; i >= 6; --i) {
    if (i == 6) {
      const uint8_t low = bytes[6] & 0x0F;
      if (low == 0x0F) return false;
      bytes[6] = static_cast<uint8_t>((bytes[6] & 0xF0) | (low + 1));
      return true;
    }
    if (i == 8) {
      const uint8_t low = bytes[8] & 0x3F;
      if (low == 0x3F) {
        bytes[8] &= 0xC0;
        continue;
      }
      bytes[8] = static_cast<uint8_t>((bytes[8] & 0xC0) | (low + 1));
      return true;
    }
    if (++bytes[i] != 0) return true;
  }
  return false;
}

void write_timestamp(UuidBytes& bytes, int64_t unix_ms) {
  const auto ms = static_cast<uint64_t>(unix_ms);
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<uint8_t>(ms >> (8 * (5 - i)));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string new_uuid_v7() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return new_uuid_v7_at(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::string new_uuid_v7_at(int64_t unix_ms) {
  ensure_sodium();
  auto& gen = generator();
  std::lock_guard lock(gen.mutex);
  UuidBytes bytes;
  if (unix_ms <= gen.last_ms) {
    // Same millisecond or a clock that went back: continue from the last id.
    bytes = gen.last;
    if (!increment_random_part(bytes)) {
      ++gen.last_ms;
      write_timestamp(bytes, gen.last_ms);
      randombytes_buf(bytes.data() + 6, 10);
      bytes[6] &= 0xF7;  // leave headroom for increments within this millisecond
    }
  } else {
    gen.last_ms = unix_ms;
    write_timestamp(bytes, unix_ms);
    randombytes_buf(bytes.data() + 6, 10);
    bytes[6] &= 0xF7;
  }
  set_version_and_variant(bytes);
  gen.last = bytes;
  return format_uuid(bytes);
}

std::optional<UuidBytes> parse_uuid(std::string_view text) {
  if (text.starts_with("urn:uuid:")) {
    text.remove_prefix(9);
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  const bool hyphenated = text.size() == 36;
  if (!hyphenated && text.size() != 32) return std::nullopt;
  UuidBytes bytes{};
  size_t digit = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const int value = hex_value(text[i]);
    if (value < 0) return std::nullopt;
    bytes[digit / 2] = static_cast<uint8_t>(bytes[digit / 2] | (digit % 2 ? value : value << 4));
    ++digit;
  }
  return bytes;
}

std::string format_uuid(const UuidBytes& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0F]);
  }
  return text;
}

int64_t uuid_v7_unix_ms(const UuidBytes& bytes) {
  uint64_t ms = 0;
  for (int i = 0; i < 6; ++i) ms = (ms << 8) | bytes[i];
  return static_cast<int64_t>(ms);
}

}  // namespace korvale::ids
