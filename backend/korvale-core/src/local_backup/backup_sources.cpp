#include "local_backup/backup_sources.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "database/connection.hpp"
#include "fs/file.hpp"
#include "local_backup/backup_format.hpp"
#include "text/unicode.hpp"

namespace korvale::local_backup {
namespace {

constexpr const char* kLinkFound = "资料目录包含符号链接，请先整理目录再备份";
constexpr std::array<const char*, 6> kCountedTables = {
    "learning_items",    "review_events",          "sources",
    "playback_progress", "pronunciation_attempts", "dictionaries"};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// A side file of SQLite ("x-wal", "x-shm", "x-journal") whose database "x" lies beside it.
bool is_side_file_of_present_database(int dir_fd, std::string_view name) {
  const bool side = (name.size() >= 4 && (name.ends_with("-wal") || name.ends_with("-shm"))) ||
                    (name.size() >= 8 && name.ends_with("-journal"));
  if (!side) return false;
  const std::string database(name.substr(0, name.rfind('-')));
  struct stat info {};
  return !database.empty() &&
         ::fstatat(dir_fd, database.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode);
}

Status collect_from(int dir_fd, dev_t device, const std::string& folder, const std::string& prefix,
                    std::vector<BackupSourceFile>& files) {
  const int listing_fd = ::dup(dir_fd);
  if (listing_fd < 0) return fail(backup_io_error());
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listing_fd));
  if (!dir) {
    ::close(listing_fd);
    return fail(backup_io_error());
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return fail(backup_io_error());
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!text::is_valid_utf8(name)) return fail(backup_error("备份文件名无效"));
    const std::string archive_path = prefix + "/" + std::string(name);
    if (auto checked = check_archive_path(archive_path); !checked) return checked;
    struct stat info {};
    if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
      return fail(backup_io_error());
    const std::string path = folder + "/" + std::string(name);
    if (S_ISLNK(info.st_mode)) return fail(backup_error(kLinkFound));
    if (S_ISDIR(info.st_mode)) {
      if (info.st_dev != device) return fail(backup_error(kLinkFound));  // a mount point
      const int child =
          ::openat(dir_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) return fail(backup_io_error());
      auto collected = collect_from(child, device, path, archive_path, files);
      ::close(child);
      if (!collected) return collected;
      continue;
    }
    if (!S_ISREG(info.st_mode)) return fail(backup_io_error());
    if (is_side_file_of_present_database(dir_fd, name)) continue;
    files.push_back({archive_path, path});
  }
  return {};
}

// A connection that never follows a link at the database's path; SQLite's own messages are never
// passed on.
std::optional<db::Connection> open_sqlite(const std::string& path, int flags) {
  auto opened = db::Connection::open(path, flags | db::Connection::kNoMutex | SQLITE_OPEN_NOFOLLOW);
  if (!opened) return std::nullopt;
  return std::move(*opened);
}

}  // namespace

Status collect_root_files(const std::string& folder, const std::string& prefix,
                          std::vector<BackupSourceFile>& files) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(backup_io_error());
  struct stat info {};
  Status collected = ::fstat(fd, &info) == 0 ? collect_from(fd, info.st_dev, folder, prefix, files)
                                             : Status(fail(backup_io_error()));
  ::close(fd);
  return collected;
}

Result<bool> is_sqlite_database(const std::string& path) {
  auto file = fs::open_regular(path);
  if (!file) return fail(backup_io_error());
  std::array<uint8_t, 16> head{};
  size_t filled = 0;
  while (filled < head.size()) {
    const auto n = file->read(std::span(head).subspan(filled));
    if (!n) return fail(backup_io_error());
    if (*n == 0) break;
    filled += *n;
  }
  return filled == head.size() && std::memcmp(head.data(), "SQLite format 3\0", 16) == 0;
}

Result<DatabaseCounts> snapshot_database(const std::string& source_path,
                                         const std::string& snapshot_path) {
  const auto sqlite_failed = [] {
    return fail(backup_error("数据库快照校验失败，请稍后重试备份"));
  };
  {
    auto source = open_sqlite(source_path, db::Connection::kReadOnly);
    if (!source || !source->set_busy_timeout(5'000)) return sqlite_failed();
    // The read transaction takes its snapshot at the first read, so the copy sees one state; it
    // ends with the scope.
    auto reading = db::Transaction::begin(*source, db::Transaction::Mode::Deferred);
    if (!reading || !source->prepare_uncached("PRAGMA schema_version").step())
      return sqlite_failed();
    auto target = open_sqlite(snapshot_path, db::Connection::kReadWrite | db::Connection::kCreate);
    if (!target) return sqlite_failed();
    sqlite3_backup* copy = sqlite3_backup_init(target->raw(), "main", source->raw(), "main");
    if (!copy) return sqlite_failed();
    int rc = SQLITE_OK;
    do {
      rc = sqlite3_backup_step(copy, 100);
    } while (rc == SQLITE_OK);  // busy or locked ends the copy at once: no waiting, no retry
    const int finished = sqlite3_backup_finish(copy);
    if (rc != SQLITE_DONE || finished != SQLITE_OK) return sqlite_failed();
  }
  auto opened = db::Connection::open(snapshot_path, db::Connection::kReadOnly);
  if (!opened) return sqlite_failed();
  auto& snapshot = *opened;
  {
    auto check = snapshot.prepare_uncached("PRAGMA quick_check");
    auto row = check.step();
    if (!row || !*row) return sqlite_failed();
    if (check.column_text(0) != "ok") return fail(backup_error("数据库快照校验失败"));
  }
  DatabaseCounts counts;
  for (const char* table : kCountedTables) {
    auto exists = snapshot.prepare_uncached(
        "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)");
    exists.bind(1, table);
    auto row = exists.step();
    if (!row || !*row) return sqlite_failed();
    if (exists.column_int64(0) == 0) continue;
    // The table name comes from the fixed list above, never from the file.
    auto count = snapshot.prepare_uncached(std::string("SELECT COUNT(*) FROM ") + table);
    auto counted = count.step();
    if (!counted || !*counted) return sqlite_failed();
    const int64_t rows = count.column_int64(0);
    if (rows < 0) return fail(backup_error("备份记录数量无效"));
    counts[table] = static_cast<uint64_t>(rows);
  }
  return counts;
}

}  // namespace korvale::local_backup
