// A user's file (or a stored file) opened for reading the one safe way: never through a symbolic
// link, only a regular file, and only the very file that was looked at. The stamps taken at the
// look, at the open and after the last read must agree (same device and inode, size and
// last-write time), so a file written to or replaced while it is read is noticed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "error/core_error.hpp"
#include "library/library_errors.hpp"

namespace korvale::library::managed {

class ReadableFile {
 public:
  // The path's own metadata, not following a link. A failed look, a link, a directory or any
  // other file that is not regular is the unreadable-file error of the path.
  static Result<repository::FileStamp> look(const std::filesystem::path& path);
  // Opens the file that `look` saw. A failed open is the unreadable-file error; a different or
  // changed file is SOURCE_FILE_CHANGED.
  static Result<ReadableFile> open(const std::filesystem::path& path,
                                   const repository::FileStamp& seen);
  static Result<ReadableFile> open(const std::filesystem::path& path);

  ReadableFile(ReadableFile&& other) noexcept;
  ReadableFile& operator=(ReadableFile&& other) noexcept;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  ~ReadableFile();

  // Reads up to buffer.size() bytes; 0 at the end. A failed read is the unreadable-file error.
  Result<size_t> read(std::span<uint8_t> buffer);
  // After the last read: the open file did not change since it was opened, and the path still
  // shows it. Returns the final stamp.
  Result<repository::FileStamp> recheck() const;

  const repository::FileStamp& opened() const { return opened_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  ReadableFile(std::filesystem::path path, int fd, repository::FileStamp opened)
      : path_(std::move(path)), fd_(fd), opened_(opened) {}

  std::filesystem::path path_;
  int fd_ = -1;
  repository::FileStamp opened_;
};

}  // namespace korvale::library::managed
