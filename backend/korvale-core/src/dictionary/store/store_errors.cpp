#include "dictionary/store/store_errors.hpp"

namespace korvale::dictionary::repository {

CoreError catalog_limit_error() {
  return CoreError::make(ErrorKind::InvalidArgument, "本地词典目录最多支持 1,024 本词典")
      .with_details(
          {{"maximumDictionaries", kMaximumDictionaries}, {"reason", "DICTIONARY_CATALOG_LIMIT"}});
}

CoreError group_limit_error() {
  return CoreError::make(ErrorKind::InvalidArgument, "本地最多支持 128 个词典分组")
      .with_details({{"maximumGroups", kMaximumGroups}, {"reason", "DICTIONARY_GROUP_LIMIT"}});
}

CoreError group_not_found_error(std::string_view group_id) {
  return CoreError::make(ErrorKind::InvalidArgument, "指定词典分组不存在")
      .with_details({{"groupId", std::string(group_id)}, {"reason", "DICTIONARY_GROUP_NOT_FOUND"}});
}

CoreError lookup_limit_error(std::string message) {
  return CoreError::database_operation(std::move(message))
      .with_details({{"reason", "DICTIONARY_LOOKUP_LIMIT"}});
}

CoreError open_database_error(std::string_view path) {
  return CoreError::make(ErrorKind::DatabaseOpenFailed, "无法打开霁岚英语本地数据库")
      .with_details({{"path", std::string(path)}});
}

CoreError dictionary_not_imported_error(std::string_view dictionary_id) {
  return CoreError::make(ErrorKind::DictionaryNotImported, "指定词典尚未导入")
      .with_details({{"dictionaryId", std::string(dictionary_id)}});
}

Status validate_dictionary_id(std::string_view dictionary_id) {
  if (dictionary_id.empty())
    return fail(CoreError::invalid_field("dictionaryId", "词典 ID 不能为空"));
  if (dictionary_id.size() > kMaximumDictionaryIdBytes) {
    return fail(CoreError::invalid_field("dictionaryId", "词典 ID 超过安全长度上限"));
  }
  return {};
}

}  // namespace korvale::dictionary::repository
