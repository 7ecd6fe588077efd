#include "digest/digest.hpp"

#include <openssl/evp.h>

namespace korvale::digest {

Blake3::Blake3() {
  blake3_hasher_init(&state_);
}

Blake3& Blake3::update(std::span<const uint8_t> bytes) {
  blake3_hasher_update(&state_, bytes.data(), bytes.size());
  return *this;
}

Blake3& Blake3::update(std::string_view text) {
  blake3_hasher_update(&state_, text.data(), text.size());
  return *this;
}

Digest32 Blake3::finish() const {
  Digest32 out;
  blake3_hasher_finalize(&state_, out.data(), out.size());
  return out;
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr);
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
}

Sha256& Sha256::update(std::span<const uint8_t> bytes) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes.data(), bytes.size());
  return *this;
}

Sha256& Sha256::update(std::string_view text) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), text.data(), text.size());
  return *this;
}

Digest32 Sha256::finish() {
  Digest32 out;
  unsigned int length = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), out.data(), &length);
  return out;
}

Digest32 blake3(std::string_view text) {
  return Blake3().update(text).finish();
}
Digest32 blake3(std::span<const uint8_t> bytes) {
  return Blake3().update(bytes).finish();
}
Digest32 sha256(std::string_view text) {
  return Sha256().update(text).finish();
}
Digest32 sha256(std::span<const uint8_t> bytes) {
  return Sha256().update(bytes).finish();
}

std::string to_hex(std::span<const uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    text[2 * i] = kHex[bytes[i] >> 4];
    text[2 * i + 1] = kHex[bytes[i] & 0x0F];
  }
  return text;
}

bool is_lower_hex64(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace korvale::digest
