#include "dictionary/store/directory_scan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <system_error>

#include "mdict_text.hpp"
#include "text/unicode.hpp"

namespace korvale::dictionary::discovery {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaximumPathBytes = 16384;
constexpr size_t kMaximumDepth = 24;
constexpr uint64_t kMaximumFolders = 10000;
constexpr uint64_t kMaximumPathTotal = 16777216;
constexpr uint64_t kMaximumFiles = 100000;
constexpr uint64_t kMaximumRecognised = 10000;
constexpr uint64_t kMaximumMdx = 1024;
constexpr size_t kMaximumCandidates = 1024;

enum class FileKind { Other, Mdx, Mdd, Asset };

std::string text_of(const fs::path& path) {
  return korvale::mdict::utf8_lossy(path.string());
}

FileKind classify(const fs::path& name) {
  std::string extension = name.extension().string();
  if (extension.empty()) return FileKind::Other;
  extension.erase(0, 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  if (extension == "mdx") return FileKind::Mdx;
  if (extension == "mdd") return FileKind::Mdd;
  static constexpr std::array<std::string_view, 15> kAssets = {
      "js",  "css", "ini", "png",  "jpg",  "gif",  "svg",  "ttf",
      "otf", "mp3", "wav", "json", "jpeg", "woff", "woff2"};
  return std::find(kAssets.begin(), kAssets.end(), extension) != kAssets.end() ? FileKind::Asset
                                                                               : FileKind::Other;
}

CoreError scan_error(const char* message, const fs::path& path) {
  return CoreError::make(ErrorKind::DictionaryParseFailed, message)
      .with_details({{"path", text_of(path)}});
}

struct Lists {
  std::vector<std::string> mdx;
  std::vector<std::string> mdd;
  std::vector<std::string> assets;
};

}  // namespace

Result<DictionaryDirectoryScanReport> scan_dictionary_directory(std::string_view root_path) {
  if (korvale::text::trim(root_path).empty()) {
    return fail(CoreError::make(ErrorKind::InvalidArgument, "词典目录不能为空"));
  }
  const auto limit = [&](const char* reason) {
    return fail(CoreError::make(ErrorKind::DictionaryParseFailed, "词典目录超过安全扫描范围")
                    .with_details({{"path", std::string(root_path)}, {"reason", reason}}));
  };
  if (root_path.size() > kMaximumPathBytes) return limit("目录路径超过 16 KiB");
  const fs::path root{std::string(root_path)};
  std::error_code error;
  if (!fs::is_directory(root, error)) {
    return fail(CoreError::make(ErrorKind::DictionaryFileNotFound, "找不到词典目录")
                    .with_details({{"path", std::string(root_path)}}));
  }

  DictionaryDirectoryScanReport report;
  report.root_path = std::string(root_path);
  uint64_t folders = 1;
  uint64_t folder_bytes = root_path.size();
  uint64_t recognised = 0;
  uint64_t mdx_files = 0;
  uint64_t kept_bytes = root_path.size();
  std::map<fs::path, Lists> candidates;
  std::vector<std::pair<fs::path, size_t>> stack = {{root, 0}};
  while (!stack.empty()) {
    const auto [folder, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaximumDepth) return limit("目录层级超过 24 层");
    fs::directory_iterator listing(folder, error);
    if (error) return fail(scan_error("无法读取词典目录", folder));
    for (auto it = listing; it != fs::directory_iterator(); it.increment(error)) {
      if (error) break;
      const fs::path entry = it->path();
      const std::string name = entry.filename().string();
      if (name == ".DS_Store" || name == "__MACOSX" || name.starts_with("._")) continue;
      struct stat status {};
      if (::lstat(entry.c_str(), &status) != 0)
        return fail(scan_error("读取词典文件信息失败", entry));
      if (S_ISLNK(status.st_mode)) {
        ++report.skipped_link_count;
        continue;
      }
      if (S_ISDIR(status.st_mode)) {
        if (++folders > kMaximumFolders) return limit("扫描目录超过 10,000 个");
        folder_bytes += entry.string().size();
        if (folder_bytes > kMaximumPathTotal) return limit("扫描目录路径总长度超过 16 MiB");
        stack.emplace_back(entry, depth + 1);
        continue;
      }
      if (++report.file_count > kMaximumFiles) return limit("文件数量超过 100,000 个");
      const auto kind = classify(entry.filename());
      if (kind == FileKind::Other) continue;
      if (++recognised > kMaximumRecognised) return limit("可识别词典文件超过 10,000 个");
      if (kind == FileKind::Mdx && ++mdx_files > kMaximumMdx)
        return limit("MDX 主词典超过 1,024 本");
      const fs::path parent = entry.has_parent_path() ? entry.parent_path() : root;
      auto found = candidates.find(parent);
      if (found == candidates.end()) {
        if (candidates.size() >= kMaximumCandidates) return limit("词典候选目录超过 1,024 个");
        kept_bytes += 2 * parent.string().size();
        found = candidates.emplace(parent, Lists{}).first;
      }
      kept_bytes += entry.string().size();
      if (kept_bytes > kMaximumPathTotal) return limit("保留的词典路径总长度超过 16 MiB");
      auto& list = kind == FileKind::Mdx   ? found->second.mdx
                   : kind == FileKind::Mdd ? found->second.mdd
                                           : found->second.assets;
      list.push_back(text_of(entry));
    }
    if (error) return fail(scan_error("读取词典目录项失败", folder));
  }

  for (auto& [folder, lists] : candidates) {
    DictionaryDirectoryCandidate candidate;
    candidate.directory_path = text_of(folder);
    candidate.display_name = text_of(folder.filename());
    std::sort(lists.mdx.begin(), lists.mdx.end());
    std::sort(lists.mdd.begin(), lists.mdd.end());
    std::sort(lists.assets.begin(), lists.assets.end());
    if (lists.mdx.empty()) {
      candidate.status = DictionaryCandidateStatus::MissingMainFile;
      candidate.warnings.push_back("已跳过：仅找到配套资源，未找到 MDX 主词典文件");
      ++report.missing_main_file_count;
    } else {
      candidate.status = DictionaryCandidateStatus::Ready;
      if (lists.mdx.size() > 1)
        candidate.warnings.push_back("目录包含多个 MDX 主文件，导入前将逐个预检");
      ++report.ready_count;
    }
    candidate.mdx_files = std::move(lists.mdx);
    candidate.mdd_files = std::move(lists.mdd);
    candidate.asset_files = std::move(lists.assets);
    report.candidates.push_back(std::move(candidate));
  }
  std::sort(report.candidates.begin(), report.candidates.end(),
            [](const auto& a, const auto& b) { return a.directory_path < b.directory_path; });
  return report;
}

}  // namespace korvale::dictionary::discovery
