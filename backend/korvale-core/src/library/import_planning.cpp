#include "library/import_planning.hpp"

#include <sys/stat.h>

#include "library/library_errors.hpp"
#include "library/managed_files.hpp"
#include "library/subtitle_file.hpp"
#include "text/unicode.hpp"

namespace korvale::library::repository {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxTitleBytes = 4096;
constexpr std::string_view kNoSubtitleWarningPrefix = "未找到同名字幕";

Status check_title(std::string_view title) {
  if (text::trim(title).empty() || title.size() > kMaxTitleBytes) {
    return fail(invalid_field("title", "学习资源标题无效或超过允许长度"));
  }
  return {};
}

std::string skipped_subtitle_warning(std::string_view candidate_path, std::string_view message) {
  const auto name = fs::path(candidate_path).filename().native();
  const std::string shown = text::is_valid_utf8(name) && !name.empty() ? name : "字幕文件";
  return "字幕 " + shown + " 已忽略：" + std::string(message);
}

// A subtitle file the application generated for one media file: SRT, VTT or LRC by extension, and
// the tag "en" or "zh" when the stem ends in it. It is contained in its own folder.
Result<PlannedSubtitle> plan_generated_subtitle(const std::string& path) {
  auto resolved = managed::resolve_regular_file(path);
  if (!resolved) return fail(std::move(resolved.error()));
  const auto name = resolved->filename().native();
  const auto parts = discovery::split_file_name(name);
  std::optional<StoredSubtitleFormat> format;
  if (parts.extension && text::is_valid_utf8(*parts.extension)) {
    std::string lowered(*parts.extension);
    for (auto& c : lowered) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lowered == "srt") format = StoredSubtitleFormat::Srt;
    if (lowered == "vtt") format = StoredSubtitleFormat::WebVtt;
    if (lowered == "lrc") format = StoredSubtitleFormat::Lrc;
  }
  if (!format) {
    return fail(invalid_field("generatedSubtitlePaths", "请选择 SRT、VTT 或 LRC 字幕文件"));
  }
  const std::string_view stem = text::is_valid_utf8(parts.stem) ? parts.stem : std::string_view();
  const size_t dot = stem.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? stem : stem.substr(dot + 1);
  std::optional<std::string> tag;
  if (last == "en" || last == "zh") tag = std::string(last);

  const fs::path parent = resolved->parent_path();
  if (parent.empty()) {
    return fail(invalid_field("generatedSubtitlePaths", "字幕文件缺少父目录"));
  }
  return plan_subtitle_file({path_text(*resolved), tag, *format}, parent);
}

void drop_no_subtitle_warnings(std::vector<std::string>& warnings) {
  std::erase_if(warnings, [](const std::string& warning) {
    return warning.starts_with(kNoSubtitleWarningPrefix);
  });
}

}  // namespace

CoreError too_many_sources_error() {
  return invalid_field("rootPath", "一次最多导入 1,000 个学习资源");
}

Result<fs::path> resolve_import_root(std::string_view path) {
  const std::string text(path);
  struct stat info {};
  if (::lstat(text.c_str(), &info) != 0) {
    return fail(invalid_field("rootPath", "找不到学习资源目录"));
  }
  if (!S_ISDIR(info.st_mode)) {
    return fail(invalid_field("rootPath", "学习资源根目录不能是符号链接"));
  }
  std::error_code error;
  auto canonical = fs::canonical(text, error);
  if (error) return fail(invalid_field("rootPath", "无法解析学习资源目录"));
  return canonical;
}

Result<fs::path> resolve_file_within_root(std::string_view path, const fs::path& root) {
  const fs::path file{std::string(path)};
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 || S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) {
    return fail(unreadable_file_error(file));
  }
  std::error_code error;
  auto canonical = fs::canonical(file, error);
  if (error) return fail(unreadable_file_error(file));
  if (!managed::lies_inside(canonical, root)) {
    return fail(CoreError::make(ErrorKind::InvalidArgument, "学习资源文件超出已选目录")
                    .with_details({{"reason", "SOURCE_PATH_ESCAPED_ROOT"}}));
  }
  return canonical;
}

Result<PlannedSubtitle> plan_subtitle_file(const discovery::DiscoveredSubtitle& candidate,
                                           const fs::path& root) {
  auto resolved = resolve_file_within_root(candidate.path, root);
  if (!resolved) return fail(std::move(resolved.error()));
  auto content = read_subtitle_file(*resolved, candidate.format);
  if (!content) return fail(std::move(content.error()));
  PlannedSubtitle planned;
  planned.origin_path = path_text(*resolved);
  planned.storage_key = planned.origin_path;
  planned.language_tag = candidate.language_tag;
  planned.format = candidate.format;
  planned.content_hash = std::move(content->content_hash);
  planned.file_size_bytes = content->file_size_bytes;
  planned.cues = std::move(content->cues);
  planned.cue_manifest_hash = std::move(content->cue_manifest_hash);
  planned.warnings = std::move(content->warnings);
  return planned;
}

Result<PlannedSource> plan_discovered_media(
    const discovery::DiscoveredLearningResource& media, const fs::path& root,
    const std::optional<fs::path>& managed_root,
    const std::vector<std::string>& generated_subtitle_paths) {
  if (auto title = check_title(media.title); !title) return fail(std::move(title.error()));
  auto resolved = resolve_file_within_root(media.path, root);
  if (!resolved) return fail(std::move(resolved.error()));
  auto digest = managed::hash_file(*resolved);
  if (!digest) return fail(std::move(digest.error()));

  PlannedSource planned;
  planned.origin_path = path_text(*resolved);
  planned.media_storage_key = planned.origin_path;
  planned.title = media.title;
  planned.subtitle_candidates = media.subtitles;
  planned.warnings = media.warnings;
  planned.media_kind = media.is_video ? MediaKind::Video : MediaKind::Audio;
  planned.content_hash = std::move(digest->sha256);
  planned.file_size_bytes = digest->size;
  planned.media_available = true;

  std::vector<std::string> skipped;
  std::vector<PlannedSubtitle> discovered;
  for (const auto& candidate : media.subtitles) {
    auto subtitle = plan_subtitle_file(candidate, root);
    if (subtitle) {
      discovered.push_back(std::move(*subtitle));
    } else {
      skipped.push_back(skipped_subtitle_warning(candidate.path, subtitle.error().message));
    }
  }
  for (const auto& path : generated_subtitle_paths) {
    auto subtitle = plan_generated_subtitle(path);
    if (!subtitle) return fail(std::move(subtitle.error()));
    planned.subtitles.push_back(std::move(*subtitle));
  }
  if (!planned.subtitles.empty()) drop_no_subtitle_warnings(planned.warnings);
  for (auto& subtitle : discovered) planned.subtitles.push_back(std::move(subtitle));
  for (auto& warning : skipped) planned.warnings.push_back(std::move(warning));

  if (managed_root) {
    planned.is_external_reference = true;
    return planned;
  }
  auto media_key = managed::storage_key_for_digest(planned.content_hash);
  if (!media_key) return fail(std::move(media_key.error()));
  planned.media_storage_key = std::move(*media_key);
  for (auto& subtitle : planned.subtitles) {
    auto key = managed::storage_key_for_digest(subtitle.content_hash);
    if (!key) return fail(std::move(key.error()));
    subtitle.storage_key = std::move(*key);
  }
  return planned;
}

}  // namespace korvale::library::repository
