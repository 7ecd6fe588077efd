#include "parsed_library_cache.hpp"

#include <QFile>
#include <cerrno>
#include <system_error>

namespace korvale::app::reading {

std::optional<LibraryFileIdentity> LibraryFileIdentity::of(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw std::system_error(errno, std::generic_category(), "cannot inspect " + path.toStdString());
  }
  return LibraryFileIdentity{info.st_dev, info.st_ino, info.st_size,
                             int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::optional<LibraryRecords> ParsedLibraryCache::find(const QString& path,
                                                       const LibraryFileIdentity& identity) {
  std::lock_guard lock(_mutex);
  const auto entry = _entries.find(path);
  if (entry == _entries.end() || !(entry->second.identity == identity)) return std::nullopt;
  return entry->second.records;
}

void ParsedLibraryCache::store(const QString& path, const LibraryFileIdentity& identity,
                               LibraryRecords records) {
  std::lock_guard lock(_mutex);
  _entries.insert_or_assign(path, Entry{identity, std::move(records)});
}

ParsedLibraryCache& parsedLibraryCache() {
  static ParsedLibraryCache cache;
  return cache;
}

}  // namespace korvale::app::reading
