#include "fs/file.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "fs/fault_injection.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace korvale::fs {

namespace {

class Category final : public std::error_category {
 public:
  const char* name() const noexcept override { return "korvale.fs"; }
  std::string message(int value) const override {
    switch (static_cast<Errc>(value)) {
      case Errc::not_regular_file:
        return "not a regular file";
      case Errc::changed_while_opening:
        return "file changed while opening";
      case Errc::injected_fault:
        return "injected fault";
    }
    return "file error";
  }
};

std::unexpected<std::error_code> failure(Errc value) {
  return std::unexpected(make_error_code(value));
}

// Counts the operation for the fault seam; the injected failure when it is due.
bool injected(std::error_code& error) {
  if (!detail::fault_due()) return false;
  error = make_error_code(Errc::injected_fault);
  return true;
}

#ifdef _WIN32

std::unexpected<std::error_code> last_error() {
  return std::unexpected(
      std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// 100-ns intervals between 1601-01-01 and the Unix epoch.
constexpr int64_t kEpochOffset = 116444736000000000;

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity identity;
  identity.device = info.dwVolumeSerialNumber;
  identity.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                           info.ftLastWriteTime.dwLowDateTime);
  identity.modified_ns = (ticks - kEpochOffset) * 100;
  return identity;
}

Expected<FileStatus> status_of_handle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return last_error();
  FileStatus status{FileKind::Regular, identity_of(info)};
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
      return last_error();
    }
    // Links and junctions name another file; other reparse points (deduplicated or cloud files)
    // are the file itself.
    if (IsReparseTagNameSurrogate(tag.ReparseTag)) status.kind = FileKind::Link;
  }
  if (status.kind == FileKind::Regular && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    status.kind = FileKind::Directory;
  }
  if (status.kind == FileKind::Regular && ::GetFileType(handle) != FILE_TYPE_DISK) {
    status.kind = FileKind::Other;
  }
  return status;
}

#else

std::unexpected<std::error_code> last_error() {
  return std::unexpected(std::error_code(errno, std::system_category()));
}

FileIdentity identity_of(const struct stat& info) {
  FileIdentity identity;
  identity.device = static_cast<uint64_t>(info.st_dev);
  identity.inode = static_cast<uint64_t>(info.st_ino);
  identity.size = static_cast<uint64_t>(info.st_size);
  identity.modified_ns =
      static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  return identity;
}

FileKind kind_of(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return FileKind::Regular;
  if (S_ISDIR(info.st_mode)) return FileKind::Directory;
  if (S_ISLNK(info.st_mode)) return FileKind::Link;
  return FileKind::Other;
}

#endif

}  // namespace

const std::error_category& error_category() {
  static const Category category;
  return category;
}

std::error_code make_error_code(Errc value) {
  return {static_cast<int>(value), error_category()};
}

// --- File -----------------------------------------------------------------------------------

File::File(File&& other) noexcept : handle_(other.release()) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = other.release();
  }
  return *this;
}

File::~File() {
  (void)close();
}

#ifdef _WIN32

bool File::is_open() const {
  return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
}

NativeHandle File::release() {
  return std::exchange(handle_, nullptr);
}

Expected<FileIdentity> File::identity() const {
  if (std::error_code error; injected(error)) return std::unexpected(error);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle_, &info)) return last_error();
  return identity_of(info);
}

Expected<size_t> File::read(std::span<uint8_t> buffer) {
  if (std::error_code error; injected(error)) return std::unexpected(error);
  DWORD got = 0;
  const auto wanted = static_cast<DWORD>(std::min<size_t>(buffer.size(), 1u << 30));
  if (!::ReadFile(handle_, buffer.data(), wanted, &got, nullptr)) return last_error();
  return static_cast<size_t>(got);
}

