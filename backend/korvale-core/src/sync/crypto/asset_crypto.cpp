#include "sync/crypto/asset_crypto.hpp"

#include <array>
#include <cstring>
#include <optional>

#include "digest/digest.hpp"
#include "sync/crypto/secret_memory.hpp"

namespace korvale::sync::asset_crypto {

namespace {

using Digest32 = digest::Digest32;

constexpr std::string_view kMagic = "SEASSET1";
constexpr uint8_t kEnvelopeVersion = 1;
constexpr uint8_t kInfoVersion = 0x01;

// Offsets of the header fields.
constexpr size_t kVersionAt = 8;
constexpr size_t kDomainAt = 9;
constexpr size_t kReservedAt = 10;
constexpr size_t kWorkspaceAt = 12;
constexpr size_t kObjectIdAt = 28;
constexpr size_t kLengthAt = 60;
constexpr size_t kNonceAt = 68;

uint8_t domain_byte(AssetDomain domain) {
  return static_cast<uint8_t>(static_cast<uint8_t>(domain) + 1);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// 64 lower-case hex digits to 32 bytes.
std::optional<Digest32> parse_hex32(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  Digest32 out{};
  for (size_t i = 0; i < 32; ++i) {
    const int high = hex_digit(text[2 * i]);
    const int low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return out;
}

void put_u64_be(uint8_t* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * (7 - i)));
}

uint64_t get_u64_be(const uint8_t* in) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | in[i];
  return value;
}

// HKDF over the root key with the workspace id as salt and info = label, 0x01, the domain byte
// and 32 bytes (the plaintext digest for the object id, the object id for the object key).
std::optional<crypto::SecretKey> derive_asset_value(const crypto::RootKey& root_key,
                                                    const ids::UuidBytes& workspace_id,
                                                    std::string_view label, AssetDomain domain,
                                                    const Digest32& input) {
  std::array<uint8_t, 46 + 2 + 32> info{};
  std::memcpy(info.data(), label.data(), label.size());
  size_t at = label.size();
  info[at++] = kInfoVersion;
  info[at++] = domain_byte(domain);
  std::memcpy(info.data() + at, input.data(), input.size());
  at += input.size();
  crypto::SecretKey out;
  if (!crypto::hkdf_sha256(workspace_id, root_key, std::span(info).first(at), out.bytes)) {
    return std::nullopt;
  }
  return out;
}

// HKDF-Expand with the object key as pseudorandom key and info = label, 0x01, workspace id,
// domain byte, object id and the plaintext length (big-endian); the first 24 bytes.
std::optional<crypto::Nonce> derive_object_nonce(const crypto::SecretKey& object_key,
                                                 const ids::UuidBytes& workspace_id,
                                                 AssetDomain domain, const Digest32& object_id,
                                                 uint64_t length) {
  std::array<uint8_t, 42 + 1 + 16 + 1 + 32 + 8> info{};
  std::memcpy(info.data(), kObjectNonceLabel.data(), kObjectNonceLabel.size());
  size_t at = kObjectNonceLabel.size();
  info[at++] = kInfoVersion;
  std::memcpy(info.data() + at, workspace_id.data(), workspace_id.size());
  at += workspace_id.size();
  info[at++] = domain_byte(domain);
  std::memcpy(info.data() + at, object_id.data(), object_id.size());
  at += object_id.size();
  put_u64_be(info.data() + at, length);
  crypto::SecretArray<32> block;
  if (!crypto::hkdf_sha256_expand(object_key.bytes, info, block.bytes)) return std::nullopt;
  crypto::Nonce nonce{};
  std::memcpy(nonce.data(), block.data(), nonce.size());
  return nonce;
}

std::optional<Digest32> object_id_of(const crypto::RootKey& root_key,
                                     const ids::UuidBytes& workspace_id, AssetDomain domain,
                                     const Digest32& plaintext_digest) {
  auto value =
      derive_asset_value(root_key, workspace_id, kOpaqueObjectIdLabel, domain, plaintext_digest);
  if (!value) return std::nullopt;
  Digest32 id{};
  std::memcpy(id.data(), value->data(), id.size());
  return id;
}

}  // namespace

uint64_t plaintext_limit(AssetDomain domain) {
  return domain == AssetDomain::Manifest ? kManifestLimit : kContentChunkLimit;
}

