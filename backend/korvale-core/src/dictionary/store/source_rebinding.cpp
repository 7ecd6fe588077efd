#include "dictionary/store/source_rebinding.hpp"

#include <sys/stat.h>

#include <unordered_set>

#include "dictionary/store/repository.hpp"
#include "dictionary/store/row_reads.hpp"
#include "dictionary/store/service.hpp"
#include "dictionary/store/store_errors.hpp"
#include "digest/digest.hpp"
#include "mdict_text.hpp"
#include "text/unicode.hpp"

namespace korvale::dictionary {

namespace fs = std::filesystem;
using repository::read_single_row;
using repository::store_error;

namespace service {

namespace {

constexpr size_t kMaximumPathBytes = 16384;

}  // namespace

CoreError source_manifest_error(std::string message, std::string_view field) {
  return CoreError::make(ErrorKind::InvalidArgument, std::move(message))
      .with_details(
          {{"field", std::string(field)}, {"reason", "INVALID_DICTIONARY_SOURCE_MANIFEST"}});
}

CoreError source_path_unavailable_error(const fs::path& path, std::string_view field) {
  return CoreError::make(ErrorKind::DictionaryFileNotFound,
                         "词典来源清单引用的路径不存在或不可读取")
      .with_details({{"field", std::string(field)},
                     {"path", korvale::mdict::utf8_lossy(path.string())},
                     {"reason", "DICTIONARY_SOURCE_PATH_UNAVAILABLE"}});
}

Result<fs::path> resolve_source_path(const fs::path& root, const fs::path& canonical_root,
                                     std::string_view relative_path) {
  constexpr std::string_view kField = "relativePath";
  if (relative_path.empty() || relative_path.size() > kMaximumPathBytes) {
    return fail(source_manifest_error("词典来源相对路径无效", kField));
  }
  const fs::path relative{std::string(relative_path)};
  std::vector<fs::path> components;
  bool first = true;
  for (const auto& component : relative) {
    const auto text = component.string();
    // Repeated separators and "." after the first component fall away, as path rules have it.
    if (!first && (text.empty() || text == ".")) continue;
    if (text.empty() || text == "." || text == ".." || text == "/" || component.has_root_path()) {
      return fail(source_manifest_error("词典来源必须使用不含父级跳转的相对路径", kField));
    }
    components.push_back(component);
    first = false;
  }
  if (components.empty() || relative.is_absolute()) {
    return fail(source_manifest_error("词典来源必须使用不含父级跳转的相对路径", kField));
  }
  const auto extension = components.back().extension().string();
  if (extension.size() != 4 || (extension[1] | 0x20) != 'm' || (extension[2] | 0x20) != 'd' ||
      (extension[3] | 0x20) != 'x') {
    return fail(source_manifest_error("词典来源目标必须是 MDX 文件", kField));
  }
  fs::path so_far = root;
  for (size_t i = 0; i < components.size(); ++i) {
    so_far /= components[i];
    struct stat status {};
    if (::lstat(so_far.c_str(), &status) != 0)
      return fail(source_path_unavailable_error(so_far, kField));
    if (S_ISLNK(status.st_mode))
      return fail(source_manifest_error("词典来源路径不能包含符号链接", kField));
    const bool last = i + 1 == components.size();
    if (last == S_ISDIR(status.st_mode)) {
      return fail(source_manifest_error("词典来源目标必须是根目录内的普通 MDX 文件", kField));
    }
  }
  std::error_code error;
  const fs::path target = fs::canonical(so_far, error);
  if (error) return fail(source_path_unavailable_error(so_far, kField));
  if (!is_inside_folder(target, canonical_root)) {
    return fail(source_manifest_error("词典来源目标超出可信根目录", kField));
  }
  return target;
}

}  // namespace service

Result<DictionarySourceRebindReport> DictionaryService::rebind_dictionary_sources(
    const DictionarySourceManifest& manifest) {
  using service::source_manifest_error;
  if (manifest.entries.size() > repository::kMaximumDictionaries) {
    return fail(CoreError::make(ErrorKind::InvalidArgument, "词典来源清单超过 1,024 本词典")
                    .with_details({{"maximumDictionaries", repository::kMaximumDictionaries},
                                   {"reason", "DICTIONARY_SOURCE_MANIFEST_LIMIT"}}));
  }
  const auto trimmed_root = korvale::text::trim(manifest.root_path);
  if (trimmed_root.empty() || manifest.root_path.size() > 16384) {
    return fail(source_manifest_error("词典来源根目录无效", "rootPath"));
  }
  const fs::path root(manifest.root_path);
  if (!root.is_absolute())
    return fail(source_manifest_error("词典来源根目录必须是绝对路径", "rootPath"));
  struct stat status {};
  if (::lstat(root.c_str(), &status) != 0) {
    return fail(service::source_path_unavailable_error(root, "rootPath"));
  }
  if (!S_ISDIR(status.st_mode)) {
    return fail(source_manifest_error("词典来源根目录必须是普通目录且不能是符号链接", "rootPath"));
  }
  std::error_code error;
  const fs::path canonical_root = fs::canonical(root, error);
  if (error) return fail(service::source_path_unavailable_error(root, "rootPath"));

  std::vector<DictionarySourceCandidate> candidates;
  candidates.reserve(manifest.entries.size());
  std::unordered_set<std::string_view> ids;
  std::unordered_set<std::string_view> paths;
  for (const auto& entry : manifest.entries) {
    if (entry.dictionary_id.size() > 256 || korvale::text::trim(entry.dictionary_id).empty()) {
      return fail(source_manifest_error("词典来源清单包含无效词典 ID", "dictionaryId"));
    }
    if (!ids.insert(entry.dictionary_id).second) {
      return fail(CoreError::make(ErrorKind::InvalidArgument, "词典来源清单包含重复词典 ID")
                      .with_details({{"dictionaryId", entry.dictionary_id},
                                     {"field", "dictionaryId"},
                                     {"reason", "DUPLICATE_DICTIONARY_ID"}}));
    }
    if (!digest::is_lower_hex64(entry.sha256)) {
      return fail(source_manifest_error("词典来源清单包含无效 SHA-256", "sha256"));
    }
    if (entry.dictionary_id != "dict_" + entry.sha256) {
      return fail(source_manifest_error("词典来源 ID 与 SHA-256 不匹配", "dictionaryId"));
    }
    if (!paths.insert(entry.relative_path).second) {
      return fail(CoreError::make(ErrorKind::InvalidArgument, "词典来源清单包含重复相对路径")
                      .with_details({{"field", "relativePath"},
                                     {"reason", "DUPLICATE_DICTIONARY_SOURCE_PATH"},
                                     {"relativePath", entry.relative_path}}));
    }
    auto target = service::resolve_source_path(root, canonical_root, entry.relative_path);
    if (!target) return fail(target.error());
    auto text = target->string();
    if (!korvale::text::is_valid_utf8(text)) {
      return fail(source_manifest_error("词典来源路径必须是 UTF-8", "relativePath"));
    }
    candidates.push_back({entry.dictionary_id, entry.sha256, std::move(text)});
  }

  auto counts = repository::rebind_sources(database_, canonical_root.string(), candidates);
  if (!counts) return fail(counts.error());
  auto removed = repository::remove_unbound_dictionaries(database_);
  if (!removed) return fail(removed.error());
  if (counts->rebound != 0 || *removed != 0) resources_.clear();
  return DictionarySourceRebindReport{manifest.entries.size(), counts->matched, counts->rebound,
                                      counts->unchanged};
}

Result<SourceRebindCounts> repository::rebind_sources(
    DictionaryDatabase& database, const std::string& canonical_root,
    std::span<const DictionarySourceCandidate> candidates) {
  auto transaction = db::Transaction::begin(database.connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(store_error("无法开始词典来源重绑定事务"));
  SourceRebindCounts counts;
  std::optional<std::string> builtin_path;
  std::unordered_set<std::string_view> listed;
  for (const auto& candidate : candidates) {
    listed.insert(candidate.dictionary_id);
    std::optional<std::string> stored;
    if (database.builtin && candidate.dictionary_id == database.builtin->dictionary_id) {
      if (candidate.sha256 != database.builtin->sha256) continue;
      stored = database.builtin->path;
    } else {
      auto statement = database.connection.prepared(
          "SELECT path FROM dictionaries WHERE id = ?1 AND sha256 = ?2");
      auto row = read_single_row(statement, candidate.dictionary_id, candidate.sha256);
      if (!row) return fail(store_error("匹配词典来源失败"));
      if (!*row) continue;
      auto path = repository::read_text(statement, 0);
      if (!path) return fail(store_error("匹配词典来源失败"));
      stored = std::move(*path);
    }
    ++counts.matched;
    if (*stored == candidate.path) {
      ++counts.unchanged;
      continue;
    }
    ++counts.rebound;
    if (database.builtin && candidate.dictionary_id == database.builtin->dictionary_id) {
      builtin_path = candidate.path;
      continue;
    }
    auto update = database.connection.prepared(
        "UPDATE dictionaries SET path = ?3 WHERE id = ?1 AND sha256 = ?2");
    update.bind(1, candidate.dictionary_id).bind(2, candidate.sha256).bind(3, candidate.path);
    auto changed = update.execute();
    if (!changed) return fail(store_error("更新词典来源失败"));
    if (*changed != 1) return fail(store_error("词典来源在重绑定事务中发生变化"));
  }
  // Dictionaries of an older set under the same root that the manifest no longer lists.
  std::vector<std::string> retired;
  {
    auto statement =
        database.connection.prepared("SELECT id, path FROM dictionaries WHERE is_enabled = 1");
    while (true) {
      auto row = statement.step();
      if (!row) return fail(store_error("停用旧版随附词典失败"));
      if (!*row) break;
      auto id = repository::read_text(statement, 0);
      auto path = repository::read_text(statement, 1);
      if (!id || !path) return fail(store_error("停用旧版随附词典失败"));
      if (listed.contains(*id)) continue;
      std::error_code error;
      const auto canonical = fs::weakly_canonical(*path, error);
      if (service::is_inside_folder(error ? fs::path(*path) : canonical, canonical_root)) {
        retired.push_back(std::move(*id));
      }
    }
  }
  for (const auto& id : retired) {
    auto update =
        database.connection.prepared("UPDATE dictionaries SET is_enabled = 0 WHERE id = ?1");
    update.bind(1, id);
    auto changed = update.execute();
    if (!changed) return fail(store_error("停用旧版随附词典失败"));
    if (*changed != 1) return fail(store_error("旧版随附词典在迁移事务中发生变化"));
  }
  if (!transaction->commit()) return fail(store_error("提交词典来源重绑定失败"));
  if (builtin_path) database.builtin->path = std::move(*builtin_path);
  return counts;
}

}  // namespace korvale::dictionary
