#include "library/baidu_import_plan.hpp"

#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "codec/json_reader.hpp"
#include "codec/library_payload_json.hpp"
#include "library/library_errors.hpp"
#include "library/managed_files.hpp"
#include "library/readable_file.hpp"
#include "text/unicode.hpp"

namespace korvale::library::repository {
namespace {

namespace fs = std::filesystem;

// Sidecars are small; anything larger than the JSON limit of files from outside is not one.
constexpr size_t kMaxSidecarBytes = 16 * 1024 * 1024;

std::string lowered_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// The extension of an entry name; none for ".mp3" or "mp3", empty when it is not UTF-8.
std::string extension_of(std::string_view name) {
  const auto parts = discovery::split_file_name(name);
  if (!parts.extension || !text::is_valid_utf8(*parts.extension)) return {};
  return std::string(*parts.extension);
}

std::string stem_of(std::string_view name) {
  return text::lossy_utf8(discovery::split_file_name(name).stem);
}

std::optional<std::string> read_small_file(const fs::path& path, size_t limit) {
  auto file = managed::ReadableFile::open(path);
  if (!file || file->opened().size > limit) return std::nullopt;
  std::string bytes(file->opened().size, '\0');
  size_t filled = 0;
  while (filled < bytes.size()) {
    auto got = file->read(std::span<uint8_t>(reinterpret_cast<uint8_t*>(bytes.data()) + filled,
                                             bytes.size() - filled));
    if (!got || *got == 0) return std::nullopt;
    filled += *got;
  }
  if (!file->recheck()) return std::nullopt;
  return bytes;
}

Result<BaiduCatalog> read_catalog(const fs::path& catalog) {
  const auto refused = [](std::string message) {
    return fail(invalid_field("rootPath", std::move(message)));
  };
  struct stat info {};
  if (::stat(catalog.c_str(), &info) != 0) return refused("无法读取网盘清单");
  if (static_cast<uint64_t>(info.st_size) > kMaxBaiduCatalogBytes) {
    return refused("网盘清单超过允许大小");
  }
  std::ifstream in(catalog, std::ios::binary);
  std::string content;
  content.resize(static_cast<size_t>(info.st_size));
  if (!in || !in.read(content.data(), static_cast<std::streamsize>(content.size()))) {
    return refused("无法读取网盘清单");
  }
  auto parsed = read_baidu_catalog(content);
  if (!parsed) return refused(std::move(parsed.error().message));
  return parsed;
}

// Verification results of one plan: each entry's file is hashed at most once.
class DownloadChecks {
 public:
  DownloadChecks(const BaiduCatalog& catalog, const fs::path& root)
      : catalog_(catalog), root_(root), results_(catalog.files.size()) {}
  bool verified(size_t index) {
    auto& result = results_[index];
    if (!result) result = is_verified_baidu_download(catalog_.files[index], root_);
    return *result;
  }

