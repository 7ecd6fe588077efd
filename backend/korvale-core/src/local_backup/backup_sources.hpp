// What a backup copies: the scan of a root folder into files with their archive paths, and the
// verified snapshot that stands in for every SQLite database among them (taken through SQLite's
// online backup API, so a database being written in WAL mode is copied with its WAL content).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "error/core_error.hpp"

namespace korvale::local_backup {

struct BackupSourceFile {
  std::string archive_path;  // label "/" path below the root
  std::string source_path;   // below the canonical root
  bool operator==(const BackupSourceFile&) const = default;
};

using DatabaseCounts = std::map<std::string, uint64_t>;

// Appends the files below `folder`. Only folders and regular files may be met: a symbolic link or
// a folder on another device (a mount point) fails with "资料目录包含符号链接，请先整理目录再备份",
// a FIFO, socket or device with the I/O error. -wal, -shm and -journal files beside their database
// are left out.
Status collect_root_files(const std::string& folder, const std::string& prefix,
                          std::vector<BackupSourceFile>& files);

// Whether the file starts with the 16-byte SQLite header; the I/O error when it is no regular file.
Result<bool> is_sqlite_database(const std::string& path);

// Copies the database into a new file at `snapshot_path`, checks it and counts the rows of the
// learning tables it has.
Result<DatabaseCounts> snapshot_database(const std::string& source_path,
                                         const std::string& snapshot_path);

}  // namespace korvale::local_backup
