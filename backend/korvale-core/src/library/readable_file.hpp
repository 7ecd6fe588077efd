// A user's file (or a stored file) opened for reading the one safe way: never through a symbolic
// link, only a regular file, and only the very file that was looked at. The identities taken at
// the look, at the open and after the last read must agree (same device and inode, size and
// last-write time), so a file written to or replaced while it is read is noticed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "error/core_error.hpp"
#include "fs/file.hpp"

namespace korvale::library::managed {

class ReadableFile {
 public:
  // The path's own status, not following a link. A failed look, a link, a directory or any other
  // file that is not regular is the unreadable-file error of the path.
  static Result<korvale::fs::FileStatus> look(const std::filesystem::path& path);
  // Opens the file that `look` saw. A failed open is the unreadable-file error; a different or
  // changed file is SOURCE_FILE_CHANGED.
  static Result<ReadableFile> open(const std::filesystem::path& path,
                                   const korvale::fs::FileStatus& seen);
  static Result<ReadableFile> open(const std::filesystem::path& path);

  // Reads up to buffer.size() bytes; 0 at the end. A failed read is the unreadable-file error.
  Result<size_t> read(std::span<uint8_t> buffer);
  // After the last read: the open file did not change since it was opened, and the path still
  // shows it. Returns the final identity.
  Result<korvale::fs::FileIdentity> recheck() const;

  const korvale::fs::FileIdentity& opened() const { return opened_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  ReadableFile(std::filesystem::path path, korvale::fs::File file, korvale::fs::FileIdentity opened)
      : path_(std::move(path)), file_(std::move(file)), opened_(opened) {}

  std::filesystem::path path_;
  korvale::fs::File file_;
  korvale::fs::FileIdentity opened_;
};

}  // namespace korvale::library::managed
