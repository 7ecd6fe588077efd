// The local backup file: "KVBACK01", a 16-byte salt, then records, each a 32-bit little-endian
// length and an XChaCha20-Poly1305 sealed plain record (type byte, payload). The key is the
// caller's 32-byte recovery key; the nonce is the salt and the record's index, the associated data
// the header and the index, so every record is bound to its file and its place. File contents
// travel as FileStart, FileData pieces (one zlib stream each, at most 1 MiB inflated) and FileEnd;
// one Manifest record ends the file.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/core_error.hpp"
#include "fs/file.hpp"

namespace korvale::local_backup {

inline constexpr std::string_view kBackupMagic = "KVBACK01";
inline constexpr size_t kHeaderBytes = 24;
inline constexpr size_t kKeyBytes = 32;
inline constexpr size_t kTagBytes = 16;
inline constexpr size_t kMinSealedRecord = 17;
inline constexpr size_t kMaxSealedRecord = 2'097'152;
inline constexpr size_t kMaxPayload = 2'097'120;  // a payload of 2,097,121 bytes or more is refused
inline constexpr size_t kMaxPiece = 1'048'576;

enum class BackupRecordType : uint8_t { FileStart = 1, FileData = 2, FileEnd = 3, Manifest = 4 };

using BackupHeader = std::array<uint8_t, kHeaderBytes>;

CoreError backup_error(std::string message);
// Every failure of the file system; the system's own text is dropped.
CoreError backup_io_error();

// Key, header and the next record index of one backup being written or read. The key is wiped
// when the cipher is dropped.
class BackupCipher {
 public:
  BackupCipher(const std::array<uint8_t, kKeyBytes>& key, const BackupHeader& header);
  ~BackupCipher();
  BackupCipher(BackupCipher&& other) noexcept;
  BackupCipher& operator=(BackupCipher&&) = delete;
  BackupCipher(const BackupCipher&) = delete;

  // Seals `plain` into `sealed` (plain size + 16 bytes) under the current index.
  Status seal(std::span<const uint8_t> plain, std::vector<uint8_t>& sealed) const;
  // Opens `sealed` in place; the plain record is its first size - 16 bytes.
  Status open(std::span<uint8_t> sealed) const;
  Status advance();  // "备份过大" at the last index
  uint64_t index() const { return index_; }

 private:
  std::array<uint8_t, kKeyBytes> key_;
  BackupHeader header_;
  uint64_t index_ = 0;
};

// Hyphens anywhere are ignored; what remains must be 64 hexadecimal digits ("恢复密钥格式无效").
Result<BackupCipher> parse_recovery_key(std::string_view key_text, const BackupHeader& header);

// Not empty, no backslash or NUL, no leading "/", no empty, "." or ".." segment, no drive letter
// ("C:") as first segment ("备份文件路径无效").
Status check_archive_path(std::string_view path);

// Appends one sealed record to the file and advances the cipher. The plain record is wiped before
// it is released.
Status write_backup_record(BackupCipher& cipher, fs::File& file, BackupRecordType type,
                           std::span<const uint8_t> payload);

// One zlib stream at level 1 of `piece` (at most 1 MiB) into `out`.
bool deflate_piece(std::span<const uint8_t> piece, std::vector<uint8_t>& out);

}  // namespace korvale::local_backup
