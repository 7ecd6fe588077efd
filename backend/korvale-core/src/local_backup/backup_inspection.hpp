// Reading a backup back: every record is authenticated and unpacked, every file's length and
// SHA-256 recomputed and compared with its FileEnd record, and the manifest checked against what
// was read. Nothing is written. Memory stays within one sealed record and one inflated piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "error/core_error.hpp"
#include "local_backup/backup_manifest.hpp"

namespace korvale::local_backup {

// Where the bytes of a backup come from.
class BackupSource {
 public:
  virtual ~BackupSource() = default;
  // Fills `out` from the start as far as the source goes; the count read, or none on a failure.
  virtual std::optional<size_t> read(std::span<uint8_t> out) = 0;
};

Result<BackupReport> read_backup(BackupSource& source, std::string_view key_text);
Result<BackupReport> read_backup(const std::string& backup_path, std::string_view key_text);

}  // namespace korvale::local_backup
