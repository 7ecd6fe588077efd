#include "library/discovery.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>

#include "text/unicode.hpp"

namespace korvale::library::discovery {
namespace {

namespace fs = std::filesystem;

CoreError path_error(std::string_view path, std::string message) {
  return CoreError::make(ErrorKind::InvalidArgument, std::move(message))
      .with_details({{"path", text::lossy_utf8(path)}});
}

CoreError scan_limit_error(std::string_view path, std::string_view reason) {
  return CoreError::make(ErrorKind::InvalidArgument, "学习资源目录超过安全扫描范围")
      .with_details({{"path", text::lossy_utf8(path)}, {"reason", std::string(reason)}});
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

enum class FileClass : uint8_t { Unsupported, Audio, Video, Subtitle };

struct Classified {
  FileClass kind = FileClass::Unsupported;
  uint8_t rank = 255;  // media preference: lower wins among media of one name
  StoredSubtitleFormat format = StoredSubtitleFormat::Srt;
};

Classified classify(std::optional<std::string_view> extension) {
  if (!extension) return {};
  struct Entry {
    std::string_view extension;
    Classified classified;
  };
  static constexpr Entry kTable[] = {
      {"mp4", {FileClass::Video, 0}},
      {"m4v", {FileClass::Video, 1}},
      {"mov", {FileClass::Video, 2}},
      {"mkv", {FileClass::Video, 3}},
      {"webm", {FileClass::Video, 4}},
      {"mp3", {FileClass::Audio, 10}},
      {"m4a", {FileClass::Audio, 11}},
      {"aac", {FileClass::Audio, 12}},
      {"wav", {FileClass::Audio, 13}},
      {"flac", {FileClass::Audio, 14}},
      {"ogg", {FileClass::Audio, 15}},
      {"opus", {FileClass::Audio, 16}},
      {"srt", {FileClass::Subtitle, 255, StoredSubtitleFormat::Srt}},
      {"vtt", {FileClass::Subtitle, 255, StoredSubtitleFormat::WebVtt}},
      {"lrc", {FileClass::Subtitle, 255, StoredSubtitleFormat::Lrc}},
  };
  if (extension->size() > 4) return {};
  const std::string lowered = ascii_lowered(*extension);
  for (const auto& entry : kTable) {
    if (entry.extension == lowered) return entry.classified;
  }
  return {};
}

// Path order: component by component, each by its bytes; a name that is a leading part of another
// sorts first. Byte order with the separator taken as the lowest byte gives exactly that.
bool path_less(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    if (a[i] == b[i]) continue;
    if (a[i] == '/') return true;
    if (b[i] == '/') return false;
    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

std::string join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

struct MediaEntry {
  std::string path;
  size_t folder = 0;  // index of the folder that holds it
  std::string stem;   // bytes of the file stem
  uint8_t rank = 255;
  bool is_video = false;
};

struct SubtitleEntry {
  std::string path;
  size_t folder = 0;
  SubtitleName name;
  StoredSubtitleFormat format = StoredSubtitleFormat::Srt;
};

class DirCloser {
 public:
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The walk's findings: every media and subtitle file met, with the folders that hold them.
struct Walk {
  std::vector<std::string> folders;
  std::vector<MediaEntry> media;
  std::vector<SubtitleEntry> subtitles;
  uint64_t files = 0;
  uint64_t links = 0;
};

// Lists one folder into the walk; subfolders are pushed for later unless `descend` is false.
Status list_folder(std::string_view given, const std::string& folder, size_t depth, bool descend,
                   Walk& walk, std::vector<std::pair<std::string, size_t>>& pending) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return fail(path_error(folder, "无法读取学习资源目录"));
  const size_t folder_index = walk.folders.size();
  walk.folders.push_back(folder);
  const int dir_fd = ::dirfd(dir.get());
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(path_error(folder, "读取学习资源目录项失败"));
      return {};
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return fail(path_error(join(folder, name), "读取学习资源文件信息失败"));
    }
    if (S_ISLNK(info.st_mode)) {
      if (walk.links != UINT64_MAX) ++walk.links;
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      if (descend) pending.emplace_back(join(folder, name), depth + 1);
      continue;
    }
    ++walk.files;
    if (walk.files > kMaxFiles) return fail(scan_limit_error(given, "文件数量超过 100,000 个"));
    const auto parts = split_file_name(name);
    const auto classified = classify(parts.extension);
    switch (classified.kind) {
      case FileClass::Unsupported:
        break;
      case FileClass::Audio:
      case FileClass::Video:
        walk.media.push_back(MediaEntry{join(folder, name), folder_index, std::string(parts.stem),
                                        classified.rank, classified.kind == FileClass::Video});
        break;
      case FileClass::Subtitle:
        walk.subtitles.push_back(SubtitleEntry{
            join(folder, name), folder_index, split_subtitle_language(text::lossy_utf8(parts.stem)),
            classified.format});
        break;
    }
  }
}

DiscoveredSubtitle discovered(const SubtitleEntry& entry) {
  return DiscoveredSubtitle{text::lossy_utf8(entry.path), entry.name.language_tag, entry.format};
}

// Of media files that share a folder and a stem (ASCII case ignored), the one of lowest rank stays;
// of equal ranks the first in path order. The result is in path order.
std::vector<MediaEntry> without_duplicates(std::vector<MediaEntry> media) {
  std::stable_sort(media.begin(), media.end(), [](const MediaEntry& a, const MediaEntry& b) {
    return path_less(a.path, b.path);
  });
  std::map<std::pair<size_t, std::string>, size_t> kept_by_key;
  std::vector<MediaEntry> kept;
  for (auto& entry : media) {
    auto key = std::pair(entry.folder, ascii_lowered(entry.stem));
    auto [slot, inserted] = kept_by_key.try_emplace(std::move(key), kept.size());
    if (inserted) {
      kept.push_back(std::move(entry));
    } else if (entry.rank < kept[slot->second].rank) {
      kept[slot->second] = std::move(entry);
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [](const MediaEntry& a, const MediaEntry& b) {
    return path_less(a.path, b.path);
  });
  return kept;
}

}  // namespace

NameParts split_file_name(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

SubtitleName split_subtitle_language(std::string_view stem) {
  const size_t dot = stem.rfind('.');
  if (dot == std::string_view::npos) return {std::string(stem), std::nullopt};
  const std::string_view suffix = stem.substr(dot + 1);
  // Segments: the first of 2-3 letters, each further one of 2 or 4 letters after "-" or "_".
  size_t position = 0;
  bool first = true;
  for (;;) {
    size_t end = position;
    while (end < suffix.size() && is_ascii_letter(suffix[end])) ++end;
    const size_t length = end - position;
    const bool fits = first ? (length == 2 || length == 3) : (length == 2 || length == 4);
    if (!fits) return {std::string(stem), std::nullopt};
    if (end == suffix.size()) break;
    if (suffix[end] != '-' && suffix[end] != '_') return {std::string(stem), std::nullopt};
    position = end + 1;
    first = false;
  }
  std::string tag(suffix);
  for (auto& c : tag) c = c == '_' ? '-' : ascii_lower(c);
  return {std::string(stem.substr(0, dot)), std::move(tag)};
}

Result<LearningResourceDiscovery> discover_learning_resources(std::string_view path) {
  if (text::trim(path).empty()) return fail(path_error(path, "学习资源目录不能为空"));
  const std::string given(path);

  std::optional<fs::path> selected;
  std::string folder = given;
  struct stat followed {};
  if (::stat(given.c_str(), &followed) == 0 && S_ISREG(followed.st_mode)) {
    struct stat own {};
    if (::lstat(given.c_str(), &own) != 0) return fail(path_error(given, "无法读取学习资源文件"));
    if (S_ISLNK(own.st_mode)) return fail(path_error(given, "学习资源文件不能是符号链接"));
    const fs::path parent = fs::path(given).parent_path();
    if (parent.empty()) return fail(path_error(given, "学习资源文件缺少父目录"));
    selected = fs::path(given);
    folder = parent.native();
  }
  struct stat folder_info {};
  if (::stat(folder.c_str(), &folder_info) != 0 || !S_ISDIR(folder_info.st_mode)) {
    return fail(path_error(given, "找不到学习资源目录"));
  }

  Walk walk;
  std::vector<std::pair<std::string, size_t>> pending{{folder, 0}};
  while (!pending.empty()) {
    auto [next, depth] = std::move(pending.back());
    pending.pop_back();
    if (depth > kMaxDepth) return fail(scan_limit_error(given, "目录层级超过 24 层"));
    if (auto listed = list_folder(given, next, depth, !selected, walk, pending); !listed) {
      return fail(std::move(listed.error()));
    }
  }

  if (selected) {
    std::erase_if(walk.media,
                  [&](const MediaEntry& entry) { return fs::path(entry.path) != *selected; });
    if (walk.media.empty()) return fail(path_error(given, "请选择支持的音频或视频文件"));
  }
  const auto media = without_duplicates(std::move(walk.media));

  auto& subtitles = walk.subtitles;
  std::stable_sort(
      subtitles.begin(), subtitles.end(),
      [](const SubtitleEntry& a, const SubtitleEntry& b) { return path_less(a.path, b.path); });
  std::map<std::pair<size_t, std::string_view>, std::vector<size_t>> groups;
  for (size_t i = 0; i < subtitles.size(); ++i) {
    groups[{subtitles[i].folder, subtitles[i].name.base}].push_back(i);
  }
  std::vector<size_t> videos_in_folder(walk.folders.size(), 0);
  for (const auto& entry : media) {
    if (entry.is_video) ++videos_in_folder[entry.folder];
  }

  LearningResourceDiscovery result;
  result.root_path = given;
  result.scanned_file_count = walk.files;
  result.skipped_link_count = walk.links;
  std::vector<bool> taken(subtitles.size(), false);
  for (const auto& entry : media) {
    DiscoveredLearningResource resource;
    resource.path = text::lossy_utf8(entry.path);
    resource.title = text::lossy_utf8(entry.stem);
    resource.is_video = entry.is_video;
    const auto attach = [&](size_t index) {
      taken[index] = true;
      resource.subtitles.push_back(discovered(subtitles[index]));
    };
    const std::string stem_text = text::lossy_utf8(entry.stem);
    if (auto group = groups.find({entry.folder, stem_text}); group != groups.end()) {
      for (const size_t index : group->second) attach(index);
    } else if (!selected && entry.is_video && videos_in_folder[entry.folder] == 1) {
      // The only video of a folder takes every subtitle beside it, whatever its name.
      for (size_t index = 0; index < subtitles.size(); ++index) {
        if (subtitles[index].folder == entry.folder) attach(index);
      }
    }
    if (resource.subtitles.empty()) resource.warnings.emplace_back(kNoSubtitleWarning);
    result.resources.push_back(std::move(resource));
  }
  if (!selected) {
    for (size_t index = 0; index < subtitles.size(); ++index) {
      if (!taken[index]) result.orphan_subtitles.push_back(discovered(subtitles[index]));
    }
  }
  return result;
}

}  // namespace korvale::library::discovery
