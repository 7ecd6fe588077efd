#include "learning/example_source_policy.hpp"

#include <algorithm>
#include <vector>

#include "learning/example_source_removal.hpp"

namespace korvale::learning::example_source_policy {

Status parse_removed_source_rule(db::Connection& connection, std::string_view key,
                                 const std::optional<std::string>& value_json, int64_t bound_ms) {
  if (!key.starts_with(kRemovedSourcePrefix)) return {};
  auto rule = read_example_source_removal_rule(key, value_json, bound_ms);
  if (!rule) return fail(std::move(rule.error()));
  for (const auto& title : rule->titles) {
    auto stmt = connection.prepared(
        "DELETE FROM learning_item_study_examples WHERE dictionary_title = ?1 "
        "AND created_at_ms <= ?2");
    stmt.bind(1, title).bind(2, rule->throughCreatedAtMs);
    if (!stmt.execute()) return fail(CoreError::database_operation("清理旧例句来源失败"));
  }
  return {};
}

Status purge_removed_sources(db::Connection& connection, int64_t now_ms) {
  struct Rule {
    std::string key;
    std::string value;
    int64_t updated_at_ms;
  };
  std::vector<Rule> rules;
  {
    auto stmt = connection.prepared(
        "SELECT key, value_json, updated_at_ms FROM user_preferences "
        "WHERE key LIKE 'korvale.review.removed-example-source.%' AND value_json IS NOT NULL "
        "ORDER BY key");
    if (!stmt.prepared()) return fail(CoreError::database_operation("清理旧例句来源失败"));
    while (true) {
      auto row = stmt.step();
      if (!row) return fail(CoreError::database_operation("清理旧例句来源失败"));
      if (!*row) break;
      rules.push_back({std::string(stmt.column_text(0)), std::string(stmt.column_text(1)),
                       stmt.column_int64(2)});
    }
  }
  for (const auto& rule : rules) {
    if (auto s = parse_removed_source_rule(connection, rule.key, rule.value,
                                           std::max(rule.updated_at_ms, now_ms));
        !s) {
      return s;
    }
  }
  return {};
}

}  // namespace korvale::learning::example_source_policy
