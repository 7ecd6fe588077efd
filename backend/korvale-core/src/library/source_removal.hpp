// Removing a source with everything that hangs off it: its subtitle tracks and cues, its progress
// and its pronunciation attempts (and, by cascade, their asset records and video-example rows).
// Stored copies in the managed store that no remaining row names any more are deleted after the
// commit; the user's own files, referenced in place, are never touched.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"

namespace korvale::library::repository {

Status remove_source(db::Connection& connection,
                     const std::optional<std::filesystem::path>& managed_root,
                     std::string_view source_id);

}  // namespace korvale::library::repository
