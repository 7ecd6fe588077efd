#include "local_backup/backup_format.hpp"

#include <sodium.h>
#include <zlib.h>

#include <cstring>
#include <limits>

namespace korvale::local_backup {
namespace {

void put_u64(uint8_t* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

CoreError backup_error(std::string message) {
  return CoreError::make(ErrorKind::InvalidArgument, std::move(message));
}

CoreError backup_io_error() {
  return backup_error("本地备份读写失败，请检查可用空间与目录权限");
}

BackupCipher::BackupCipher(const std::array<uint8_t, kKeyBytes>& key, const BackupHeader& header)
    : key_(key), header_(header) {}

BackupCipher::~BackupCipher() {
  sodium_memzero(key_.data(), key_.size());
}

BackupCipher::BackupCipher(BackupCipher&& other) noexcept
    : key_(other.key_), header_(other.header_), index_(other.index_) {
  sodium_memzero(other.key_.data(), other.key_.size());
}

Status BackupCipher::seal(std::span<const uint8_t> plain, std::vector<uint8_t>& sealed) const {
  std::array<uint8_t, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES> nonce{};
  std::array<uint8_t, kHeaderBytes + 8> associated{};
  std::memcpy(nonce.data(), header_.data() + 8, 16);
  put_u64(nonce.data() + 16, index_);
  std::memcpy(associated.data(), header_.data(), kHeaderBytes);
  put_u64(associated.data() + kHeaderBytes, index_);
  sealed.resize(plain.size() + kTagBytes);
  unsigned long long length = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), &length, plain.data(), plain.size(),
                                                 associated.data(), associated.size(), nullptr,
                                                 nonce.data(), key_.data()) != 0) {
    return fail(backup_error("备份加密失败"));
  }
  return {};
}

Status BackupCipher::open(std::span<uint8_t> sealed) const {
  std::array<uint8_t, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES> nonce{};
  std::array<uint8_t, kHeaderBytes + 8> associated{};
  std::memcpy(nonce.data(), header_.data() + 8, 16);
  put_u64(nonce.data() + 16, index_);
  std::memcpy(associated.data(), header_.data(), kHeaderBytes);
  put_u64(associated.data() + kHeaderBytes, index_);
  unsigned long long length = 0;
  if (sealed.size() < kTagBytes ||
      crypto_aead_xchacha20poly1305_ietf_decrypt(
          sealed.data(), &length, nullptr, sealed.data(), sealed.size(), associated.data(),
          associated.size(), nonce.data(), key_.data()) != 0) {
    return fail(backup_error("恢复密钥不匹配或备份已损坏"));
  }
  return {};
}

Status BackupCipher::advance() {
  if (index_ == std::numeric_limits<uint64_t>::max()) return fail(backup_error("备份过大"));
  ++index_;
  return {};
}

Result<BackupCipher> parse_recovery_key(std::string_view key_text, const BackupHeader& header) {
  std::array<char, 64> digits{};
  size_t count = 0;
  bool valid = true;
  for (const char c : key_text) {
    if (c == '-') continue;
    if (count == digits.size() || hex_value(c) < 0) {
      valid = false;
      break;
    }
    digits[count++] = c;
  }
  std::array<uint8_t, kKeyBytes> key{};
  if (valid && count == digits.size()) {
    for (size_t i = 0; i < kKeyBytes; ++i) {
      key[i] = static_cast<uint8_t>(hex_value(digits[2 * i]) << 4 | hex_value(digits[2 * i + 1]));
    }
  } else {
    valid = false;
  }
  sodium_memzero(digits.data(), digits.size());
  if (!valid) return fail(backup_error("恢复密钥格式无效"));
  BackupCipher cipher(key, header);
  sodium_memzero(key.data(), key.size());
  return cipher;
}

Status check_archive_path(std::string_view path) {
  const auto invalid = [] { return fail(backup_error("备份文件路径无效")); };
  if (path.empty() || path.front() == '/' ||
      path.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
    return invalid();
  }
  bool first = true;
  for (size_t start = 0;;) {
    const size_t end = path.find('/', start);
    const auto segment = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (segment.empty() || segment == "." || segment == "..") return invalid();
    // A drive or device prefix ("C:") in front would name another volume on Windows.
    if (first && segment.size() >= 2 && segment[1] == ':' &&
        ((segment[0] >= 'A' && segment[0] <= 'Z') || (segment[0] >= 'a' && segment[0] <= 'z'))) {
      return invalid();
    }
    first = false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {};
}

Status write_backup_record(BackupCipher& cipher, fs::File& file, BackupRecordType type,
                           std::span<const uint8_t> payload) {
  if (payload.size() > kMaxPayload) return fail(backup_error("备份信息过大"));
  std::vector<uint8_t> plain(payload.size() + 1);
  plain[0] = static_cast<uint8_t>(type);
  std::memcpy(plain.data() + 1, payload.data(), payload.size());
  std::vector<uint8_t> sealed;
  auto sealed_ok = cipher.seal(plain, sealed);
  sodium_memzero(plain.data(), plain.size());
  if (!sealed_ok) return sealed_ok;
  std::array<uint8_t, 4> length{};
  for (int i = 0; i < 4; ++i) length[i] = static_cast<uint8_t>(sealed.size() >> (8 * i));
  if (!file.write_all(length) || !file.write_all(sealed)) return fail(backup_io_error());
  return cipher.advance();
}

bool deflate_piece(std::span<const uint8_t> piece, std::vector<uint8_t>& out) {
  uLongf size = compressBound(static_cast<uLong>(piece.size()));
  out.resize(size);
  if (compress2(out.data(), &size, piece.data(), static_cast<uLong>(piece.size()), 1) != Z_OK)
    return false;
  out.resize(size);
  return true;
}

}  // namespace korvale::local_backup
