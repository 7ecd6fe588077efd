// Re-pointing catalogued dictionaries at their MDX files under a trusted root, from a manifest
// that names each dictionary by id and SHA-256 and gives its path relative to the root. Every
// entry is proved against the file system before anything is written; no dictionary content is
// read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error/core_error.hpp"

namespace korvale::dictionary::service {

// INVALID_ARGUMENT with details {"field": field, "reason": "INVALID_DICTIONARY_SOURCE_MANIFEST"}.
CoreError source_manifest_error(std::string message, std::string_view field);
// "词典来源清单引用的路径不存在或不可读取" (DICTIONARY_FILE_NOT_FOUND) naming the path.
CoreError source_path_unavailable_error(const std::filesystem::path& path, std::string_view field);

// The canonical target of `relative_path` under the root: plain components only, an MDX file at
// the end, no link on the way, inside the canonical root.
Result<std::filesystem::path> resolve_source_path(const std::filesystem::path& root,
                                                  const std::filesystem::path& canonical_root,
                                                  std::string_view relative_path);

}  // namespace korvale::dictionary::service