 private:
  const BaiduCatalog& catalog_;
  const fs::path& root_;
  std::vector<std::optional<bool>> results_;
};

// A downloaded media file, planned like any file in place; its subtitles are the discovered ones
// that are themselves verified downloads of the catalogue.
Result<PlannedSource> plan_local_source(const BaiduCatalog& catalog, size_t index,
                                        const fs::path& root, MediaKind kind,
                                        DownloadChecks& checks) {
  const auto& entry = catalog.files[index];
  const fs::path local = root / entry.name;
  const std::string local_text = path_text(local);
  auto found = discovery::discover_learning_resources(local.native());
  if (!found) return fail(std::move(found.error()));
  discovery::DiscoveredLearningResource media{
      local_text, stem_of(entry.name), {}, {}, kind == MediaKind::Video};
  for (auto& resource : found->resources) {
    if (resource.path == local_text) {
      media = std::move(resource);
      break;
    }
  }
  std::erase_if(media.subtitles, [&](const discovery::DiscoveredSubtitle& subtitle) {
    for (size_t other = 0; other < catalog.files.size(); ++other) {
      if (fs::path(subtitle.path) == root / catalog.files[other].name && checks.verified(other)) {
        return false;
      }
    }
    return true;
  });
  auto planned = plan_discovered_media(media, root, std::nullopt, {});
  if (!planned) return fail(std::move(planned.error()));
  planned->media_storage_key = local_text;
  planned->is_external_reference = true;
  for (auto& subtitle : planned->subtitles) subtitle.storage_key = subtitle.origin_path;
  return planned;
}

// A media file not downloaded yet: identified by the remote file, with the downloaded subtitles
// whose base name is its title.
PlannedSource plan_reference_source(const BaiduCatalog& catalog, size_t index, const fs::path& root,
                                    MediaKind kind, DownloadChecks& checks) {
  const auto& entry = catalog.files[index];
  PlannedSource planned;
  planned.title = stem_of(entry.name);
  for (size_t other = 0; other < catalog.files.size(); ++other) {
    const auto& candidate = catalog.files[other];
    const std::string extension = extension_of(candidate.name);
    std::optional<StoredSubtitleFormat> format;
    if (extension == "srt") format = StoredSubtitleFormat::Srt;
    if (extension == "vtt") format = StoredSubtitleFormat::WebVtt;
    if (!format) continue;
    auto name = discovery::split_subtitle_language(stem_of(candidate.name));
    if (name.base != planned.title || !checks.verified(other)) continue;
    discovery::DiscoveredSubtitle subtitle{path_text(root / candidate.name), name.language_tag,
                                           *format};
    auto subtitle_plan = plan_subtitle_file(subtitle, root);
    if (!subtitle_plan) continue;
    planned.subtitle_candidates.push_back(std::move(subtitle));
    planned.subtitles.push_back(std::move(*subtitle_plan));
  }
  planned.origin_path = path_text(root / entry.name);
  planned.media_storage_key = planned.origin_path;
  planned.media_kind = kind;
  planned.content_hash = codec::library_digest(
      "BAIDU_REFERENCE", {catalog.accountId, entry.path, baidu_file_version(entry)});
  planned.file_size_bytes = entry.size;
  planned.is_external_reference = true;
  planned.media_available = false;
  return planned;
}

}  // namespace

bool is_baidu_catalog_file(const fs::path& path) {
  return path.filename().native() == kBaiduCatalogFileName;
}

std::string baidu_file_version(const BaiduCatalogFile& entry) {
  return std::to_string(entry.id) + ":" + std::to_string(entry.modifiedAt) + ":" +
         std::to_string(entry.size) + ":" + entry.cloudHash;
}

bool is_verified_baidu_download(const BaiduCatalogFile& entry, const fs::path& root) {
  auto sidecar = read_small_file(root / (entry.name + ".baidu.json"), kMaxSidecarBytes);
  if (!sidecar) return false;
  auto parsed = codec::parse_json(*sidecar);
  if (!parsed || !parsed->is_object()) return false;
  const auto version = parsed->find("version");
  if (version == parsed->end() || !version->is_string() ||
      version->get_ref<const std::string&>() != baidu_file_version(entry)) {
    return false;  // an outdated sidecar costs no hashing
  }
  auto local = resolve_file_within_root(path_text(root / entry.name), root);
  if (!local) return false;
  auto digest = managed::hash_file(*local);
  if (!digest || digest->size != entry.size) return false;
  const auto sha = parsed->find("sha256");
  return sha != parsed->end() && sha->is_string() &&
         sha->get_ref<const std::string&>() == digest->sha256;
}

Result<std::vector<PlannedSource>> plan_baidu_catalog_import(const fs::path& catalog_path,
                                                             const fs::path& root) {
  auto catalog = read_catalog(catalog_path);
  if (!catalog) return fail(std::move(catalog.error()));
  std::vector<std::pair<size_t, MediaKind>> media;
  for (size_t index = 0; index < catalog->files.size(); ++index) {
    const std::string extension = lowered_ascii(extension_of(catalog->files[index].name));
    if (extension == "mp3") media.emplace_back(index, MediaKind::Audio);
    if (extension == "mp4") media.emplace_back(index, MediaKind::Video);
  }
  if (media.size() > kMaxSourcesPerImport) return fail(too_many_sources_error());

  DownloadChecks checks(*catalog, root);
  std::vector<PlannedSource> sources;
  sources.reserve(media.size());
  for (const auto& [index, kind] : media) {
    if (checks.verified(index)) {
      auto local = plan_local_source(*catalog, index, root, kind, checks);
      if (!local) return fail(std::move(local.error()));
      sources.push_back(std::move(*local));
    } else {
      sources.push_back(plan_reference_source(*catalog, index, root, kind, checks));
    }
  }
  return sources;
}

}  // namespace korvale::library::repository
