#include "mdict_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvale::mdict {

namespace {

std::string system_text(int error_number) {
  return std::strerror(error_number);
}

}  // namespace

MdictResult<FileHandle> FileHandle::open_regular(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return fail(MdictError::io("cannot open " + path.string() + ": " + system_text(errno)));
  FileHandle handle(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(MdictError::io("cannot stat " + path.string()));
  if (!S_ISREG(info.st_mode)) return fail(MdictError::io(path.string() + " is not a regular file"));
  return handle;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

MdictResult<FileIdentity> FileHandle::identity() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
    return fail(MdictError::io("cannot read file identity: " + system_text(errno)));
  }
  return FileIdentity{
      static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
      static_cast<uint64_t>(info.st_size),
      static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

MdictResult<void> read_file_section(const FileHandle& file, uint64_t offset, size_t length,
                                    std::string& out) {
  if (offset > static_cast<uint64_t>(INT64_MAX) - length) {
    return fail(MdictError::invalid_data("file offset out of range"));
  }
  // The lambda uses `length`, not its size argument: libstdc++ 12 may pass the grown capacity.
  out.resize_and_overwrite(length, [&](char* data, size_t) {
    size_t done = 0;
    while (done < length) {
      const auto got =
          ::pread(file.native(), data + done, length - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  });
  if (out.size() == length) return {};
  const int error_number = errno;
  // A zero-byte read ends the file; anything else is the system's failure.
  struct stat info {};
  if (::fstat(file.native(), &info) == 0 && static_cast<uint64_t>(info.st_size) < offset + length) {
    return fail(MdictError::invalid_data("truncated file"));
  }
  return fail(MdictError::io("read failed: " + system_text(error_number)));
}

}  // namespace korvale::mdict
