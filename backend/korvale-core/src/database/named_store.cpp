#include "database/named_store.hpp"

#include <filesystem>
#include <system_error>

namespace korvale::db {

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
  return std::move(*connection);
}

}  // namespace korvale::db
