// Opening a small SQLite store that a caller names by its path (the translation cache, the article
// cache, the generated readings): the path must be absolute, missing parent folders are created,
// and the file is opened read-write, created when missing, with a 2-second busy timeout. The path
// is never read as a URI, so no caller text can change how the file is opened.
#pragma once

#include <string>
#include <string_view>

#include "database/connection.hpp"

namespace korvale::db {

enum class NamedStoreFailure {
  PathNotAbsolute,  // nothing was touched
  OpenFailed,       // a parent folder, the file or the busy timeout failed
};

// Absolute in this build: the text begins with "/".
bool is_absolute_store_path(std::string_view path);

std::expected<Connection, NamedStoreFailure> open_named_store(const std::string& path);

}  // namespace korvale::db
