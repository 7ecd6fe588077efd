// The library side of the learning database: imported learning resources, subtitles, playback
// progress, pronunciation attempts and managed assets, with the managed file store beside the
// database file.
//
// The primary repository of a workspace is opened once at start-up on the workspace thread; its
// open migrates the connection as the learning store does, prepares the managed store, deletes
// temporary copies a crash left behind and repairs local asset copies that are not available.
// The secondary repository serves the video-example queue thread on a light connection of its
// own and never touches the disk beyond the database.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "library/managed_files.hpp"

namespace korvale::library {

class LibraryRepository {
 public:
  // `managed_root`: the `managed-library` folder beside the database file; absent, nothing on
  // disk is touched. A failure closes the connection.
  static Result<LibraryRepository> open(db::Connection connection,
                                        std::optional<std::filesystem::path> managed_root,
                                        managed::CapacityCheck capacity_check);
  // A further read-write connection to the same file, busy timeout 5 ms, foreign keys on; no
  // schema work. Every failure is DATABASE_OPEN_FAILED "无法打开霁岚英语学习资源数据库".
  static Result<LibraryRepository> open_secondary_connection(const std::string& database_path);

  LibraryRepository(LibraryRepository&&) noexcept = default;
  LibraryRepository& operator=(LibraryRepository&&) noexcept = default;

  db::Connection& connection() { return connection_; }
  const std::optional<std::filesystem::path>& managed_root() const { return managed_root_; }
  const managed::CapacityCheck& capacity_check() const { return capacity_check_; }
  bool recordings_backfilled() const { return recordings_backfilled_; }
  void mark_recordings_backfilled() { recordings_backfilled_ = true; }

 private:
  LibraryRepository(db::Connection connection, std::optional<std::filesystem::path> managed_root,
                    managed::CapacityCheck capacity_check)
      : connection_(std::move(connection)),
        managed_root_(std::move(managed_root)),
        capacity_check_(std::move(capacity_check)) {}

  db::Connection connection_;
  std::optional<std::filesystem::path> managed_root_;
  managed::CapacityCheck capacity_check_;
  bool recordings_backfilled_ = false;
};

}  // namespace korvale::library
