// The key schedule of sync objects: purpose keys derived from the workspace root key, sealed boxes
// (XChaCha20-Poly1305 under a purpose key) for segments and workspace markers, and the root-key
// commitment that lets a device recognise the right root key without storing it.
//
// Every device of a workspace uses the same labels; changing one would make every stored object
// unreadable, so they are protocol constants.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "digest/digest.hpp"
#include "ids/uuid.hpp"
#include "sync/crypto/secret_memory.hpp"
#include "sync/failure_code.hpp"

namespace korvale::sync::crypto {

inline constexpr std::string_view kSegmentKeyLabel = "korvale-darurid.sync.v1.segment-key";
inline constexpr std::string_view kWorkspaceMarkerKeyLabel =
    "korvale-darurid.sync.v1.workspace-marker-key";
inline constexpr std::string_view kRootKeyCommitmentLabel =
    "korvale-darurid.sync.v1.root-key-commitment";
static_assert(kSegmentKeyLabel.size() == 35 && kWorkspaceMarkerKeyLabel.size() == 44 &&
              kRootKeyCommitmentLabel.size() == 43);

inline constexpr size_t kRootKeySize = 32;
inline constexpr size_t kNonceSize = 24;
inline constexpr size_t kTagSize = 16;

using RootKey = std::array<uint8_t, kRootKeySize>;
using Nonce = std::array<uint8_t, kNonceSize>;
using Id16 = ids::UuidBytes;

inline constexpr FailureCode kKeyDerivationFailed = "KEY_DERIVATION_FAILED";
inline constexpr FailureCode kEncryptionFailed = "ENCRYPTION_FAILED";
inline constexpr FailureCode kAuthenticationFailed = "AUTHENTICATION_FAILED";

// HKDF with HMAC-SHA-256 (RFC 5869): extract with `salt`, expand to `length` bytes (at most
// 255 * 32) with `info`. False only when the primitive fails.
[[nodiscard]] bool hkdf_sha256(std::span<const uint8_t> salt, std::span<const uint8_t> ikm,
                               std::span<const uint8_t> info, std::span<uint8_t> out);
// The expand step alone, with `prk` as the pseudorandom key.
[[nodiscard]] bool hkdf_sha256_expand(std::span<const uint8_t> prk, std::span<const uint8_t> info,
                                      std::span<uint8_t> out);

// HKDF: salt = the 16-byte salt, key material = the root key, info = label || first || second.
CodeResult<SecretKey> derive_purpose_key(const RootKey& root_key, const Id16& salt,
                                         std::string_view label, const Id16& first,
                                         const Id16& second);

// The ciphertext followed by the 16-byte tag, appended to `out`.
CodeStatus seal_with_derived_key(const RootKey& root_key, const Id16& salt, std::string_view label,
                                 const Id16& first, const Id16& second, const Nonce& nonce,
                                 std::span<const uint8_t> associated_data,
                                 std::span<const uint8_t> plaintext, std::vector<uint8_t>& out);

// The plaintext, 16 bytes shorter than the box; AUTHENTICATION_FAILED when the tag does not
// verify (wrong key, nonce, associated data, a changed byte, a box shorter than the tag).
CodeResult<std::vector<uint8_t>> open_with_derived_key(const RootKey& root_key, const Id16& salt,
                                                       std::string_view label, const Id16& first,
                                                       const Id16& second, const Nonce& nonce,
                                                       std::span<const uint8_t> associated_data,
                                                       std::span<const uint8_t> box);

// BLAKE3 in key-derivation mode: the commitment label as context, the root key as key material.
digest::Digest32 root_key_commitment(const RootKey& root_key);

// Equality whose time does not depend on where the values differ.
bool constant_time_equal(std::span<const uint8_t> left, std::span<const uint8_t> right);

// XChaCha20-Poly1305 under a ready key, for the asset envelope: `out` receives plaintext size +
// 16 bytes.
[[nodiscard]] bool aead_encrypt(const SecretKey& key, const Nonce& nonce,
                                std::span<const uint8_t> associated_data,
                                std::span<const uint8_t> plaintext, uint8_t* out);
[[nodiscard]] bool aead_decrypt(const SecretKey& key, const Nonce& nonce,
                                std::span<const uint8_t> associated_data,
                                std::span<const uint8_t> box, uint8_t* out);

}  // namespace korvale::sync::crypto
