#include "sync/crypto/sealed_box.hpp"

#include <blake3.h>
#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <sodium.h>

namespace korvale::sync::crypto {

namespace {

constexpr size_t kHashSize = 32;

void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
}

// The HKDF implementation, fetched once; contexts are made per derivation.
EVP_KDF* hkdf_algorithm() {
  static EVP_KDF* const kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  return kdf;
}

bool run_hkdf(int mode, std::span<const uint8_t> salt, std::span<const uint8_t> key,
              std::span<const uint8_t> info, std::span<uint8_t> out) {
  if (out.size() > 255 * kHashSize || hkdf_algorithm() == nullptr) return false;
  EVP_KDF_CTX* context = EVP_KDF_CTX_new(hkdf_algorithm());
  if (context == nullptr) return false;
  char digest_name[] = "SHA256";
  // OpenSSL takes the buffers as non-const void pointers but only reads them; an empty input
  // still needs a pointer.
  static uint8_t empty = 0;
  const auto pointer = [](std::span<const uint8_t> bytes) {
    return bytes.empty() ? &empty : const_cast<uint8_t*>(bytes.data());
  };
  auto* key_bytes = pointer(key);
  auto* salt_bytes = pointer(salt);
  auto* info_bytes = pointer(info);
  OSSL_PARAM params[6];
  size_t count = 0;
  params[count++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
  params[count++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest_name, 0);
  params[count++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, key_bytes, key.size());
  params[count++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info_bytes, info.size());
  if (mode != EVP_KDF_HKDF_MODE_EXPAND_ONLY) {
    params[count++] =
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt_bytes, salt.size());
  }
  params[count] = OSSL_PARAM_construct_end();
  const bool done = EVP_KDF_derive(context, out.data(), out.size(), params) == 1;
  EVP_KDF_CTX_free(context);  // clears the key material it copied
  if (!done) wipe(out.data(), out.size());
  return done;
}

}  // namespace

bool hkdf_sha256_expand(std::span<const uint8_t> prk, std::span<const uint8_t> info,
                        std::span<uint8_t> out) {
  return run_hkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, {}, prk, info, out);
}

bool hkdf_sha256(std::span<const uint8_t> salt, std::span<const uint8_t> ikm,
                 std::span<const uint8_t> info, std::span<uint8_t> out) {
  return run_hkdf(EVP_KDF_HKDF_MODE_EXTRACT_AND_EXPAND, salt, ikm, info, out);
}

CodeResult<SecretKey> derive_purpose_key(const RootKey& root_key, const Id16& salt,
                                         std::string_view label, const Id16& first,
                                         const Id16& second) {
  std::vector<uint8_t> info(label.begin(), label.end());
  info.insert(info.end(), first.begin(), first.end());
  info.insert(info.end(), second.begin(), second.end());
  SecretKey key;
  if (!hkdf_sha256(salt, root_key, info, key.bytes)) return refuse(kKeyDerivationFailed);
  return key;
}

bool aead_encrypt(const SecretKey& key, const Nonce& nonce,
                  std::span<const uint8_t> associated_data, std::span<const uint8_t> plaintext,
                  uint8_t* out) {
  ensure_sodium();
  unsigned long long written = 0;
  return crypto_aead_xchacha20poly1305_ietf_encrypt(
             out, &written, plaintext.data(), plaintext.size(), associated_data.data(),
             associated_data.size(), nullptr, nonce.data(), key.data()) == 0 &&
         written == plaintext.size() + kTagSize;
}

bool aead_decrypt(const SecretKey& key, const Nonce& nonce,
                  std::span<const uint8_t> associated_data, std::span<const uint8_t> box,
                  uint8_t* out) {
  ensure_sodium();
  if (box.size() < kTagSize) return false;
  unsigned long long written = 0;
  return crypto_aead_xchacha20poly1305_ietf_decrypt(out, &written, nullptr, box.data(), box.size(),
                                                    associated_data.data(), associated_data.size(),
                                                    nonce.data(), key.data()) == 0 &&
         written == box.size() - kTagSize;
}

CodeStatus seal_with_derived_key(const RootKey& root_key, const Id16& salt, std::string_view label,
                                 const Id16& first, const Id16& second, const Nonce& nonce,
                                 std::span<const uint8_t> associated_data,
                                 std::span<const uint8_t> plaintext, std::vector<uint8_t>& out) {
  auto key = derive_purpose_key(root_key, salt, label, first, second);
  if (!key) return refuse(key.error());
  const size_t start = out.size();
  out.resize(start + plaintext.size() + kTagSize);
  if (!aead_encrypt(*key, nonce, associated_data, plaintext, out.data() + start)) {
    out.resize(start);
    return refuse(kEncryptionFailed);
  }
  return {};
}

CodeResult<std::vector<uint8_t>> open_with_derived_key(const RootKey& root_key, const Id16& salt,
                                                       std::string_view label, const Id16& first,
                                                       const Id16& second, const Nonce& nonce,
                                                       std::span<const uint8_t> associated_data,
                                                       std::span<const uint8_t> box) {
  auto key = derive_purpose_key(root_key, salt, label, first, second);
  if (!key) return refuse(key.error());
  if (box.size() < kTagSize) return refuse(kAuthenticationFailed);
  std::vector<uint8_t> plaintext(box.size() - kTagSize);
  if (!aead_decrypt(*key, nonce, associated_data, box, plaintext.data())) {
    wipe_and_release(plaintext);
    return refuse(kAuthenticationFailed);
  }
  return plaintext;
}

digest::Digest32 root_key_commitment(const RootKey& root_key) {
  blake3_hasher hasher;
  blake3_hasher_init_derive_key_raw(&hasher, kRootKeyCommitmentLabel.data(),
                                    kRootKeyCommitmentLabel.size());
  blake3_hasher_update(&hasher, root_key.data(), root_key.size());
  digest::Digest32 out;
  blake3_hasher_finalize(&hasher, out.data(), out.size());
  wipe(&hasher, sizeof hasher);
  return out;
}

bool constant_time_equal(std::span<const uint8_t> left, std::span<const uint8_t> right) {
  if (left.size() != right.size()) return false;
  return sodium_memcmp(left.data(), right.data(), left.size()) == 0;
}

}  // namespace korvale::sync::crypto
