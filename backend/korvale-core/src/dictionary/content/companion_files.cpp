#include "dictionary/content/companion_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "mdict_text.hpp"
#include "text/unicode.hpp"

namespace korvale::dictionary::resource {

namespace fs = std::filesystem;

namespace {

std::string path_text(const fs::path& path) {
  return korvale::mdict::utf8_lossy(path.string());
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

// The logical volume of an MDD file name beside an MDX of stem `stem`, or nullopt.
std::optional<uint32_t> volume_number(std::string_view name, std::string_view stem) {
  if (name.size() < 4 || !equals_ignoring_ascii_case(name.substr(name.size() - 4), ".mdd")) {
    return std::nullopt;
  }
  if (!starts_with_ignoring_ascii_case(name, stem)) return std::nullopt;
  const auto middle = name.substr(stem.size(), name.size() - 4 - stem.size());
  if (middle.empty()) return 0;
  if (middle.size() < 2 || middle[0] != '.') return std::nullopt;
  const auto digits = middle.substr(1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value == UINT32_MAX) {
    return std::nullopt;
  }
  return value + 1;
}

struct MddVolume {
  std::string file_name;
  uint32_t number = 0;
  fs::path canonical;
};

}  // namespace

CoreError source_missing_error(const fs::path& path) {
  return CoreError::make(ErrorKind::DictionaryFileNotFound,
                         "词典源文件已移动或不可访问，请从完整词典目录重新导入")
      .with_details({{"path", path_text(path)}});
}

CoreError source_changed_error(const fs::path& path) {
  return CoreError::make(ErrorKind::DictionaryParseFailed,
                         "词典源文件在资源读取期间发生了变化，请重新导入")
      .with_details({{"path", path_text(path)}, {"reason", "DICTIONARY_SOURCE_CHANGED"}});
}

CoreError companion_directory_error(const fs::path& path, std::string reason) {
  return CoreError::make(ErrorKind::DictionaryParseFailed, "词典配套资源目录无效")
      .with_details({{"path", path_text(path)}, {"reason", std::move(reason)}});
}

CoreError reader_error(const fs::path& path, const korvale::mdict::MdictError& error) {
  return korvale::mdict::mdd_resource_error(path.string(), error);
}

Result<service::SourceFileIdentity> stat_file_identity(const fs::path& path) {
  const auto status = service::stat_source(path);
  if (!status) return fail(source_missing_error(path));
  auto opened = service::open_source_checked(path, *status);
  if (!opened) return fail(source_missing_error(path));
  return opened->identity;
}

Result<service::OpenedSource> open_companion_file(const fs::path& path) {
  auto before = stat_file_identity(path);
  if (!before) return fail(before.error());
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(source_missing_error(path));
  auto handle = korvale::mdict::FileHandle::adopt(fd);
  auto own = service::source_identity(handle);
  if (!own || *own != *before) return fail(source_changed_error(path));
  auto after = stat_file_identity(path);
  if (!after || *after != *before) return fail(source_changed_error(path));
  return service::OpenedSource{std::move(handle), *own};
}

Status verify_file_unchanged(const fs::path& path, const service::SourceFileIdentity& identity) {
  auto now = stat_file_identity(path);
  if (!now) return fail(now.error());
  if (*now != identity) return fail(source_changed_error(path));
  return {};
}

Result<std::vector<fs::path>> discover_mdd_volumes(const fs::path& mdx) {
  const auto status = service::stat_source(mdx);
  if (!status || status->is_directory || status->is_link) return fail(source_missing_error(mdx));
  std::error_code error;
  const fs::path canonical_mdx = fs::canonical(mdx, error);
  if (error) return fail(source_missing_error(mdx));
  const fs::path folder = canonical_mdx.parent_path();
  const std::string stem = canonical_mdx.stem().string();
  const std::string own_name = canonical_mdx.filename().string();
  if (folder.empty() || stem.empty() || !korvale::text::is_valid_utf8(stem) ||
      !korvale::text::is_valid_utf8(own_name)) {
    return fail(companion_directory_error(mdx, "MDX 文件名无效"));
  }
  fs::directory_iterator listing(folder, error);
  if (error) return fail(source_missing_error(folder));
  std::vector<MddVolume> volumes;
  size_t entries = 0;
  for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return fail(companion_directory_error(folder, "无法读取词典配套资源"));
    if (++entries > kMaximumFolderEntries) {
      return fail(companion_directory_error(folder, "词典同级目录文件数超过 10,000 个"));
    }
    const fs::path entry = it->path();
    const std::string name = entry.filename().string();
    if (!korvale::text::is_valid_utf8(name)) continue;
    if (name != own_name) {
      const auto extension = entry.extension().string();
      if (equals_ignoring_ascii_case(extension, ".mdx") &&
          equals_ignoring_ascii_case(entry.stem().string(), stem)) {
        return fail(companion_directory_error(
            folder, "同一目录存在仅大小写不同的同名 MDX，无法唯一关联 MDD 资源"));
      }
    }
    const auto number = volume_number(name, stem);
    if (!number) continue;
    const auto entry_status = service::stat_source(entry);
    if (!entry_status) return fail(companion_directory_error(entry, "无法读取 MDD 文件信息"));
    if (entry_status->is_directory || entry_status->is_link) continue;
    if (entry_status->identity.size > kMaximumMddBytes) {
      return fail(companion_directory_error(entry, "MDD 文件超过 16 GiB 安全上限"));
    }
    const fs::path canonical = fs::canonical(entry, error);
    if (error) return fail(companion_directory_error(entry, "无法解析 MDD 文件路径"));
    if (!canonical.has_parent_path() || canonical.parent_path() != folder) {
      return fail(companion_directory_error(entry, "MDD 文件超出词典目录"));
    }
    if (volumes.size() >= kMaximumVolumes) {
      return fail(companion_directory_error(folder, "同一词典的 MDD 分卷超过 32 个"));
    }
    volumes.push_back({name, *number, canonical});
  }
  if (error) return fail(companion_directory_error(folder, "无法读取词典配套资源"));
  std::sort(volumes.begin(), volumes.end(), [](const MddVolume& a, const MddVolume& b) {
    if (a.number != b.number) return a.number < b.number;
    const auto la = korvale::text::to_lower_per_code_point(a.file_name);
    const auto lb = korvale::text::to_lower_per_code_point(b.file_name);
    if (la != lb) return la < lb;
    return a.file_name < b.file_name;
  });
  std::vector<fs::path> paths;
  for (size_t i = 0; i < volumes.size(); ++i) {
    if (i > 0 && volumes[i].number == volumes[i - 1].number) {
      return fail(companion_directory_error(
          folder, "多个 MDD 文件映射到同一逻辑分卷：" + volumes[i].file_name));
    }
    paths.push_back(volumes[i].canonical);
  }
  return paths;
}

Result<std::optional<LooseResource>> read_loose_resource(const fs::path& mdx,
                                                         std::string_view key) {
  std::error_code error;
  const fs::path canonical_mdx = fs::canonical(mdx, error);
  if (error) return fail(source_missing_error(mdx));
  const fs::path folder = canonical_mdx.parent_path();
  if (folder.empty()) return std::optional<LooseResource>();
  auto trimmed = korvale::text::trim(key);
  while (!trimmed.empty() && (trimmed.front() == '/' || trimmed.front() == '\\')) {
    trimmed.remove_prefix(1);
  }
  if (trimmed.empty()) return std::optional<LooseResource>();
  std::string normalized(trimmed);
  std::replace(normalized.begin(), normalized.end(), '\\', '/');

  fs::path candidate = folder;
  size_t start = 0;
  while (start <= normalized.size()) {
    const auto slash = normalized.find('/', start);
    const auto segment =
        normalized.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    candidate /= segment;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  struct stat status {};
  if (::lstat(candidate.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<LooseResource>();
    return fail(source_missing_error(candidate));
  }
  if (S_ISDIR(status.st_mode) || S_ISLNK(status.st_mode)) return std::optional<LooseResource>();
  const fs::path canonical = fs::canonical(candidate, error);
  if (error) return fail(source_missing_error(candidate));
  if (!service::is_inside_folder(canonical, folder) || canonical == canonical_mdx) {
    return std::optional<LooseResource>();
  }
  const auto size = static_cast<uint64_t>(status.st_size);
  if (size == 0 || size > kMaximumLooseResourceBytes) {
    return fail(companion_directory_error(candidate, "词典配套资源大小无效"));
  }
  auto opened = open_companion_file(canonical);
  if (!opened) return fail(opened.error());
  std::string bytes;
  auto read = korvale::mdict::read_file_section(opened->handle, 0, size, bytes);
  if (!read) return fail(source_changed_error(canonical));
  if (auto same = verify_file_unchanged(canonical, opened->identity); !same)
    return fail(same.error());
  return std::optional<LooseResource>(LooseResource{std::move(normalized), std::move(bytes)});
}

}  // namespace korvale::dictionary::resource
