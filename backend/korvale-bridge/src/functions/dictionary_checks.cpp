#include "functions/dictionary_checks.hpp"

#include <unordered_set>

#include "text/unicode.hpp"

namespace korvale::bridge::dictionary {

namespace {

constexpr size_t kIdBytes = 256;
constexpr size_t kQueryBytes = 16384;
constexpr size_t kFullTextQueryBytes = 1024;
constexpr size_t kPageCursorBytes = 32;
constexpr size_t kScopedCursorBytes = 2048;
constexpr uint32_t kMaximumPageSize = 100;
constexpr size_t kPathBytes = 16384;
constexpr size_t kMaximumDictionaries = 1024;
constexpr uint32_t kMaximumBatchSize = 500;

Refusal refuse(std::string_view field, const char* message) {
  return invalid_argument(field, message);
}

bool is_lower_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The checks of the two pages over all dictionaries, which differ only in their messages.
struct PageMessages {
  const char* query;
  const char* page_size;
  const char* cursor;
};

Refusal check_catalogue_page(const store::DictionaryLookupRequest& request,
                             const PageMessages& messages) {
  if (request.query.size() > kQueryBytes) return refuse("query", messages.query);
  if (request.page_size > kMaximumPageSize) return refuse("pageSize", messages.page_size);
  if (request.cursor && request.cursor->size() > kPageCursorBytes) {
    return refuse("cursor", messages.cursor);
  }
  return std::nullopt;
}

// An id that may be empty (the store answers that) but not longer than 256 bytes.
Refusal check_dictionary_id_length(std::string_view dictionary_id) {
  if (dictionary_id.size() > kIdBytes) return refuse("dictionaryId", "词典 ID 超过安全长度上限");
  return std::nullopt;
}

// The path of an MDX file to inspect or import.
Refusal check_file_path(std::string_view path) {
  if (path.size() > kPathBytes) return refuse("path", "词典文件路径超过安全长度上限");
  return std::nullopt;
}

// A manifest's entry that repeats an earlier one: the details name the repeated value too.
ApiError duplicate_source(const char* message, std::string_view field, std::string_view value,
                          const char* reason) {
  nlohmann::json details{{"field", field}, {"reason", reason}};
  details[std::string(field)] = std::string(value);
  return ApiError::from_core_error(
      CoreError::make(ErrorKind::InvalidArgument, message).with_details(std::move(details)));
}

Refusal check_group_id(std::string_view group_id) {
  if (group_id.empty()) return refuse("groupId", "词典分组 ID 不能为空");
  if (group_id.size() > kIdBytes) return refuse("groupId", "词典分组 ID 超过安全长度上限");
  return std::nullopt;
}

}  // namespace

ApiError invalid_argument(std::string_view field, std::string message) {
  return ApiError::from_core_error(CoreError::invalid_field(field, std::move(message)));
}

Refusal check_dictionary_id(std::string_view dictionary_id) {
  if (dictionary_id.empty()) return refuse("dictionaryId", "词典 ID 不能为空");
  if (dictionary_id.size() > kIdBytes) return refuse("dictionaryId", "词典 ID 超过安全长度上限");
  return std::nullopt;
}

Refusal check_group_scope(std::string_view group_id, std::string_view query, uint32_t page_size,
                          const std::optional<std::string>& cursor, bool full_text) {
  if (auto refused = check_group_id(group_id)) return refused;
  if (query.size() > (full_text ? kFullTextQueryBytes : kQueryBytes)) {
    return refuse("query", "词典分组查询内容超过安全长度上限");
  }
  if (page_size > kMaximumPageSize || (full_text && page_size == 0)) {
    return refuse("pageSize", "词典分组查询页大小必须在安全范围内");
  }
  if (cursor && cursor->size() > kScopedCursorBytes) {
    return refuse("cursor", "词典分组查询游标超过安全长度上限");
  }
  return std::nullopt;
}

Refusal validate_lookup_dictionary(const store::DictionaryLookupRequest& request) {
  return check_catalogue_page(request, {"词典查询内容超过安全长度上限", "词典查询页大小超过 100 条",
                                        "词典查询游标超过安全长度上限"});
}

Refusal validate_suggest_dictionary_headwords(
    const store::DictionaryHeadwordSuggestionRequest& request) {
  return check_catalogue_page(request, {"词头查询内容超过安全长度上限", "词头查询页大小超过 100 条",
                                        "词头查询游标超过安全长度上限"});
}

Refusal validate_lookup_dictionary_group(const store::DictionaryGroupLookupRequest& request) {
  return check_group_scope(request.group_id, request.query, request.page_size, request.cursor,
                           false);
}

Refusal validate_suggest_dictionary_group_headwords(
    const store::DictionaryGroupHeadwordSuggestionRequest& request) {
  return check_group_scope(request.group_id, request.query, request.page_size, request.cursor,
                           false);
}

Refusal validate_search_dictionary_group_full_text(
    const store::DictionaryGroupFullTextSearchRequest& request) {
  return check_group_scope(request.group_id, request.query, request.page_size, request.cursor,
                           true);
}

Refusal validate_search_dictionary_full_text(
    const store::DictionaryFullTextSearchRequest& request) {
  if (request.query.size() > kFullTextQueryBytes) {
    return refuse("query", "词典全文查询内容超过安全长度上限");
  }
  if (request.page_size == 0 || request.page_size > kMaximumPageSize) {
    return refuse("pageSize", "词典全文查询页大小必须在 1 到 100 之间");
  }
  if (request.cursor && request.cursor->size() > kScopedCursorBytes) {
    return refuse("cursor", "词典全文查询游标超过安全长度上限");
  }
  if (request.dictionary_ids.size() > kMaximumDictionaries) {
    return refuse("dictionaryIds", "词典全文查询范围超过 1,024 本词典");
  }
  std::unordered_set<std::string_view> seen;
  for (const auto& id : request.dictionary_ids) {
    if (auto refused = check_dictionary_id(id)) return refused;
    if (!seen.insert(id).second) return refuse("dictionaryIds", "词典全文查询范围包含重复词典 ID");
  }
  return std::nullopt;
}

Refusal validate_upsert_dictionary_group(const store::DictionaryGroupUpsertRequest& request) {
  if (auto refused = check_group_id(request.group_id)) return refused;
  if (text::trim(request.name).empty()) return refuse("name", "词典分组名称不能为空");
  if (request.name.size() > kIdBytes) return refuse("name", "词典分组名称超过安全长度上限");
  const auto& members = request.ordered_dictionary_ids;
  if (members.empty()) return refuse("orderedDictionaryIds", "词典分组至少需要一本词典");
  if (members.size() > kMaximumDictionaries) {
    return refuse("orderedDictionaryIds", "词典分组范围超过 1,024 本词典");
  }
  std::unordered_set<std::string_view> seen;
  for (const auto& id : members) {
    if (auto refused = check_dictionary_id(id)) return refused;
    if (!seen.insert(id).second) return refuse("orderedDictionaryIds", "词典分组包含重复词典 ID");
  }
  if (request.overview_dictionary_id) {
    if (auto refused = check_dictionary_id(*request.overview_dictionary_id)) return refused;
    if (!seen.contains(*request.overview_dictionary_id)) {
      return refuse("overviewDictionaryId", "概述词典必须属于当前分组");
    }
  }
  return std::nullopt;
}

Refusal validate_remove_dictionary_group(const std::string& group_id) {
  return check_group_id(group_id);
}

Refusal validate_reorder_dictionaries(const std::vector<std::string>& ordered_dictionary_ids) {
  if (ordered_dictionary_ids.size() > kMaximumDictionaries) {
    return refuse("orderedDictionaryIds", "词典排序数量超过 1,024 本");
  }
  for (const auto& id : ordered_dictionary_ids) {
    if (id.size() > kIdBytes) return refuse("orderedDictionaryIds", "词典排序 ID 超过安全长度上限");
  }
  return std::nullopt;
}

Refusal validate_build_dictionary_search_index_chunk(const std::string& dictionary_id,
                                                     uint32_t batch_size) {
  if (auto refused = check_dictionary_id(dictionary_id)) return refused;
  if (batch_size == 0 || batch_size > kMaximumBatchSize) {
    return refuse("batchSize", "词典全文索引分块大小必须在 1 到 500 之间");
  }
  return std::nullopt;
}

Refusal validate_pause_dictionary_search_index(const std::string& dictionary_id) {
  return check_dictionary_id(dictionary_id);
}

Refusal validate_reset_dictionary_search_index(const std::string& dictionary_id) {
  return check_dictionary_id(dictionary_id);
}

Refusal validate_lookup_dictionary_resource(const std::string& dictionary_id,
                                            const std::string& resource_key) {
  if (auto refused = check_dictionary_id_length(dictionary_id)) return refused;
  if (resource_key.size() > kPathBytes) return refuse("resourceKey", "词典资源键超过安全长度上限");
  return std::nullopt;
}

Refusal validate_remove_dictionary(const std::string& dictionary_id) {
  return check_dictionary_id_length(dictionary_id);
}

Refusal validate_set_dictionary_enabled(const std::string& dictionary_id, bool) {
  return check_dictionary_id_length(dictionary_id);
}

Refusal validate_resolve_dictionary_query(const std::string& query) {
  if (query.size() > kQueryBytes) return refuse("query", "词典查询内容超过安全长度上限");
  return std::nullopt;
}

Refusal validate_inspect_dictionary(const std::string& path) {
  return check_file_path(path);
}

Refusal validate_import_dictionary(const store::DictionaryImportRequest& request) {
  return check_file_path(request.path);
}

Refusal validate_rebind_dictionary_sources(const store::DictionarySourceManifest& manifest) {
  if (manifest.root_path.size() > kPathBytes) {
    return refuse("rootPath", "词典来源根目录超过安全长度上限");
  }
  if (manifest.entries.size() > kMaximumDictionaries) {
    return refuse("candidates", "词典来源清单超过 1,024 本词典");
  }
  std::unordered_set<std::string_view> ids;
  std::unordered_set<std::string_view> paths;
  for (const auto& entry : manifest.entries) {
    if (entry.dictionary_id.size() > kIdBytes) {
      return refuse("dictionaryId", "词典来源 ID 超过安全长度上限");
    }
    if (entry.relative_path.size() > kPathBytes) {
      return refuse("relativePath", "词典来源相对路径超过安全长度上限");
    }
    if (!ids.insert(entry.dictionary_id).second) {
      return duplicate_source("词典来源清单包含重复词典 ID", "dictionaryId", entry.dictionary_id,
                              "DUPLICATE_DICTIONARY_ID");
    }
    if (!is_lower_hex_digest(entry.sha256)) return refuse("sha256", "词典来源 SHA-256 无效");
    if (entry.dictionary_id != "dict_" + entry.sha256) {
      return refuse("dictionaryId", "词典来源 ID 与 SHA-256 不匹配");
    }
    if (!paths.insert(entry.relative_path).second) {
      return duplicate_source("词典来源清单包含重复相对路径", "relativePath", entry.relative_path,
                              "DUPLICATE_DICTIONARY_SOURCE_PATH");
    }
  }
  return std::nullopt;
}

Refusal validate_scan_dictionary_directory(const std::string& root_path) {
  if (root_path.size() > kPathBytes) return refuse("rootPath", "词典目录路径超过安全长度上限");
  return std::nullopt;
}

}  // namespace korvale::bridge::dictionary
