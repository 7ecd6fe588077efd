#include "library/subtitle_file.hpp"

#include <algorithm>

#include "digest/digest.hpp"
#include "library/library_errors.hpp"
#include "library/readable_file.hpp"
#include "library/subtitle_parsers.hpp"
#include "text/unicode.hpp"

namespace korvale::library::repository {

namespace {

constexpr std::string_view kTooLarge = "字幕文件超过 16 MiB 安全上限";

}  // namespace

Result<SubtitleFileContent> read_subtitle_file(const std::filesystem::path& path,
                                               StoredSubtitleFormat format) {
  auto seen = managed::ReadableFile::look(path);
  if (!seen) return fail(std::move(seen.error()));
  if (seen->identity.size > subtitle::kMaxSubtitleBytes) {
    return fail(invalid_field("subtitle", std::string(kTooLarge)));
  }
  auto file = managed::ReadableFile::open(path, *seen);
  if (!file) return fail(std::move(file.error()));

  // Sized by the look at the file, with one byte more so that a file that grew is noticed; it is
  // never read past one byte beyond the limit.
  std::string bytes(seen->identity.size + 1, '\0');
  size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (filled > subtitle::kMaxSubtitleBytes) break;
      bytes.resize(std::min(std::max<size_t>(filled * 2, 65'536), subtitle::kMaxSubtitleBytes + 1));
    }
    auto got = file->read(std::span<uint8_t>(reinterpret_cast<uint8_t*>(bytes.data()) + filled,
                                             bytes.size() - filled));
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) break;
    filled += *got;
  }
  if (filled > subtitle::kMaxSubtitleBytes) {
    return fail(invalid_field("字幕", std::string(kTooLarge)));
  }
  bytes.resize(filled);
  if (auto unchanged = file->recheck(); !unchanged) return fail(std::move(unchanged.error()));

  SubtitleFileContent content;
  content.content_hash = digest::sha256_hex(bytes);
  content.file_size_bytes = bytes.size();
  if (!text::is_valid_utf8(bytes)) {
    return fail(invalid_field("subtitle", "字幕必须使用 UTF-8"));
  }
  auto parsed = subtitle::parse_subtitle(format, bytes);
  if (!parsed) return fail(std::move(parsed.error()));
  auto manifest = subtitle::cue_manifest(parsed->cues);
  if (!manifest) return fail(std::move(manifest.error()));
  content.cues = std::move(parsed->cues);
  content.cue_manifest_hash = std::move(*manifest);
  content.warnings = std::move(parsed->warnings);
  return content;
}

}  // namespace korvale::library::repository
