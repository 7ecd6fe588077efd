// Reading one subtitle file into its cues, with the content hash of its bytes and the cue manifest
// hash of its cues. Import planning and the restore of downloaded subtitles read files here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "error/core_error.hpp"
#include "library/library_enums.hpp"
#include "library/subtitle_cue_manifest.hpp"

namespace korvale::library::repository {

struct SubtitleFileContent {
  std::string content_hash;  // SHA-256 of the bytes, 64 lower-case hex digits
  uint64_t file_size_bytes = 0;
  std::vector<subtitle::SubtitleCue> cues;
  std::string cue_manifest_hash;
  std::vector<std::string> warnings;
};

// Reads a regular file (never through a link) of at most 16 MiB that must be UTF-8, and parses it
// in `format`. Unreadable: "无法读取学习资源文件" with the path; too large before opening:
// "字幕文件超过 16 MiB 安全上限" field "subtitle", after reading more: the same message with field
// "字幕"; not UTF-8: "字幕必须使用 UTF-8" field "subtitle"; a file that changes while it is read:
// SOURCE_FILE_CHANGED; parser errors unchanged.
Result<SubtitleFileContent> read_subtitle_file(const std::filesystem::path& path,
                                               StoredSubtitleFormat format);

}  // namespace korvale::library::repository
