#include "library/store_io.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>

#include "fs/durable_write.hpp"

namespace korvale::library::managed::store_io {
namespace {

std::atomic<StepObserver> observer{nullptr};

std::error_code outcome(const korvale::fs::Expected<void>& done) {
  return done ? std::error_code() : done.error();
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
  return outcome(korvale::fs::link_new_name(existing, name));
}

std::error_code rename_new(const std::filesystem::path& from, const std::filesystem::path& to) {
  step("rename");
  return outcome(korvale::fs::rename_to_new_name(from, to));
}

std::error_code remove_name(const std::filesystem::path& path) {
  step("remove");
  return outcome(korvale::fs::remove_file(path));
}

std::error_code sync_folder(const std::filesystem::path& folder) {
  step("sync-folder");
  return outcome(korvale::fs::sync_directory(folder));
}

bool present(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

}  // namespace korvale::library::managed::store_io
