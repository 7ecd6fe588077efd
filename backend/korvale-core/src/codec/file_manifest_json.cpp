// Codecs of the JSON files the backend reads beside its databases: the backup manifest, the
// pronunciation pack's attribution manifest and the cloud-drive catalogue.
#include "codec/record_codec.hpp"
#include "dictionary/attribution_manifest.hpp"
#include "library/baidu_catalog.hpp"
#include "library/managed_asset_binding.hpp"
#include "local_backup/backup_manifest.hpp"

namespace korvale::codec {

template <>
struct RecordShape<local_backup::BackupFileInfo> {
  using R = local_backup::BackupFileInfo;
  static constexpr std::string_view name = "BackupFileInfo";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
  static constexpr auto fields = std::tuple{
      required("path", &R::path), required("bytes", &R::bytes), required("sha256", &R::sha256)};
};

template <>
struct RecordShape<local_backup::BackupReport> {
  using R = local_backup::BackupReport;
  static constexpr std::string_view name = "BackupReport";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
  static constexpr auto fields = std::tuple{
      required("formatVersion", &R::formatVersion),
      required("createdAtMs", &R::createdAtMs),
      required("files", &R::files),
      required("databaseCounts", &R::databaseCounts),
      required("totalBytes", &R::totalBytes),
  };
};

template <>
struct RecordShape<dictionary::AttributionEntry> {
  using R = dictionary::AttributionEntry;
  static constexpr std::string_view name = "AttributionEntry";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
  static constexpr auto fields = std::tuple{
      required("headword", &R::headword),       required("accent", &R::accent),
      required("resourceKey", &R::resourceKey), required("creator", &R::creator),
      required("sourceUrl", &R::sourceUrl),     required("license", &R::license),
      required("licenseUrl", &R::licenseUrl),   required("changes", &R::changes),
      required("source", &R::source),           required("model", &R::model),
      required("sha256", &R::sha256),           required("bytes", &R::bytes),
  };
};

template <>
struct RecordShape<dictionary::EmbeddedAttributionManifest> {
  using R = dictionary::EmbeddedAttributionManifest;
  static constexpr std::string_view name = "EmbeddedAttributionManifest";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Refuse;
  static constexpr auto fields =
      std::tuple{required("schemaVersion", &R::schemaVersion),
                 required("generatedBy", &R::generatedBy), required("entries", &R::entries)};
};

template <>
struct RecordShape<library::BaiduCatalogFile> {
  using R = library::BaiduCatalogFile;
  static constexpr std::string_view name = "BaiduCatalogFile";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
  static constexpr auto fields = std::tuple{
      required("id", &R::id),
      required("path", &R::path),
      required("name", &R::name),
      required("size", &R::size),
      required("modifiedAt", &R::modifiedAt),
      required("isDirectory", &R::isDirectory),
      required("cloudHash", &R::cloudHash),
  };
};

template <>
struct RecordShape<library::BaiduCatalog> {
  using R = library::BaiduCatalog;
  static constexpr std::string_view name = "BaiduCatalog";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
  static constexpr auto fields =
      std::tuple{required("schemaVersion", &R::schemaVersion), required("accountId", &R::accountId),
                 required("files", &R::files)};
};

KORVALE_CODEC_INSTANTIATE(local_backup::BackupFileInfo);
KORVALE_CODEC_INSTANTIATE(local_backup::BackupReport);
KORVALE_CODEC_INSTANTIATE(library::BaiduCatalogFile);
KORVALE_CODEC_INSTANTIATE(library::BaiduCatalog);
template Decoded<dictionary::EmbeddedAttributionManifest>
    from_json_text<dictionary::EmbeddedAttributionManifest>(std::string_view);

}  // namespace korvale::codec

namespace korvale::library {
namespace {

bool valid_entry_name(std::string_view name) {
  return !name.empty() && name.size() <= 4096 &&
         name.find_first_of(std::string_view("\0/\\", 3)) == std::string_view::npos &&
         name != "." && name != "..";
}

// Absolute, no NUL or backslash, no empty, "." or ".." component; the last component is `name`.
bool valid_entry_path(std::string_view path, std::string_view name) {
  if (path.empty() || path.front() != '/' ||
      path.find_first_of(std::string_view("\0\\", 2)) != std::string_view::npos) {
    return false;
  }
  std::string_view rest = path.substr(1);
  std::string_view last;
  while (true) {
    const size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    if (component.empty() || component == "." || component == "..") return false;
    last = component;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return last == name;
}

bool valid_entry(const BaiduCatalogFile& file) {
  return file.id > 0 && !file.isDirectory && file.size <= kMaxAssetFileSize &&
         valid_entry_name(file.name) && valid_entry_path(file.path, file.name) &&
         file.cloudHash.size() <= 512;
}

}  // namespace

Result<BaiduCatalog> read_baidu_catalog(std::string_view content) {
  if (content.size() > kMaxBaiduCatalogBytes) {
    return fail(CoreError::make(ErrorKind::InvalidArgument, "网盘清单超过允许大小"));
  }
  const auto malformed = [] {
    return fail(CoreError::make(ErrorKind::InvalidArgument, "网盘清单格式无效"));
  };
  auto catalog = codec::from_json_text<BaiduCatalog>(content);
  if (!catalog || catalog->schemaVersion != 1 || catalog->accountId.empty() ||
      catalog->accountId.find_first_not_of("0123456789") != std::string::npos ||
      catalog->files.size() > 10'000) {
    return malformed();
  }
  std::vector<std::string_view> names;
  names.reserve(catalog->files.size());
  for (const auto& file : catalog->files) {
    if (!valid_entry(file))
      return fail(CoreError::make(ErrorKind::InvalidArgument, "网盘文件信息无效"));
    names.push_back(file.name);
  }
  std::sort(names.begin(), names.end());
  if (std::adjacent_find(names.begin(), names.end()) != names.end()) {
    return fail(CoreError::make(ErrorKind::InvalidArgument, "网盘文件信息无效"));
  }
  return std::move(*catalog);
}

}  // namespace korvale::library
