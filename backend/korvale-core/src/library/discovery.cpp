#include "library/discovery.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <unordered_map>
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

// Files of one folder: the folder's path text and each file's name. Within one folder, path order
// is the byte order of the names.
struct MediaEntry {
  std::string name;
  size_t stem_size = 0;
  uint8_t rank = 255;
  bool is_video = false;
  std::string_view stem() const { return std::string_view(name).substr(0, stem_size); }
};

struct SubtitleEntry {
  std::string name;
  SubtitleName split;
  StoredSubtitleFormat format = StoredSubtitleFormat::Srt;
};

struct FolderFiles {
  std::vector<MediaEntry> media;
  std::vector<SubtitleEntry> subtitles;
};

class DirCloser {
 public:
  void operator()(DIR* dir) const { ::closedir(dir); }
};

struct Counters {
  uint64_t files = 0;
  uint64_t links = 0;
};

// Lists one folder; subfolders are pushed for later unless `descend` is false.
Result<FolderFiles> list_folder(std::string_view given, const std::string& folder, size_t depth,
                                bool descend, Counters& counters,
                                std::vector<std::pair<std::string, size_t>>& pending) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return fail(path_error(folder, "无法读取学习资源目录"));
  FolderFiles files;
  const int dir_fd = ::dirfd(dir.get());
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(path_error(folder, "读取学习资源目录项失败"));
      return files;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return fail(path_error(join(folder, name), "读取学习资源文件信息失败"));
    }
    if (S_ISLNK(info.st_mode)) {
      if (counters.links != UINT64_MAX) ++counters.links;
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      if (descend) pending.emplace_back(join(folder, name), depth + 1);
      continue;
    }
    ++counters.files;
    if (counters.files > kMaxFiles) return fail(scan_limit_error(given, "文件数量超过 100,000 个"));
    const auto parts = split_file_name(name);
    const auto classified = classify(parts.extension);
    switch (classified.kind) {
      case FileClass::Unsupported:
        break;
      case FileClass::Audio:
      case FileClass::Video:
        files.media.push_back(MediaEntry{std::string(name), parts.stem.size(), classified.rank,
                                         classified.kind == FileClass::Video});
        break;
      case FileClass::Subtitle:
        files.subtitles.push_back(
            SubtitleEntry{std::string(name), split_subtitle_language(text::lossy_utf8(parts.stem)),
                          classified.format});
        break;
    }
  }
}

// Of media files that share a stem (ASCII case ignored), the one of lowest rank stays; of equal
// ranks the first in path order. Takes and gives the files in path order.
std::vector<MediaEntry> without_duplicates(std::vector<MediaEntry> media) {
  std::unordered_map<std::string, size_t> kept_by_stem;
  std::vector<MediaEntry> kept;
  kept.reserve(media.size());
  for (auto& entry : media) {
    auto [slot, inserted] = kept_by_stem.try_emplace(ascii_lowered(entry.stem()), kept.size());
    if (inserted) {
      kept.push_back(std::move(entry));
    } else if (entry.rank < kept[slot->second].rank) {
      kept[slot->second] = std::move(entry);
    }
  }
  std::sort(kept.begin(), kept.end(),
            [](const MediaEntry& a, const MediaEntry& b) { return a.name < b.name; });
  return kept;
}

// Pairs the media of one folder with its subtitles and adds the folder's resources and orphans.
void pair_folder(const std::string& folder, FolderFiles files, bool selected,
                 LearningResourceDiscovery& result) {
  const auto by_name = [](const auto& a, const auto& b) { return a.name < b.name; };
  std::sort(files.media.begin(), files.media.end(), by_name);
  const auto media = without_duplicates(std::move(files.media));
  auto& subtitles = files.subtitles;
  std::sort(subtitles.begin(), subtitles.end(), by_name);
  // Subtitles by base name, each group in path order.
  using Named = std::pair<std::string_view, size_t>;
  std::vector<Named> by_base;
  by_base.reserve(subtitles.size());
  for (size_t i = 0; i < subtitles.size(); ++i) by_base.emplace_back(subtitles[i].split.base, i);
  std::stable_sort(by_base.begin(), by_base.end(),
                   [](const Named& a, const Named& b) { return a.first < b.first; });
  struct ByBase {
    bool operator()(const Named& a, std::string_view b) const { return a.first < b; }
    bool operator()(std::string_view a, const Named& b) const { return a < b.first; }
  };
  const size_t videos = static_cast<size_t>(
      std::count_if(media.begin(), media.end(), [](const MediaEntry& m) { return m.is_video; }));

  const auto discovered = [&](size_t index) {
    const auto& entry = subtitles[index];
    return DiscoveredSubtitle{text::lossy_utf8(join(folder, entry.name)), entry.split.language_tag,
                              entry.format};
  };
  std::vector<bool> taken(subtitles.size(), false);
  for (const auto& entry : media) {
    DiscoveredLearningResource resource;
    resource.path = text::lossy_utf8(join(folder, entry.name));
    resource.title = text::lossy_utf8(entry.stem());
    resource.is_video = entry.is_video;
    const auto attach = [&](size_t index) {
      taken[index] = true;
      resource.subtitles.push_back(discovered(index));
    };
    const auto group = std::equal_range(by_base.begin(), by_base.end(),
                                        std::string_view(resource.title), ByBase{});
    if (group.first != group.second) {
      for (auto it = group.first; it != group.second; ++it) attach(it->second);
    } else if (!selected && entry.is_video && videos == 1) {
      // The only video of a folder takes every subtitle beside it, whatever its name.
      for (size_t index = 0; index < subtitles.size(); ++index) attach(index);
    }
    if (resource.subtitles.empty()) resource.warnings.emplace_back(kNoSubtitleWarning);
    result.resources.push_back(std::move(resource));
  }
  if (selected) return;
  for (size_t index = 0; index < subtitles.size(); ++index) {
    if (!taken[index]) result.orphan_subtitles.push_back(discovered(index));
  }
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

  LearningResourceDiscovery result;
  result.root_path = given;
  Counters counters;
  std::vector<std::pair<std::string, size_t>> pending{{folder, 0}};
  while (!pending.empty()) {
    auto [next, depth] = std::move(pending.back());
    pending.pop_back();
    if (depth > kMaxDepth) return fail(scan_limit_error(given, "目录层级超过 24 层"));
    auto files = list_folder(given, next, depth, !selected, counters, pending);
    if (!files) return fail(std::move(files.error()));
    if (selected) {
      std::erase_if(files->media, [&](const MediaEntry& entry) {
        return fs::path(join(next, entry.name)) != *selected;
      });
      if (files->media.empty()) return fail(path_error(given, "请选择支持的音频或视频文件"));
    }
    pair_folder(next, std::move(*files), selected.has_value(), result);
  }
  result.scanned_file_count = counters.files;
  result.skipped_link_count = counters.links;
  // Folders were read in stack order; the answer is in path order.
  const auto by_path = [](const auto& a, const auto& b) { return path_less(a.path, b.path); };
  std::sort(result.resources.begin(), result.resources.end(), by_path);
  std::sort(result.orphan_subtitles.begin(), result.orphan_subtitles.end(), by_path);
  return result;
}

}  // namespace korvale::library::discovery