CodeResult<SealedAssetObject> seal_asset_object(const crypto::RootKey& root_key,
                                                const ids::UuidBytes& workspace_id,
                                                AssetDomain domain,
                                                std::string_view plaintext_sha256,
                                                std::vector<uint8_t>&& plaintext_in) {
  std::vector<uint8_t> plaintext = std::move(plaintext_in);
  crypto::WipeOnExit wipe_plaintext(plaintext);
  const uint64_t length = plaintext.size();
  if (length == 0 || length > plaintext_limit(domain)) return refuse(kObjectTooLarge);
  const auto expected_digest = parse_hex32(plaintext_sha256);
  if (!expected_digest) return refuse(kInvalidSha256);
  if (digest::sha256(plaintext) != *expected_digest) return refuse(kDigestMismatch);

  const auto object_id = object_id_of(root_key, workspace_id, domain, *expected_digest);
  if (!object_id) return refuse(kKeyDerivationFailed);
  const auto object_key =
      derive_asset_value(root_key, workspace_id, kObjectKeyLabel, domain, *object_id);
  if (!object_key) return refuse(kKeyDerivationFailed);
  const auto nonce = derive_object_nonce(*object_key, workspace_id, domain, *object_id, length);
  if (!nonce) return refuse(kKeyDerivationFailed);

  SealedAssetObject sealed;
  sealed.envelope.resize(kEnvelopeOverhead + length);
  uint8_t* header = sealed.envelope.data();
  std::memcpy(header, kMagic.data(), kMagic.size());
  header[kVersionAt] = kEnvelopeVersion;
  header[kDomainAt] = domain_byte(domain);
  header[kReservedAt] = 0;
  header[kReservedAt + 1] = 0;
  std::memcpy(header + kWorkspaceAt, workspace_id.data(), workspace_id.size());
  std::memcpy(header + kObjectIdAt, object_id->data(), object_id->size());
  put_u64_be(header + kLengthAt, length);
  std::memcpy(header + kNonceAt, nonce->data(), nonce->size());
  if (!crypto::aead_encrypt(*object_key, *nonce, std::span(header, kHeaderSize), plaintext,
                            header + kHeaderSize)) {
    return refuse(kEncryptionFailed);
  }
  sealed.opaque_object_id = digest::to_hex(*object_id);
  return sealed;
}

CodeResult<std::vector<uint8_t>> open_asset_object(const crypto::RootKey& root_key,
                                                   const ids::UuidBytes& workspace_id,
                                                   AssetDomain domain,
                                                   std::string_view opaque_object_id,
                                                   std::span<const uint8_t> envelope) {
  const auto requested_id = parse_hex32(opaque_object_id);
  if (!requested_id) return refuse(kInvalidObjectId);
  if (envelope.size() < kEnvelopeOverhead ||
      std::memcmp(envelope.data(), kMagic.data(), kMagic.size()) != 0 ||
      envelope[kReservedAt] != 0 || envelope[kReservedAt + 1] != 0) {
    return refuse(kInvalidEnvelope);
  }
  if (envelope[kVersionAt] != kEnvelopeVersion) return refuse(kUnsupportedVersion);
  if (envelope[kDomainAt] != domain_byte(domain)) return refuse(kDomainMismatch);
  if (std::memcmp(envelope.data() + kWorkspaceAt, workspace_id.data(), workspace_id.size()) != 0) {
    return refuse(kWorkspaceMismatch);
  }
  if (std::memcmp(envelope.data() + kObjectIdAt, requested_id->data(), requested_id->size()) != 0) {
    return refuse(kObjectIdMismatch);
  }
  const uint64_t length = get_u64_be(envelope.data() + kLengthAt);
  if (length == 0 || length > plaintext_limit(domain)) return refuse(kObjectTooLarge);
  if (envelope.size() != length + kEnvelopeOverhead) return refuse(kInvalidEnvelope);

  const auto object_key =
      derive_asset_value(root_key, workspace_id, kObjectKeyLabel, domain, *requested_id);
  if (!object_key) return refuse(kKeyDerivationFailed);
  crypto::Nonce stored_nonce{};
  std::memcpy(stored_nonce.data(), envelope.data() + kNonceAt, stored_nonce.size());
  std::vector<uint8_t> plaintext(length);
  if (!crypto::aead_decrypt(*object_key, stored_nonce, envelope.first(kHeaderSize),
                            envelope.subspan(kHeaderSize), plaintext.data())) {
    crypto::wipe_and_release(plaintext);
    return refuse(kAuthenticationFailed);
  }
  const auto derived_nonce =
      derive_object_nonce(*object_key, workspace_id, domain, *requested_id, length);
  if (!derived_nonce || !crypto::constant_time_equal(*derived_nonce, stored_nonce)) {
    crypto::wipe_and_release(plaintext);
    return refuse(derived_nonce ? kNonCanonicalNonce : kKeyDerivationFailed);
  }
  const auto content_id = object_id_of(root_key, workspace_id, domain, digest::sha256(plaintext));
  if (!content_id || *content_id != *requested_id) {
    crypto::wipe_and_release(plaintext);
    return refuse(content_id ? kObjectIdMismatch : kKeyDerivationFailed);
  }
  return plaintext;
}

CodeResult<std::string> derive_opaque_object_id(const crypto::RootKey& root_key,
                                                const ids::UuidBytes& workspace_id,
                                                AssetDomain domain,
                                                std::string_view plaintext_sha256) {
  const auto digest = parse_hex32(plaintext_sha256);
  if (!digest) return refuse(kInvalidSha256);
  const auto object_id = object_id_of(root_key, workspace_id, domain, *digest);
  if (!object_id) return refuse(kKeyDerivationFailed);
  return digest::to_hex(*object_id);
}

}  // namespace korvale::sync::asset_crypto
