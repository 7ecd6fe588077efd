#include "library/store_io.hpp"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace korvale::library::managed::store_io {
namespace {

std::atomic<StepObserver> observer{nullptr};

std::error_code last_error() {
  return {errno, std::system_category()};
}

}  // namespace

void set_step_observer(StepObserver next) {
  observer.store(next);
}

void step(std::string_view name) {
  if (auto current = observer.load(); current != nullptr) current(name);
}

std::error_code link_new(const std::filesystem::path& existing, const std::filesystem::path& name) {
  step("link");
  if (::link(existing.c_str(), name.c_str()) == 0) return {};
  return last_error();
}

std::error_code rename_new(const std::filesystem::path& from, const std::filesystem::path& to) {
  step("rename");
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  return last_error();
}

std::error_code remove_name(const std::filesystem::path& path) {
  step("remove");
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return last_error();
}

std::error_code sync_folder(const std::filesystem::path& folder) {
  step("sync-folder");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  const bool synced = ::fsync(fd) == 0;
  const auto error = synced ? std::error_code() : last_error();
  ::close(fd);
  return error;
}

bool present(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

}  // namespace korvale::library::managed::store_io
