// Discovery of learning resources: what a chosen folder (or one chosen media file) holds before it
// is imported. It reads the file system only: every audio and video file that becomes a source,
// the subtitle files paired with each, and the subtitle files that pair with nothing (orphans). It
// opens no file and never follows a link met inside the folder; the walk is bounded (24 levels,
// 100,000 files). Every failure is INVALID_ARGUMENT with the path in its details.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/core_error.hpp"
#include "library/library_enums.hpp"

namespace korvale::library::discovery {

inline constexpr size_t kMaxDepth = 24;
inline constexpr uint64_t kMaxFiles = 100'000;
inline constexpr std::string_view kNoSubtitleWarning = "未找到同名字幕，可先作为泛听资源导入";

struct DiscoveredSubtitle {
  std::string path;
  std::optional<std::string> language_tag;  // normalised: lower case, "-" between segments
  StoredSubtitleFormat format = StoredSubtitleFormat::Srt;
  bool operator==(const DiscoveredSubtitle&) const = default;
};

struct DiscoveredLearningResource {
  std::string path;
  std::string title;  // the file stem, case kept
  std::vector<DiscoveredSubtitle> subtitles;
  std::vector<std::string> warnings;  // kNoSubtitleWarning when nothing was paired
  bool is_video = false;
  bool operator==(const DiscoveredLearningResource&) const = default;
};

struct LearningResourceDiscovery {
  std::string root_path;  // the text as given
  std::vector<DiscoveredLearningResource> resources;
  std::vector<DiscoveredSubtitle> orphan_subtitles;
  uint64_t scanned_file_count = 0;
  uint64_t skipped_link_count = 0;
};

struct SubtitleName {
  std::string base;
  std::optional<std::string> language_tag;
  bool operator==(const SubtitleName&) const = default;
};

// The stem and extension of a file name, split at its last full stop; a name whose only full stop
// is its first character (".mp3") is all stem and has no extension.
struct NameParts {
  std::string_view stem;
  std::optional<std::string_view> extension;
};
NameParts split_file_name(std::string_view name);

// The language suffix of a subtitle file stem: the text after the last "." when it reads as a
// tag (2-3 letters, then segments of 2 or 4 letters after "-" or "_"); "lesson.zh_CN" is base
// "lesson" with tag "zh-cn". Otherwise the whole stem is the base and there is no tag.
SubtitleName split_subtitle_language(std::string_view stem);

// The folder named by `path`, or the folder of the single media file it names.
Result<LearningResourceDiscovery> discover_learning_resources(std::string_view path);

}  // namespace korvale::library::discovery
