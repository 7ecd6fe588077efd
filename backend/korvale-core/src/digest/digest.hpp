// Content digests: BLAKE3 (page cursors, semantic keys, sync objects) and SHA-256 (file and
// manifest hashes), with lower-case hex text.
#pragma once

#include <blake3.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvale::digest {

using Digest32 = std::array<uint8_t, 32>;

class Blake3 {
 public:
  Blake3();
  Blake3& update(std::span<const uint8_t> bytes);
  Blake3& update(std::string_view text);
  Digest32 finish() const;

 private:
  blake3_hasher state_;
};

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  Sha256& update(std::span<const uint8_t> bytes);
  Sha256& update(std::string_view text);
  Digest32 finish();

 private:
  void* context_;  // EVP_MD_CTX
};

Digest32 blake3(std::string_view text);
Digest32 blake3(std::span<const uint8_t> bytes);
Digest32 sha256(std::string_view text);
Digest32 sha256(std::span<const uint8_t> bytes);

std::string to_hex(std::span<const uint8_t> bytes);
inline std::string blake3_hex(std::string_view text) {
  return to_hex(blake3(text));
}
inline std::string sha256_hex(std::string_view text) {
  return to_hex(sha256(text));
}
// True for exactly 64 lower-case hexadecimal digits.
bool is_lower_hex64(std::string_view text);

}  // namespace korvale::digest