Expected<size_t> File::read_at(uint64_t offset, std::span<uint8_t> buffer) const {
  if (std::error_code error; injected(error)) return std::unexpected(error);
  size_t done = 0;
  while (done < buffer.size()) {
    OVERLAPPED at{};
    const uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min<size_t>(buffer.size() - done, 1u << 30));
    if (!::ReadFile(handle_, buffer.data() + done, wanted, &got, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return last_error();
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

Expected<void> File::seek_to_start() {
  if (std::error_code error; injected(error)) return std::unexpected(error);
  LARGE_INTEGER zero{};
  if (!::SetFilePointerEx(handle_, zero, nullptr, FILE_BEGIN)) return last_error();
  return {};
}

Expected<void> File::write_all(std::span<const uint8_t> bytes) {
  if (std::error_code error; injected(error)) return std::unexpected(error);
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(handle_, bytes.data(), chunk, &written, nullptr)) return last_error();
    bytes = bytes.subspan(written);
  }
  return {};
}

Expected<void> File::sync() {
  if (std::error_code error; injected(error)) return std::unexpected(error);
  if (!::FlushFileBuffers(handle_)) return last_error();
  return {};
}

Expected<void> File::close() {
  if (!is_open()) return {};
  if (!::CloseHandle(release())) return last_error();
  return {};
}

Expected<File> File::duplicate() const {
  if (std::error_code error; injected(error)) return std::unexpected(error);
  HANDLE copy = nullptr;
  const HANDLE process = ::GetCurrentProcess();
  if (!::DuplicateHandle(process, handle_, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return last_error();
  }
  return File(copy);
}

Expected<FileStatus> status_of(const std::filesystem::path& path) {
  if (std::error_code error; injected(error)) return std::unexpected(error);
  // Opening for attributes only, on the reparse point itself, reads the path's own status.
  HANDLE handle =
      ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  File owner = File::adopt(handle);
  return status_of_handle(handle);
}

Expected<File> open_regular(const std::filesystem::path& path) {
  if (std::error_code error; injected(error)) return std::unexpected(error);
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  File file = File::adopt(handle);
  auto status = status_of_handle(handle);
  if (!status) return std::unexpected(status.error());
  if (status->kind != FileKind::Regular) return failure(Errc::not_regular_file);
  return file;
}

#else

bool File::is_open() const {
  return handle_ >= 0;
}

NativeHandle File::release() {
  return std::exchange(handle_, -1);
}

Expected<FileIdentity> File::identity() const {
  if (std::error_code error; injected(error)) return std::unexpected(error);
  struct stat info {};
  if (::fstat(handle_, &info) != 0) return last_error();
  return identity_of(info);
}

Expected<size_t> File::read(std::span<uint8_t> buffer) {
  if (std::error_code error; injected(error)) return std::unexpected(error);
  for (;;) {
    const ssize_t got = ::read(handle_, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return last_error();
  }
}

Expected<size_t> File::read_at(uint64_t offset, std::span<uint8_t> buffer) const {
  if (std::error_code error; injected(error)) return std::unexpected(error);
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t got = ::pread(handle_, buffer.data() + done, buffer.size() - done,
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return last_error();
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

Expected<void> File::seek_to_start() {
  if (std::error_code error; injected(error)) return std::unexpected(error);
  if (::lseek(handle_, 0, SEEK_SET) != 0) return last_error();
  return {};
}

Expected<void> File::write_all(std::span<const uint8_t> bytes) {
  if (std::error_code error; injected(error)) return std::unexpected(error);
  while (!bytes.empty()) {
    const ssize_t written = ::write(handle_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return last_error();
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return {};
}

Expected<void> File::sync() {
  if (std::error_code error; injected(error)) return std::unexpected(error);
  if (::fsync(handle_) != 0) return last_error();
  return {};
}

Expected<void> File::close() {
  if (!is_open()) return {};
  // The descriptor is gone whatever close answers; EINTR must not be retried on Linux.
  if (::close(release()) != 0 && errno != EINTR) return last_error();
  return {};
}

Expected<File> File::duplicate() const {
  if (std::error_code error; injected(error)) return std::unexpected(error);
  const int copy = ::fcntl(handle_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return last_error();
  return File(copy);
}

Expected<FileStatus> status_of(const std::filesystem::path& path) {
  if (std::error_code error; injected(error)) return std::unexpected(error);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return last_error();
  return FileStatus{kind_of(info), identity_of(info)};
}

Expected<File> open_regular(const std::filesystem::path& path) {
  if (std::error_code error; injected(error)) return std::unexpected(error);
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ELOOP ? failure(Errc::not_regular_file) : last_error();
  File file = File::adopt(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return last_error();
  if (!S_ISREG(info.st_mode)) return failure(Errc::not_regular_file);
  // Reads of a regular file never block; clear the flag so the handle behaves as usual.
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return last_error();
  return file;
}

#endif

Expected<File> open_regular_checked(const std::filesystem::path& path, const FileStatus& seen) {
  if (seen.kind != FileKind::Regular) return failure(Errc::not_regular_file);
  auto file = open_regular(path);
  if (!file) return file;
  auto opened = file->identity();
  if (!opened) return std::unexpected(opened.error());
  if (!opened->same_file(seen.identity) || opened->size != seen.identity.size) {
    return failure(Errc::changed_while_opening);
  }
  return file;
}

}  // namespace korvale::fs
