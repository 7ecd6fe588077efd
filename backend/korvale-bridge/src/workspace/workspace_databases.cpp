#include "workspace/workspace_databases.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "dictionary/store/row_reads.hpp"
#include "dictionary/store/store_errors.hpp"
#include "ids/uuid.hpp"
#include "learning/schema/migrations.hpp"
#include "learning/store_errors.hpp"
#include "library/library_errors.hpp"
#include "library/managed_files.hpp"

namespace korvale::workspace {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderIsLink = "数据库目录不能是符号链接";
constexpr const char* kFileIsLink = "数据库文件不能是符号链接";

// The path without its last component; none when that is empty.
std::optional<fs::path> parent_folder(const std::string& database_path) {
  fs::path parent = fs::path(database_path).parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}

bool create_parent_folder(const std::string& database_path) {
  const auto parent = parent_folder(database_path);
  if (!parent) return true;
  std::error_code error;
  fs::create_directories(*parent, error);
  return !error;
}

bool is_link(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool exists_following_links(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// A connection for one store: the folder is created first in file mode. Any failure is the
// store's own open error.
Result<db::Connection> connect(const DatabaseLocation& location, const CoreError& open_error) {
  if (!location.in_memory && !create_parent_folder(location.path)) return fail(open_error);
  auto connection = db::Connection::open(location.path, db::Connection::kDefaultFlags);
  if (!connection) return fail(open_error);
  return std::move(*connection);
}

std::optional<int64_t> stored_version(const std::string& database_path) {
  auto connection = db::Connection::open(database_path, db::Connection::kReadOnly);
  if (!connection) return std::nullopt;
  auto statement = connection->prepare_uncached("PRAGMA user_version");
  auto row = statement.step();
  if (!row || !*row) return std::nullopt;
  return statement.column_int64(0);
}

}  // namespace

DatabaseLocation in_memory_location() {
  return DatabaseLocation{"file:/korvale-workspace-" + ids::new_uuid_v7() + "?vfs=memdb", true};
}

Status refuse_unsafe_database(const std::string& database_path) {
  const fs::path folder = parent_folder(database_path).value_or(".");
  if (is_link(folder)) return fail(library::repository::managed_storage_error(kFolderIsLink));
  if (is_link(database_path)) return fail(library::repository::managed_storage_error(kFileIsLink));
  if (!exists_following_links(database_path)) return {};
  if (auto version = stored_version(database_path);
      version && *version > learning::schema::kSupportedVersion) {
    return fail(learning::repository::newer_version_error(*version));
  }
  return {};
}

Result<dictionary::DictionaryDatabase> open_dictionary_store(
    const DatabaseLocation& location, const std::optional<std::string>& builtin_database_path) {
  namespace repository = dictionary::repository;
  auto connection = connect(location, repository::open_database_error(location.path));
  if (!connection) return fail(std::move(connection.error()));
  auto database = repository::open(std::move(*connection));
  if (!database) return fail(std::move(database.error()));
  if (auto migrated = repository::migrate_schema(*database, repository::now_ms()); !migrated) {
    return fail(std::move(migrated.error()));
  }
  if (auto attached = repository::attach_builtin_database(*database, builtin_database_path);
      !attached) {
    return fail(std::move(attached.error()));
  }
  return std::move(*database);
}

Status bind_app_dictionary_directory(dictionary::DictionaryDatabase& database,
                                     const std::optional<std::string>& app_dictionary_directory) {
  if (!app_dictionary_directory)
    return dictionary::repository::disable_missing_dictionaries(database);
  const auto inaccessible = [&] {
    return fail(CoreError::make(ErrorKind::InvalidArgument, "应用词典目录不可访问，请重新打开应用")
                    .with_details({{"path", *app_dictionary_directory}}));
  };
  struct stat info {};
  if (::lstat(app_dictionary_directory->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return inaccessible();  // missing, a file, or a link (a link is never S_ISDIR here)
  }
  std::error_code error;
  auto canonical = fs::canonical(*app_dictionary_directory, error);
  if (error) return inaccessible();
  database.app_dictionary_root = std::move(canonical);
  auto removed = dictionary::repository::remove_unbound_dictionaries(database);
  if (!removed) return fail(std::move(removed.error()));
  return {};
}

Result<learning::CoreDatabase> open_learning_store(const DatabaseLocation& location) {
  auto connection = connect(location, learning::repository::open_error());
  if (!connection) return fail(std::move(connection.error()));
  return learning::repository::open_database(std::move(*connection));
}

Result<library::LibraryRepository> open_library_store(const DatabaseLocation& location) {
  using library::repository::open_database_error;
  if (location.in_memory) {
    auto connection = db::Connection::open(location.path, db::Connection::kDefaultFlags);
    if (!connection) return fail(open_database_error());
    return library::LibraryRepository::open(std::move(*connection), std::nullopt,
                                            library::managed::storage_capacity_check);
  }
  const fs::path file_name = fs::path(location.path).filename();
  if (file_name.empty()) return fail(open_database_error());
  const fs::path folder = parent_folder(location.path).value_or(".");
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(open_database_error());
  if (auto checked = library::managed::check_not_symlink(folder, kFolderIsLink); !checked) {
    return fail(std::move(checked.error()));
  }
  const fs::path canonical_folder = fs::canonical(folder, error);
  if (error) return fail(open_database_error());
  const fs::path library_file = canonical_folder / file_name;
  if (exists_following_links(library_file)) {
    if (auto checked = library::managed::check_not_symlink(library_file, kFileIsLink); !checked) {
      return fail(std::move(checked.error()));
    }
  }
  auto connection = db::Connection::open(library_file.string(), db::Connection::kDefaultFlags);
  if (!connection) return fail(open_database_error());
  return library::LibraryRepository::open(std::move(*connection),
                                          canonical_folder / "managed-library",
                                          library::managed::storage_capacity_check);
}

Result<sync::SyncRepository> open_sync_store(const DatabaseLocation& location) {
  auto connection = connect(location, sync::repository::open_error());
  if (!connection) return fail(std::move(connection.error()));
  return sync::SyncRepository::open(std::move(*connection));
}

}  // namespace korvale::workspace
