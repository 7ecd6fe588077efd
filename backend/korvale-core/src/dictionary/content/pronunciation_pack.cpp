#include "dictionary/content/pronunciation_pack.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "dictionary/text/normalize_text.hpp"
#include "mdict_text.hpp"

namespace korvale::dictionary::pronunciation {

namespace fs = std::filesystem;

namespace {

std::string path_text(const fs::path& path) {
  return korvale::mdict::utf8_lossy(path.string());
}

CoreError parse_error(const char* message, const fs::path& path) {
  return CoreError::make(ErrorKind::DictionaryParseFailed, message)
      .with_details({{"path", path_text(path)}});
}

}  // namespace

CoreError verification_error(const fs::path& path,
                             const korvale::mdict::pronunciation::PronunciationError& error) {
  return parse_error("内置词典发音包校验失败", path)
      .with_details({{"path", path_text(path)}, {"reason", error.description()}});
}

CoreError verification_error_b(const fs::path& path, int error_number) {
  return parse_error("内置词典发音包校验失败", path)
      .with_details({{"path", path_text(path)},
                     {"reason", std::string(std::strerror(error_number)) + " (os error " +
                                    std::to_string(error_number) + ")"}});
}

CoreError ambiguous_headword_error(const fs::path& path, std::string reason) {
  return parse_error("内置词典发音清单无法唯一匹配词头", path)
      .with_details({{"path", path_text(path)}, {"reason", std::move(reason)}});
}

std::expected<ecdict_layout::StandardPronunciationIndex, std::string>
pronunciation_manifest_check_duplicates(
    const std::vector<discovery::PronunciationResource>& entries) {
  ecdict_layout::StandardPronunciationIndex index;
  index.reserve(entries.size());
  for (const auto& entry : entries) {
    auto headword = text::normalize_text(entry.headword);
    if (headword.empty()) return std::unexpected("发音清单包含空词头");
    auto& audio = index[std::move(headword)];
    auto& slot = entry.accent == korvale::mdict::pronunciation::PronunciationAccent::Uk
                     ? audio.british_key
                     : audio.american_key;
    if (slot) return std::unexpected("发音清单包含重复词头和口音");
    slot = entry.resource_key;
  }
  return index;
}

Result<std::optional<ecdict_layout::StandardPronunciationIndex>> verify_builtin_pronunciation_pack(
    const fs::path& mdx_path) {
  using Index = std::optional<ecdict_layout::StandardPronunciationIndex>;
  if (!mdx_path.has_parent_path()) return Index();
  const fs::path manifest = mdx_path.parent_path() / "pronunciation_manifest.json";
  struct stat status {};
  if (::lstat(manifest.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Index();
    return fail(verification_error_b(manifest, errno));
  }
  if (S_ISDIR(status.st_mode) || S_ISLNK(status.st_mode)) {
    return fail(parse_error("内置词典发音清单必须是普通文件", manifest));
  }
  auto pack = mdx_path;
  pack.replace_extension("mdd");
  if (::lstat(pack.c_str(), &status) != 0) return fail(verification_error_b(pack, errno));
  if (S_ISDIR(status.st_mode) || S_ISLNK(status.st_mode)) {
    return fail(parse_error("内置词典发音 MDD 必须是普通文件", pack));
  }
  if (auto checked = discovery::build_resource_catalog(mdx_path, manifest); !checked) {
    return fail(verification_error(manifest, checked.error()));
  }
  auto entries = discovery::load_pronunciation_manifest(manifest);
  if (!entries) return fail(verification_error(manifest, entries.error()));
  auto index = pronunciation_manifest_check_duplicates(*entries);
  if (!index) return fail(ambiguous_headword_error(manifest, std::move(index.error())));
  return Index(std::move(*index));
}

}  // namespace korvale::dictionary::pronunciation
