// Planning of a learning-resource import: the first of its two phases, which reads the file system
// only. It resolves the chosen root, checks that every file lies inside it, hashes each media file,
// reads and parses its subtitle files, and produces one PlannedSource per media file. It writes no
// row and copies no file: the user's files stay where they are and are registered in place
// (source_registration.hpp), so planning runs before the import transaction, outside the
// workspace thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/core_error.hpp"
#include "library/discovery.hpp"
#include "library/library_enums.hpp"
#include "library/subtitle_cue_manifest.hpp"

namespace korvale::library::repository {

// Other devices refuse import events of more sources, so one import plans at most this many.
inline constexpr size_t kMaxSourcesPerImport = 1000;
// INVALID_ARGUMENT field "rootPath" "一次最多导入 1,000 个学习资源".
CoreError too_many_sources_error();

struct PlannedSubtitle {
  std::string storage_key;  // the file's path in place, or a managed storage key
  std::optional<std::string> language_tag;
  StoredSubtitleFormat format = StoredSubtitleFormat::Srt;
  std::string content_hash;
  uint64_t file_size_bytes = 0;
  std::string origin_path;  // canonical path of the file
  std::vector<subtitle::SubtitleCue> cues;
  std::string cue_manifest_hash;
  std::vector<std::string> warnings;
};

struct PlannedSource {
  std::string media_storage_key;  // the file's path in place, or a managed storage key
  std::string title;              // as discovered, not trimmed
  std::vector<discovery::DiscoveredSubtitle> subtitle_candidates;
  std::vector<std::string> warnings;
  MediaKind media_kind = MediaKind::Audio;
  std::string content_hash;  // of the media, or a reference digest for a file not yet downloaded
  uint64_t file_size_bytes = 0;
  std::string origin_path;
  std::vector<PlannedSubtitle> subtitles;
  bool is_external_reference = false;  // no managed-asset records for the media or its tracks
  bool media_available = true;
};

// The canonical folder of an import root: a directory that is not a link. Failures name the field
// "rootPath": "找不到学习资源目录", "学习资源根目录不能是符号链接", "无法解析学习资源目录".
Result<std::filesystem::path> resolve_import_root(std::string_view path);

// The canonical path of a regular file that lies inside `root` (compared component by component).
// A missing file, a directory or a link is the unreadable-file error; a file outside the root is
// "学习资源文件超出已选目录" with reason SOURCE_PATH_ESCAPED_ROOT.
Result<std::filesystem::path> resolve_file_within_root(std::string_view path,
                                                       const std::filesystem::path& root);

Result<PlannedSubtitle> plan_subtitle_file(const discovery::DiscoveredSubtitle& candidate,
                                           const std::filesystem::path& root);

// One discovered media file with its subtitles, and the subtitle files the application generated
// for it (only when one media file was chosen). With a managed store the files are kept in place
// (external references keyed by their paths); without one the keys are the storage keys of their
// content. A discovered subtitle that cannot be read or parsed becomes a warning of the source; a
// generated one that cannot fails the plan.
Result<PlannedSource> plan_discovered_media(
    const discovery::DiscoveredLearningResource& media, const std::filesystem::path& root,
    const std::optional<std::filesystem::path>& managed_root,
    const std::vector<std::string>& generated_subtitle_paths);

}  // namespace korvale::library::repository
