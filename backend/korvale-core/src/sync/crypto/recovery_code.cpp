#include "sync/crypto/recovery_code.hpp"

#include <array>
#include <new>
#include <vector>

#include "sync/crypto/secret_memory.hpp"

namespace korvale::sync::recovery_code {

namespace {

constexpr std::string_view kHumanReadablePart = "se";
constexpr std::string_view kAlphabet = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr uint8_t kVersion = 1;
constexpr size_t kPayloadSize = 1 + 16 + 32;
constexpr size_t kChecksumSymbols = 6;
constexpr uint32_t kBech32Constant = 1;
constexpr uint32_t kBech32mConstant = 0x2bc830a3;

uint32_t polymod(const std::vector<uint8_t>& values) {
  static constexpr uint32_t kGenerator[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd,
                                             0x2a1462b3};
  uint32_t checksum = 1;
  for (const uint8_t value : values) {
    const uint32_t top = checksum >> 25;
    checksum = ((checksum & 0x1ffffff) << 5) ^ value;
    for (int i = 0; i < 5; ++i) {
      if ((top >> i) & 1) checksum ^= kGenerator[i];
    }
  }
  return checksum;
}

std::vector<uint8_t> expanded_hrp(std::string_view hrp) {
  std::vector<uint8_t> values;
  values.reserve(hrp.size() * 2 + 1);
  for (const char c : hrp) values.push_back(static_cast<uint8_t>(c) >> 5);
  values.push_back(0);
  for (const char c : hrp) values.push_back(static_cast<uint8_t>(c) & 31);
  return values;
}

uint32_t constant_of(Checksum variant) {
  return variant == Checksum::Bech32m ? kBech32mConstant : kBech32Constant;
}

// 8-bit bytes to 5-bit symbols, the last one padded with zero bits.
std::vector<uint8_t> to_symbols(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> symbols;
  symbols.reserve((bytes.size() * 8 + 4) / 5);
  uint32_t accumulator = 0;
  int bits = 0;
  for (const uint8_t byte : bytes) {
    accumulator = (accumulator << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      symbols.push_back(static_cast<uint8_t>((accumulator >> bits) & 31));
    }
  }
  if (bits > 0) symbols.push_back(static_cast<uint8_t>((accumulator << (5 - bits)) & 31));
  accumulator = 0;
  return symbols;
}

// 5-bit symbols to bytes; leftover bits at the end are dropped (the re-encoding check refuses
// any that are not zero padding).
std::vector<uint8_t> to_bytes(std::span<const uint8_t> symbols) {
  std::vector<uint8_t> bytes;
  bytes.reserve(symbols.size() * 5 / 8);
  uint32_t accumulator = 0;
  int bits = 0;
  for (const uint8_t symbol : symbols) {
    accumulator = (accumulator << 5) | symbol;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<uint8_t>((accumulator >> bits) & 0xff));
    }
  }
  accumulator = 0;
  return bytes;
}

int symbol_value(char c) {
  const auto at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

RecoveryCodeContents::RecoveryCodeContents(RecoveryCodeContents&& other) noexcept
    : workspace_id(other.workspace_id), root_key(other.root_key) {
  crypto::wipe(other.root_key.data(), other.root_key.size());
}

RecoveryCodeContents::~RecoveryCodeContents() {
  crypto::wipe(root_key.data(), root_key.size());
}

std::string encode_bech32(std::string_view hrp, std::span<const uint8_t> payload,
                          Checksum variant) {
  std::vector<uint8_t> symbols = to_symbols(payload);
  std::vector<uint8_t> checked = expanded_hrp(hrp);
  checked.insert(checked.end(), symbols.begin(), symbols.end());
  checked.insert(checked.end(), kChecksumSymbols, 0);
  const uint32_t checksum = polymod(checked) ^ constant_of(variant);
  std::string text;
  text.reserve(hrp.size() + 1 + symbols.size() + kChecksumSymbols);
  text.append(hrp);
  text.push_back('1');
  for (const uint8_t symbol : symbols) text.push_back(kAlphabet[symbol]);
  for (size_t i = 0; i < kChecksumSymbols; ++i) {
    text.push_back(kAlphabet[(checksum >> (5 * (kChecksumSymbols - 1 - i))) & 31]);
  }
  crypto::wipe_and_release(symbols);
  crypto::wipe_and_release(checked);
  return text;
}

CodeResult<std::string> encode(const ids::UuidBytes& workspace_id,
                               const crypto::RootKey& root_key) {
  crypto::SecretArray<kPayloadSize> payload;
  payload.bytes[0] = kVersion;
  std::copy(workspace_id.begin(), workspace_id.end(), payload.bytes.begin() + 1);
  std::copy(root_key.begin(), root_key.end(), payload.bytes.begin() + 17);
  try {
    return encode_bech32(kHumanReadablePart, payload.bytes, Checksum::Bech32m);
  } catch (const std::bad_alloc&) {
    return refuse(kEncodeFailed);
  }
}

CodeResult<RecoveryCodeContents> parse(std::string_view text) {
  if (text.size() > kMaxTextBytes) return refuse(kInvalidRecoveryCode);
  for (const char c : text) {
    if (c >= 'A' && c <= 'Z') return refuse(kInvalidRecoveryCode);
  }
  const auto separator = text.rfind('1');
  if (separator == std::string_view::npos) return refuse(kInvalidRecoveryCode);
  const std::string_view hrp = text.substr(0, separator);
  const std::string_view data = text.substr(separator + 1);
  if (hrp.size() != kHumanReadablePart.size()) return refuse(kInvalidRecoveryCode);
  for (size_t i = 0; i < hrp.size(); ++i) {
    const char lower = (hrp[i] >= 'A' && hrp[i] <= 'Z') ? static_cast<char>(hrp[i] + 32) : hrp[i];
    if (lower != kHumanReadablePart[i]) return refuse(kInvalidRecoveryCode);
  }
  if (data.size() < kChecksumSymbols) return refuse(kInvalidRecoveryCode);

  std::vector<uint8_t> symbols;
  crypto::WipeOnExit wipe_symbols(symbols);
  symbols.reserve(data.size());
  for (const char c : data) {
    const int value = symbol_value(c);
    if (value < 0) return refuse(kInvalidRecoveryCode);
    symbols.push_back(static_cast<uint8_t>(value));
  }
  std::vector<uint8_t> checked = expanded_hrp(hrp);
  crypto::WipeOnExit wipe_checked(checked);
  checked.insert(checked.end(), symbols.begin(), symbols.end());
  const uint32_t residue = polymod(checked);
  if (residue != kBech32mConstant && residue != kBech32Constant) {
    return refuse(kInvalidRecoveryCode);
  }

  std::vector<uint8_t> payload =
      to_bytes(std::span(symbols).first(symbols.size() - kChecksumSymbols));
  crypto::WipeOnExit wipe_payload(payload);
  if (payload.size() != kPayloadSize || payload[0] != kVersion) {
    return refuse(kInvalidRecoveryCode);
  }
  std::string canonical = encode_bech32(kHumanReadablePart, payload, Checksum::Bech32m);
  crypto::WipeOnExit wipe_canonical(canonical);
  if (canonical != text) return refuse(kInvalidRecoveryCode);

  RecoveryCodeContents contents;
  std::copy(payload.begin() + 1, payload.begin() + 17, contents.workspace_id.begin());
  std::copy(payload.begin() + 17, payload.end(), contents.root_key.begin());
  return contents;
}

}  // namespace korvale::sync::recovery_code
