// Single-row reads shared by the library commands.
#pragma once

#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"

namespace korvale::library::repository {

// Nothing when a source with this id exists; ENTITY_NOT_FOUND (SOURCE) when not;
// "检查学习资源失败" when the check fails.
Status require_source(db::Connection& connection, std::string_view source_id);

}  // namespace korvale::library::repository
