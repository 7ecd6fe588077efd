#include "database/named_store.hpp"

#include <filesystem>
#include <system_error>

namespace korvale::db {
namespace {
constexpr int kLogCheckpointPages = 256;
}  // namespace

bool is_absolute_store_path(std::string_view path) {
  return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos;
}

std::expected<Connection, NamedStoreFailure> open_named_store(const std::string& path) {
  if (!is_absolute_store_path(path)) return std::unexpected(NamedStoreFailure::PathNotAbsolute);
  const auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return std::unexpected(NamedStoreFailure::OpenFailed);
  }
  auto connection =
      Connection::open(path, Connection::kReadWrite | Connection::kCreate | Connection::kNoMutex);
  if (!connection) return std::unexpected(NamedStoreFailure::OpenFailed);
  if (!connection->set_busy_timeout(2000)) return std::unexpected(NamedStoreFailure::OpenFailed);
  // Every call opens and closes its own connection. A checkpoint of the log (with its flushes) at
  // every close would cost each call far more than its work, and a long log costs every open that
  // finds no other connection a recovery pass over it: so the log stays after a close, and the
  // writes checkpoint it while it is still short.
  sqlite3_db_config(connection->raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_wal_autocheckpoint(connection->raw(), kLogCheckpointPages);
  return std::move(*connection);
}

}  // namespace korvale::db
