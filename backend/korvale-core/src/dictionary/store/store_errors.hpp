// The dictionary store's shared failures. A failing step of a store operation is reported with its
// own fixed Chinese message (kind DATABASE_OPERATION_FAILED, empty details, not retryable); the
// SQLite or file-system text behind it is dropped, never shown. The builders here are the ones
// several operations share.
#pragma once

#include <string>
#include <string_view>

#include "error/core_error.hpp"

namespace korvale::dictionary::repository {

inline constexpr uint64_t kMaximumDictionaries = 1024;
inline constexpr uint64_t kMaximumGroups = 128;
inline constexpr size_t kMaximumQueryBytes = 16384;
inline constexpr size_t kMaximumDictionaryIdBytes = 256;

// A step failure: kind 7, the step's message, empty details, not retryable.
inline CoreError store_error(std::string message) {
  return CoreError::database_operation(std::move(message));
}

// "本地词典目录最多支持 1,024 本词典" (INVALID_ARGUMENT, reason DICTIONARY_CATALOG_LIMIT).
CoreError catalog_limit_error();
// "本地最多支持 128 个词典分组" (INVALID_ARGUMENT, reason DICTIONARY_GROUP_LIMIT).
CoreError group_limit_error();
// "指定词典分组不存在" with the group id.
CoreError group_not_found_error(std::string_view group_id);
// A response or redirect budget that ran out: kind 7 with reason DICTIONARY_LOOKUP_LIMIT.
CoreError lookup_limit_error(std::string message);
// "无法打开霁岚英语本地数据库" (DATABASE_OPEN_FAILED) with the path.
CoreError open_database_error(std::string_view path);
// "指定词典尚未导入" (DICTIONARY_NOT_IMPORTED) with the dictionary id.
CoreError dictionary_not_imported_error(std::string_view dictionary_id);
// Empty or over 256 bytes: INVALID_ARGUMENT naming the field "dictionaryId".
Status validate_dictionary_id(std::string_view dictionary_id);

}  // namespace korvale::dictionary::repository
