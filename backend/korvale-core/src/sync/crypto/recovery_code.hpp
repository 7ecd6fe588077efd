// The recovery code: the text that carries a workspace's id and root key to another device.
// Bech32m (BIP 350) with the human-readable part "se" over a 49-byte payload (version 1, the
// 16-byte workspace id, the 32-byte root key): always 88 lower-case characters beginning "se1".
// Only the exact text that encoding produces is accepted back.
#pragma once

#include <string>
#include <string_view>

#include "ids/uuid.hpp"
#include "sync/crypto/sealed_box.hpp"
#include "sync/failure_code.hpp"

namespace korvale::sync::recovery_code {

inline constexpr FailureCode kInvalidRecoveryCode = "INVALID_RECOVERY_CODE";
inline constexpr FailureCode kEncodeFailed = "RECOVERY_CODE_ENCODE_FAILED";
inline constexpr size_t kMaxTextBytes = 256;

// Wipes itself when it dies.
struct RecoveryCodeContents {
  ids::UuidBytes workspace_id{};
  crypto::RootKey root_key{};

  RecoveryCodeContents() = default;
  RecoveryCodeContents(const RecoveryCodeContents&) = delete;
  RecoveryCodeContents& operator=(const RecoveryCodeContents&) = delete;
  RecoveryCodeContents(RecoveryCodeContents&& other) noexcept;
  RecoveryCodeContents& operator=(RecoveryCodeContents&&) = delete;
  ~RecoveryCodeContents();
};

// The code text; the caller wipes it when done (crypto::wipe_and_release).
CodeResult<std::string> encode(const ids::UuidBytes& workspace_id, const crypto::RootKey& root_key);
CodeResult<RecoveryCodeContents> parse(std::string_view text);

// Bech32 building blocks, exposed for the tests of the checksum variants.
enum class Checksum { Bech32, Bech32m };
std::string encode_bech32(std::string_view hrp, std::span<const uint8_t> payload, Checksum variant);

}  // namespace korvale::sync::recovery_code
