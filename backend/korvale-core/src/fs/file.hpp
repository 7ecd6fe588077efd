// The backend's one place for platform file calls: reading a file that must be what its path
// showed, and the identity that tells a file rewritten or replaced since it was last seen.
//
//   auto status = fs::status_of(path);             // the path itself; a link is not followed
//   auto file = fs::open_regular(path);            // read-only, no link, a regular file
//   auto same = file->identity() == status->identity;
//
// Failures are system error codes (errno here, GetLastError on Windows) or the layer's own
// `fs::Errc` values; each caller turns them into its own message. Every function counts as one
// file operation for the fault-injection seam of fs/fault_injection.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>

namespace korvale::fs {

template <class T>
using Expected = std::expected<T, std::error_code>;

// The layer's own failures, beside the system's codes.
enum class Errc {
  not_regular_file = 1,   // a directory, a link, a device: anything but an ordinary file
  changed_while_opening,  // the opened file is not the one the path showed a moment before
  injected_fault,         // a test asked this operation to fail
};
const std::error_category& error_category();
std::error_code make_error_code(Errc value);

// What tells one file from another and a file from its earlier self: device (volume serial),
// inode (file index), size and last-write time. Equal identities mean the same unchanged file for
// every writer that updates the write time.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;  // since the Unix epoch
  bool operator==(const FileIdentity&) const = default;
  // Same device and inode: the same file, perhaps rewritten.
  bool same_file(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

enum class FileKind { Regular, Directory, Link, Other };

// The status of a path itself (a link, junction or reparse point is reported, never followed).
struct FileStatus {
  FileKind kind = FileKind::Other;
  FileIdentity identity;
};

#ifdef _WIN32
using NativeHandle = void*;  // HANDLE
#else
using NativeHandle = int;
#endif

// An open file; closed when the object dies.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Takes ownership of an open handle.
  static File adopt(NativeHandle handle) { return File(handle); }

  bool is_open() const;
  NativeHandle native() const { return handle_; }
  NativeHandle release();

  Expected<FileIdentity> identity() const;
  // Reads at the current position; 0 at the end of the file. Interrupted reads are retried.
  Expected<size_t> read(std::span<uint8_t> buffer);
  // Reads up to buffer.size() bytes at `offset` without moving the position; fewer only at the
  // end of the file.
  Expected<size_t> read_at(uint64_t offset, std::span<uint8_t> buffer) const;
  Expected<void> seek_to_start();
  Expected<void> write_all(std::span<const uint8_t> bytes);
  // Flushes the file's data and metadata to the device.
  Expected<void> sync();
  // Closes now, reporting a failed close (a write error may surface only here).
  Expected<void> close();
  // Another handle on the same open file (a reader of its own, say).
  Expected<File> duplicate() const;

 private:
  explicit File(NativeHandle handle) : handle_(handle) {}
#ifdef _WIN32
  NativeHandle handle_ = nullptr;
#else
  NativeHandle handle_ = -1;
#endif
};

Expected<FileStatus> status_of(const std::filesystem::path& path);

// Opens `path` read-only without following a link (others may go on reading, writing and deleting
// it) and checks the open file: anything but a regular file is Errc::not_regular_file.
Expected<File> open_regular(const std::filesystem::path& path);

// The same, for a path whose status the caller read first: a link or directory is refused before
// opening, and the open file must be the one `seen` showed (device, inode and size), else
// Errc::changed_while_opening. This closes the window in which the path could be swapped.
Expected<File> open_regular_checked(const std::filesystem::path& path, const FileStatus& seen);

}  // namespace korvale::fs

template <>
struct std::is_error_code_enum<korvale::fs::Errc> : std::true_type {};
