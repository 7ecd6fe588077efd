// Files as the MDict reader sees them: an owned read handle, the identity of the file behind it,
// and positioned reads that never move a shared file position (so one handle serves several
// readers at once).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "mdict_error.hpp"

namespace korvale::mdict {

// What tells one file from another, and a file from its rewritten self: device and inode, size and
// last-write time (to the nanosecond).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// An owned, open read handle. Move-only; closes on destruction.
class FileHandle {
 public:
  FileHandle() = default;
  // Takes ownership of an open descriptor (for example a duplicate of the caller's own handle).
  static FileHandle adopt(int descriptor) { return FileHandle(descriptor); }
  // Opens `path` for reading without following a symbolic link in its last component, and
  // refuses anything that is not a regular file.
  static MdictResult<FileHandle> open_regular(const std::filesystem::path& path);

  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  bool is_open() const { return fd_ >= 0; }
  int native() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  MdictResult<FileIdentity> identity() const;

 private:
  explicit FileHandle(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Reads exactly `length` bytes at `offset` into `out` (resized to `length`); a short file is
// InvalidData "truncated file", a failing read Io. The caller bounds `length` before calling.
MdictResult<void> read_file_section(const FileHandle& file, uint64_t offset, size_t length,
                                    std::string& out);

}  // namespace korvale::mdict
