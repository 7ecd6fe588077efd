// Encrypted asset objects: the content chunks and manifests of managed files, each one sealed
// object on the drive named by an opaque object id. The scheme is deterministic and
// content-addressed: the id depends only on the workspace, the domain and the plaintext's SHA-256,
// so one plaintext always seals to the same envelope, and only a holder of the root key can name
// or open an object.
//
// Envelope: magic "SEASSET1", version 1, the domain byte (1 content chunk, 2 manifest), two zero
// bytes, the workspace id (16), the opaque object id (32), the plaintext length (8, big-endian)
// and the nonce (24) form the 92-byte header, which is also the associated data; then the
// XChaCha20-Poly1305 ciphertext and its 16-byte tag. An envelope is plaintext length + 108 bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ids/uuid.hpp"
#include "sync/crypto/sealed_box.hpp"
#include "sync/failure_code.hpp"

namespace korvale::sync::asset_crypto {

enum class AssetDomain : uint8_t { ContentChunk = 0, Manifest = 1 };

inline constexpr size_t kHeaderSize = 92;
inline constexpr size_t kEnvelopeOverhead = kHeaderSize + crypto::kTagSize;  // 108
inline constexpr uint64_t kContentChunkLimit = 16'777'216;
inline constexpr uint64_t kManifestLimit = 8'388'608;

inline constexpr std::string_view kOpaqueObjectIdLabel =
    "korvale-darurid.sync.v1.asset.opaque-object-id";
inline constexpr std::string_view kObjectKeyLabel = "korvale-darurid.sync.v1.asset.object-key";
inline constexpr std::string_view kObjectNonceLabel = "korvale-darurid.sync.v1.asset.object-nonce";
static_assert(kOpaqueObjectIdLabel.size() == 46 && kObjectKeyLabel.size() == 40 &&
              kObjectNonceLabel.size() == 42);

inline constexpr FailureCode kObjectTooLarge = "ASSET_OBJECT_TOO_LARGE";
inline constexpr FailureCode kInvalidSha256 = "INVALID_ASSET_SHA256";
inline constexpr FailureCode kDigestMismatch = "ASSET_PLAINTEXT_DIGEST_MISMATCH";
inline constexpr FailureCode kEncryptionFailed = "ASSET_ENCRYPTION_FAILED";
inline constexpr FailureCode kKeyDerivationFailed = "ASSET_KEY_DERIVATION_FAILED";
inline constexpr FailureCode kInvalidObjectId = "INVALID_ASSET_OBJECT_ID";
inline constexpr FailureCode kInvalidEnvelope = "INVALID_ASSET_ENVELOPE";
inline constexpr FailureCode kUnsupportedVersion = "UNSUPPORTED_ASSET_ENVELOPE_VERSION";
inline constexpr FailureCode kDomainMismatch = "ASSET_DOMAIN_MISMATCH";
inline constexpr FailureCode kWorkspaceMismatch = "ASSET_WORKSPACE_MISMATCH";
inline constexpr FailureCode kObjectIdMismatch = "ASSET_OBJECT_ID_MISMATCH";
inline constexpr FailureCode kAuthenticationFailed = "ASSET_AUTHENTICATION_FAILED";
inline constexpr FailureCode kNonCanonicalNonce = "NON_CANONICAL_ASSET_NONCE";

// The largest plaintext of a domain.
uint64_t plaintext_limit(AssetDomain domain);

struct SealedAssetObject {
  std::string opaque_object_id;  // 64 lower-case hex digits
  std::vector<uint8_t> envelope;
};

// Takes the plaintext over and wipes it over its whole capacity on every path.
CodeResult<SealedAssetObject> seal_asset_object(const crypto::RootKey& root_key,
                                                const ids::UuidBytes& workspace_id,
                                                AssetDomain domain,
                                                std::string_view plaintext_sha256,
                                                std::vector<uint8_t>&& plaintext);
CodeResult<std::vector<uint8_t>> open_asset_object(const crypto::RootKey& root_key,
                                                   const ids::UuidBytes& workspace_id,
                                                   AssetDomain domain,
                                                   std::string_view opaque_object_id,
                                                   std::span<const uint8_t> envelope);
CodeResult<std::string> derive_opaque_object_id(const crypto::RootKey& root_key,
                                                const ids::UuidBytes& workspace_id,
                                                AssetDomain domain,
                                                std::string_view plaintext_sha256);

}  // namespace korvale::sync::asset_crypto
