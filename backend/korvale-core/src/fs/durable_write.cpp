#include "fs/durable_write.hpp"

#include <random>
#include <string>
#include <utility>

#include "fs/fault_injection.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <cerrno>
#endif

namespace korvale::fs {

namespace {

std::unexpected<std::error_code> injected_fault() {
  return std::unexpected(make_error_code(Errc::injected_fault));
}

std::filesystem::path folder_of(const std::filesystem::path& target) {
  auto folder = target.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// A name no other writer picks: the target's own name keeps temporaries recognisable.
std::filesystem::path temporary_name(const std::filesystem::path& target) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token(16, '0');
  uint64_t bits = random();
  for (char& c : token) {
    c = kHex[bits & 15];
    bits >>= 4;
  }
  return folder_of(target) / ("." + target.filename().string() + "." + token + ".partial");
}

#ifdef _WIN32

std::unexpected<std::error_code> last_error() {
  return std::unexpected(
      std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
}

Expected<File> create_exclusive(const std::filesystem::path& path) {
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_FILE_EXISTS) {
      return std::unexpected(std::make_error_code(std::errc::file_exists));
    }
    return last_error();
  }
  return File::adopt(handle);
}

Expected<void> move_file(const std::filesystem::path& from, const std::filesystem::path& to,
                         bool replace) {
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (::MoveFileExW(from.c_str(), to.c_str(), flags)) return {};
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    return std::unexpected(std::make_error_code(std::errc::file_exists));
  }
  return std::unexpected(std::error_code(static_cast<int>(error), std::system_category()));
}

Expected<void> rename_new(const std::filesystem::path& from, const std::filesystem::path& to) {
  return move_file(from, to, false);
}

Expected<void> rename_replacing(const std::filesystem::path& from,
                                const std::filesystem::path& to) {
  return move_file(from, to, true);
}

bool remove_quietly(const std::filesystem::path& path) {
  return ::DeleteFileW(path.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND ||
         ::GetLastError() == ERROR_PATH_NOT_FOUND;
}

#else

std::unexpected<std::error_code> last_error() {
  return std::unexpected(std::error_code(errno, std::system_category()));
}

Expected<File> create_exclusive(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return last_error();
  return File::adopt(fd);
}

Expected<void> rename_new(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return last_error();
#endif
  // A file system without the flag: a hard link fails when the name is taken, so it never replaces
  // a file either; the temporary name is removed after.
  if (::link(from.c_str(), to.c_str()) != 0) return last_error();
  if (::unlink(from.c_str()) != 0) return last_error();
  return {};
}

Expected<void> rename_replacing(const std::filesystem::path& from,
                                const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

bool remove_quietly(const std::filesystem::path& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

#endif

}  // namespace

// --- PendingFile ----------------------------------------------------------------------------

Expected<PendingFile> PendingFile::create_beside(const std::filesystem::path& target) {
  if (detail::fault_due()) return injected_fault();
  if (target.filename().empty()) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  for (int attempt = 0;; ++attempt) {
    auto temporary = temporary_name(target);
    auto file = create_exclusive(temporary);
    if (file) return PendingFile(target, std::move(temporary), std::move(*file));
    if (file.error() != std::errc::file_exists || attempt == 8) {
      return std::unexpected(file.error());
    }
  }
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      file_(std::move(other.file_)) {}

PendingFile::~PendingFile() {
  discard();
}

void PendingFile::discard() {
  if (temporary_.empty()) return;
  (void)file_.close();
  (void)remove_quietly(temporary_);
  temporary_.clear();
}

Expected<void> PendingFile::write(std::span<const uint8_t> bytes) {
  return file_.write_all(bytes);
}

Expected<void> PendingFile::finish_writing() {
  if (auto synced = file_.sync(); !synced) return synced;
  return file_.close();
}

Expected<void> PendingFile::publish_new() {
  if (auto finished = finish_writing(); !finished) return finished;
  if (detail::fault_due()) return injected_fault();
  if (auto renamed = rename_new(temporary_, target_); !renamed) return renamed;
  temporary_.clear();
  return sync_directory(folder_of(target_));
}

Expected<void> PendingFile::publish_replacing() {
  if (auto finished = finish_writing(); !finished) return finished;
  if (detail::fault_due()) return injected_fault();
  if (auto renamed = rename_replacing(temporary_, target_); !renamed) return renamed;
  temporary_.clear();
  return sync_directory(folder_of(target_));
}

// --- whole files ----------------------------------------------------------------------------

Expected<void> write_new_file(const std::filesystem::path& target, std::span<const uint8_t> bytes) {
  auto pending = PendingFile::create_beside(target);
  if (!pending) return std::unexpected(pending.error());
  if (auto written = pending->write(bytes); !written) return written;
  return pending->publish_new();
}

Expected<void> replace_file(const std::filesystem::path& target, std::span<const uint8_t> bytes) {
  auto pending = PendingFile::create_beside(target);
  if (!pending) return std::unexpected(pending.error());
  if (auto written = pending->write(bytes); !written) return written;
  return pending->publish_replacing();
}

Expected<void> sync_directory(const std::filesystem::path& folder) {
  if (detail::fault_due()) return injected_fault();
#ifdef _WIN32
  (void)folder;
  return {};
#else
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  File directory = File::adopt(fd);
  if (::fsync(fd) != 0) return last_error();
  return directory.close();
#endif
}

Expected<void> remove_file(const std::filesystem::path& path) {
  if (detail::fault_due()) return injected_fault();
  if (!remove_quietly(path)) return last_error();
  return {};
}

// --- names that never replace a file --------------------------------------------------------

Expected<File> create_new_file(const std::filesystem::path& path) {
  if (detail::fault_due()) return injected_fault();
  return create_exclusive(path);
}

Expected<void> link_new_name(const std::filesystem::path& existing,
                             const std::filesystem::path& name) {
  if (detail::fault_due()) return injected_fault();
#ifdef _WIN32
  if (::CreateHardLinkW(name.c_str(), existing.c_str(), nullptr)) return {};
  const DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    return std::unexpected(std::make_error_code(std::errc::file_exists));
  }
  return std::unexpected(std::error_code(static_cast<int>(error), std::system_category()));
#else
  if (::link(existing.c_str(), name.c_str()) != 0) return last_error();
  return {};
#endif
}

Expected<void> rename_to_new_name(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
  if (detail::fault_due()) return injected_fault();
  return rename_new(from, to);
}

}  // namespace korvale::fs
