// The files beside an imported dictionary's MDX: its MDD volumes (A.mdd is volume 0, A.N.mdd
// volume N + 1) and loose resource files of the same folder. Every file is opened only after its
// own status was read, never through a link, and its identity is re-checked around each read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/store/source_files.hpp"
#include "error/core_error.hpp"
#include "mdict_error.hpp"

namespace korvale::dictionary::resource {

inline constexpr size_t kMaximumFolderEntries = 10000;
inline constexpr size_t kMaximumVolumes = 32;
inline constexpr uint64_t kMaximumMddBytes = 17179869184ull;
inline constexpr uint64_t kMaximumLooseResourceBytes = 67108864;

// "词典源文件已移动或不可访问，请从完整词典目录重新导入" (DICTIONARY_FILE_NOT_FOUND).
CoreError source_missing_error(const std::filesystem::path& path);
// "词典源文件在资源读取期间发生了变化，请重新导入" (reason DICTIONARY_SOURCE_CHANGED).
CoreError source_changed_error(const std::filesystem::path& path);
// "词典配套资源目录无效" with the reason given.
CoreError companion_directory_error(const std::filesystem::path& path, std::string reason);
// A failure of the MDict reader on an MDD volume.
CoreError reader_error(const std::filesystem::path& path, const korvale::mdict::MdictError& error);

// The identity of the file at `path`, through a checked open; any failure is source_missing_error.
Result<service::SourceFileIdentity> stat_file_identity(const std::filesystem::path& path);
// Opens `path` for reading and proves the handle and the path still name the same file.
Result<service::OpenedSource> open_companion_file(const std::filesystem::path& path);
// source_changed_error when the file at `path` is no longer `identity`.
Status verify_file_unchanged(const std::filesystem::path& path,
                             const service::SourceFileIdentity& identity);

// The canonical paths of the MDX's MDD volumes in volume order; possibly none.
Result<std::vector<std::filesystem::path>> discover_mdd_volumes(const std::filesystem::path& mdx);

struct LooseResource {
  std::string key;  // the normalised relative path
  std::string bytes;
};
// A resource kept as a plain file in the MDX's folder (or below it); nothing when there is none.
Result<std::optional<LooseResource>> read_loose_resource(const std::filesystem::path& mdx,
                                                         std::string_view key);

}  // namespace korvale::dictionary::resource
