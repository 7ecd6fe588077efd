#include "dictionary/store/source_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvale::dictionary::service {

namespace {

constexpr const char* kNotOrdinary = "dictionary source is not an ordinary file";

SourceFileIdentity identity_of(const struct stat& status) {
  SourceFileIdentity identity;
  identity.device = static_cast<uint64_t>(status.st_dev);
  identity.inode = static_cast<uint64_t>(status.st_ino);
  identity.size = static_cast<uint64_t>(status.st_size);
  identity.modified_ns =
      static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  return identity;
}

}  // namespace

bool is_inside_folder(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator of the folder
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

std::optional<SourceStatus> stat_source(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return SourceStatus{identity_of(status), S_ISDIR(status.st_mode), S_ISLNK(status.st_mode)};
}

std::expected<SourceFileIdentity, std::string> source_identity(
    const korvale::mdict::FileHandle& handle) {
  struct stat status {};
  if (::fstat(handle.native(), &status) != 0) return std::unexpected("cannot read file status");
  if (!S_ISREG(status.st_mode)) return std::unexpected(kNotOrdinary);
  return identity_of(status);
}

SourceResult open_source_checked(const std::filesystem::path& path, const SourceStatus& expected) {
  if (expected.is_directory || expected.is_link) return std::unexpected(kNotOrdinary);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected("cannot open dictionary source");
  auto handle = korvale::mdict::FileHandle::adopt(fd);
  auto identity = source_identity(handle);
  if (!identity) return std::unexpected(identity.error());
  const auto& want = expected.identity;
  if (identity->device != want.device || identity->inode != want.inode ||
      identity->size != want.size) {
    return std::unexpected("dictionary source changed while opening");
  }
  return OpenedSource{std::move(handle), *identity};
}

}  // namespace korvale::dictionary::service
