#include "library/readable_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace korvale::library::managed {

using repository::ensure_file_unchanged;
using repository::file_stamp;
using repository::FileStamp;
using repository::unreadable_file_error;

Result<FileStamp> ReadableFile::look(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return fail(unreadable_file_error(path));
  }
  return file_stamp(info);
}

Result<ReadableFile> ReadableFile::open(const std::filesystem::path& path, const FileStamp& seen) {
  // O_NONBLOCK: a fifo put in the file's place must not block the open; it fails the check below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(unreadable_file_error(path));
  ReadableFile file(path, fd, {});
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return fail(unreadable_file_error(path));
  file.opened_ = file_stamp(info);
  if (auto same = ensure_file_unchanged(path, seen, file.opened_); !same) {
    return fail(std::move(same.error()));
  }
  return file;
}

Result<ReadableFile> ReadableFile::open(const std::filesystem::path& path) {
  auto seen = look(path);
  if (!seen) return fail(std::move(seen.error()));
  return open(path, *seen);
}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), opened_(other.opened_) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    opened_ = other.opened_;
  }
  return *this;
}

ReadableFile::~ReadableFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<size_t> ReadableFile::read(std::span<uint8_t> buffer) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return fail(unreadable_file_error(path_));
  }
}

Result<FileStamp> ReadableFile::recheck() const {
  struct stat at_end {};
  if (::fstat(fd_, &at_end) != 0) return fail(unreadable_file_error(path_));
  const auto end_stamp = file_stamp(at_end);
  if (auto same = ensure_file_unchanged(path_, opened_, end_stamp); !same) {
    return fail(std::move(same.error()));
  }
  struct stat now {};
  if (::lstat(path_.c_str(), &now) != 0) return fail(unreadable_file_error(path_));
  if (auto same = ensure_file_unchanged(path_, file_stamp(now), end_stamp); !same) {
    return fail(std::move(same.error()));
  }
  return end_stamp;
}

}  // namespace korvale::library::managed
