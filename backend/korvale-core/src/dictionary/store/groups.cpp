// Dictionary groups: named selections of the user's dictionaries in the user's order, with an
// optional overview dictionary shown first.
#include <unordered_set>

#include "dictionary/store/lookup_rules.hpp"
#include "dictionary/store/repository.hpp"
#include "dictionary/store/row_reads.hpp"
#include "dictionary/store/store_errors.hpp"
#include "text/unicode.hpp"

namespace korvale::dictionary {

using repository::read_single_row;
using repository::store_error;

namespace {

constexpr size_t kMaximumMembers = 1024;

CoreError invalid(const char* message, nlohmann::json details) {
  return CoreError::make(ErrorKind::InvalidArgument, message).with_details(std::move(details));
}

Status validate_upsert(const DictionaryGroupUpsertRequest& request) {
  if (auto valid = repository::validate_group_id(request.group_id); !valid) return valid;
  if (korvale::text::trim(request.name).empty()) {
    return fail(invalid("词典分组名称不能为空", {{"field", "name"}}));
  }
  if (request.name.size() > 256) {
    return fail(invalid("词典分组名称超过安全长度上限", {{"field", "name"}}));
  }
  const auto& members = request.ordered_dictionary_ids;
  if (members.empty()) {
    return fail(invalid("词典分组至少需要一本词典", {{"field", "orderedDictionaryIds"}}));
  }
  if (members.size() > kMaximumMembers) {
    return fail(invalid("词典分组范围超过 1,024 本词典", {{"field", "orderedDictionaryIds"}}));
  }
  std::unordered_set<std::string_view> seen;
  for (const auto& id : members) {
    if (auto valid = repository::validate_dictionary_id(id); !valid) return valid;
    if (!seen.insert(id).second) {
      return fail(invalid("词典分组包含重复词典 ID", {{"field", "orderedDictionaryIds"}}));
    }
  }
  if (request.overview_dictionary_id && !seen.contains(*request.overview_dictionary_id)) {
    return fail(invalid("概述词典必须属于当前分组", {{"field", "overviewDictionaryId"}}));
  }
  return {};
}

}  // namespace

Result<std::optional<DictionaryGroup>> repository::load_group(DictionaryDatabase& database,
                                                              std::string_view group_id) {
  DictionaryGroup group;
  {
    auto statement = database.connection.prepared(
        "SELECT CASE WHEN length(CAST(id AS BLOB)) <= ?2 THEN id END, "
        "CASE WHEN length(CAST(name AS BLOB)) <= ?3 THEN name END, "
        "CASE WHEN length(CAST(overview_dictionary_id AS BLOB)) <= ?4 THEN overview_dictionary_id "
        "END, overview_dictionary_id IS NOT NULL FROM dictionary_groups WHERE id = ?1");
    auto row = read_single_row(statement, group_id, repository::kGroupIdCap,
                               repository::kGroupNameCap, repository::kGroupNameCap);
    if (!row) return fail(store_error("读取词典分组失败"));
    if (!*row) return std::optional<DictionaryGroup>();
    auto id = repository::read_capped_required_text(statement, 0);
    auto name = repository::read_capped_required_text(statement, 1);
    auto overview = repository::read_capped_text(statement, 2, 3);
    if (!id || !name || !overview) return fail(store_error("读取词典分组失败"));
    group.id = std::move(*id);
    group.name = std::move(*name);
    group.overview_dictionary_id = std::move(*overview);
  }
  auto members = database.connection.prepared(
      "SELECT CASE WHEN length(CAST(dictionary_id AS BLOB)) <= ?2 THEN dictionary_id END "
      "FROM dictionary_group_members WHERE group_id = ?1 ORDER BY sort_order, dictionary_id "
      "LIMIT 1025");
  members.bind(1, group_id).bind(2, repository::kIdCap);
  while (true) {
    auto row = members.step();
    if (!row) return fail(store_error("读取词典分组成员失败"));
    if (!*row) break;
    auto id = repository::read_capped_required_text(members, 0);
    if (!id) return fail(store_error("读取词典分组成员失败"));
    if (group.dictionary_ids.size() >= kMaximumMembers) {
      return fail(store_error("词典分组成员数量超过安全上限"));
    }
    group.dictionary_ids.push_back(std::move(*id));
  }
  if (group.overview_dictionary_id &&
      std::find(group.dictionary_ids.begin(), group.dictionary_ids.end(),
                *group.overview_dictionary_id) == group.dictionary_ids.end()) {
    return fail(store_error("词典分组概述词典不在成员列表中"));
  }
  return std::optional<DictionaryGroup>(std::move(group));
}

Result<std::vector<DictionaryGroup>> repository::list_dictionary_groups(
    DictionaryDatabase& database) {
  std::vector<std::string> ids;
  {
    auto statement = database.connection.prepared(
        "SELECT CASE WHEN length(CAST(id AS BLOB)) <= ?1 THEN id END FROM dictionary_groups "
        "ORDER BY id LIMIT 129");
    if (!statement.prepared()) return fail(store_error("准备读取词典分组失败"));
    statement.bind(1, repository::kGroupIdCap);
    while (true) {
      auto row = statement.step();
      if (!row) return fail(store_error("读取词典分组失败"));
      if (!*row) break;
      auto id = repository::read_capped_required_text(statement, 0);
      if (!id) return fail(store_error("解析词典分组失败"));
      ids.push_back(std::move(*id));
    }
  }
  if (ids.size() > repository::kMaximumGroups) return fail(repository::group_limit_error());
  std::vector<DictionaryGroup> groups;
  groups.reserve(ids.size());
  for (const auto& id : ids) {
    auto group = load_group(database, id);
    if (!group) return fail(group.error());
    if (!*group) return fail(store_error("词典分组在读取时发生变化"));
    groups.push_back(std::move(**group));
  }
  return groups;
}

Result<DictionaryGroup> repository::upsert_dictionary_group(
    DictionaryDatabase& database, const DictionaryGroupUpsertRequest& request) {
  if (auto valid = validate_upsert(request); !valid) return fail(valid.error());
  auto transaction = db::Transaction::begin(database.connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(store_error("无法开始保存词典分组事务"));
  {
    auto exists = database.connection.prepared(
        "SELECT EXISTS(SELECT 1 FROM dictionary_groups WHERE id = ?1)");
    auto row = read_single_row(exists, request.group_id);
    if (!row || !*row) return fail(store_error("读取词典分组失败"));
    if (exists.column_int64(0) == 0) {
      auto count = database.connection.prepared("SELECT COUNT(*) FROM dictionary_groups");
      auto counted = read_single_row(count);
      if (!counted || !*counted) return fail(store_error("读取词典分组失败"));
      if (count.column_int64(0) >= static_cast<int64_t>(repository::kMaximumGroups)) {
        return fail(repository::group_limit_error());
      }
    }
  }
  for (const auto& id : request.ordered_dictionary_ids) {
    auto member =
        database.connection.prepared("SELECT EXISTS(SELECT 1 FROM dictionaries WHERE id = ?1)");
    auto row = read_single_row(member, id);
    if (!row || !*row) return fail(store_error("校验词典分组成员失败"));
    if (member.column_int64(0) == 0) {
      return fail(invalid("词典分组包含尚未导入的词典",
                          {{"dictionaryId", id}, {"reason", "DICTIONARY_GROUP_UNKNOWN_MEMBER"}}));
    }
  }
  {
    auto save = database.connection.prepared(
        "INSERT INTO dictionary_groups (id, name, overview_dictionary_id) VALUES (?1, ?2, NULL) "
        "ON CONFLICT(id) DO UPDATE SET name = excluded.name, overview_dictionary_id = NULL");
    save.bind(1, request.group_id).bind(2, request.name);
    if (!save.execute()) return fail(store_error("保存词典分组失败"));
  }
  {
    auto clear =
        database.connection.prepared("DELETE FROM dictionary_group_members WHERE group_id = ?1");
    clear.bind(1, request.group_id);
    if (!clear.execute()) return fail(store_error("替换词典分组成员失败"));
  }
  for (size_t position = 0; position < request.ordered_dictionary_ids.size(); ++position) {
    auto insert = database.connection.prepared(
        "INSERT INTO dictionary_group_members (group_id, dictionary_id, sort_order) "
        "VALUES (?1, ?2, ?3)");
    if (!insert.prepared()) return fail(store_error("准备保存词典分组成员失败"));
    insert.bind(1, request.group_id)
        .bind(2, request.ordered_dictionary_ids[position])
        .bind(3, static_cast<int64_t>(position));
    if (!insert.execute()) return fail(store_error("保存词典分组成员失败"));
  }
  {
    auto overview = database.connection.prepared(
        "UPDATE dictionary_groups SET overview_dictionary_id = ?2 WHERE id = ?1");
    overview.bind(1, request.group_id).bind(2, request.overview_dictionary_id);
    if (!overview.execute()) return fail(store_error("保存词典分组概述词典失败"));
  }
  auto group = load_group(database, request.group_id);
  if (!group) return fail(group.error());
  if (!*group) return fail(store_error("保存词典分组失败"));
  if (!transaction->commit()) return fail(store_error("提交词典分组保存事务失败"));
  return std::move(**group);
}

Result<DictionaryGroup> repository::remove_dictionary_group(DictionaryDatabase& database,
                                                            std::string_view group_id) {
  if (auto valid = repository::validate_group_id(group_id); !valid) return fail(valid.error());
  auto transaction = db::Transaction::begin(database.connection, db::Transaction::Mode::Immediate);
  if (!transaction) return fail(store_error("无法开始删除词典分组事务"));
  auto group = load_group(database, group_id);
  if (!group) return fail(group.error());
  if (!*group) return fail(repository::group_not_found_error(group_id));
  auto remove = database.connection.prepared("DELETE FROM dictionary_groups WHERE id = ?1");
  remove.bind(1, group_id);
  auto removed = remove.execute();
  if (!removed) return fail(store_error("删除词典分组失败"));
  if (*removed != 1) return fail(store_error("词典分组在删除时发生变化"));
  if (!transaction->commit()) return fail(store_error("提交删除词典分组事务失败"));
  return std::move(**group);
}

Status repository::check_group_lookup_scope(DictionaryDatabase& database,
                                            std::string_view group_id) {
  if (auto valid = repository::validate_group_id(group_id); !valid) return valid;
  auto statement = database.connection.prepared(
      "SELECT EXISTS(SELECT 1 FROM dictionary_groups WHERE id = ?1), "
      "(SELECT COUNT(*) FROM dictionary_group_members m JOIN dictionaries d ON d.id = "
      "m.dictionary_id WHERE m.group_id = ?1 AND d.is_enabled = 1)");
  auto row = read_single_row(statement, group_id);
  if (!row || !*row) return fail(store_error("读取词典分组查询范围失败"));
  if (statement.column_int64(0) == 0) return fail(repository::group_not_found_error(group_id));
  if (statement.column_int64(1) == 0) {
    return fail(CoreError::make(ErrorKind::DictionaryNotImported, "词典分组中尚未启用词典")
                    .with_details({{"groupId", std::string(group_id)},
                                   {"reason", "DICTIONARY_GROUP_NO_ENABLED_MEMBER"}}));
  }
  return {};
}

}  // namespace korvale::dictionary
