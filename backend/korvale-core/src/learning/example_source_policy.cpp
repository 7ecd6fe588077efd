#include "learning/example_source_policy.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "text/unicode.hpp"

namespace korvale::learning::example_source_policy {
namespace {

constexpr size_t kMaxTitles = 32;
constexpr size_t kMaxTitleBytes = 512;

CoreError rule_error() {
  return CoreError::make(ErrorKind::InvalidArgument, "例句来源清理规则无效");
}

struct Removal {
  std::vector<std::string> titles;
  int64_t through_created_at_ms = 0;
};

// Strict parse: exactly the three members, each once, of their types, nothing after the object.
std::optional<Removal> parse_rule(std::string_view text) {
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (!value.is_object() || value.size() != 3) return std::nullopt;
  auto version = value.find("schemaVersion");
  auto titles = value.find("titles");
  auto through = value.find("throughCreatedAtMs");
  if (version == value.end() || titles == value.end() || through == value.end())
    return std::nullopt;
  if (!version->is_number_integer() || *version != 1) return std::nullopt;
  if (!titles->is_array() || !through->is_number_integer()) return std::nullopt;
  Removal removal;
  for (const auto& title : *titles) {
    if (!title.is_string()) return std::nullopt;
    removal.titles.push_back(title.get<std::string>());
  }
  if (through->is_number_unsigned() &&
      through->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  removal.through_created_at_ms = through->get<int64_t>();
  return removal;
}

bool has_duplicate_top_level_key(std::string_view text) {
  // nlohmann keeps the last of repeated keys; count the keys seen at depth 1 to refuse repeats.
  std::vector<std::string> keys;
  bool repeated = false;
  try {
    auto parsed = nlohmann::json::parse(
        text, [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
          if (event == nlohmann::json::parse_event_t::key && depth == 1) {
            auto key = parsed.get<std::string>();
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) repeated = true;
            keys.push_back(std::move(key));
          }
          return true;
        });
    (void)parsed;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  return repeated;
}

}  // namespace

Status parse_removed_source_rule(db::Connection& connection, std::string_view key,
                                 const std::optional<std::string>& value_json, int64_t bound_ms) {
  if (!key.starts_with(kRemovedSourcePrefix)) return {};
  if (!value_json) return fail(rule_error());
  auto removal = parse_rule(*value_json);
  if (!removal || has_duplicate_top_level_key(*value_json)) return fail(rule_error());
  if (key.size() == kRemovedSourcePrefix.size()) return fail(rule_error());
  if (removal->titles.empty() || removal->titles.size() > kMaxTitles) return fail(rule_error());
  if (removal->through_created_at_ms < 0 || removal->through_created_at_ms > bound_ms) {
    return fail(rule_error());
  }
  for (const auto& title : removal->titles) {
    const std::string_view trimmed = text::trim(title);
    if (trimmed.empty() || trimmed.size() != title.size() || title.size() > kMaxTitleBytes) {
      return fail(rule_error());
    }
  }
  for (const auto& title : removal->titles) {
    auto stmt = connection.prepared(
        "DELETE FROM learning_item_study_examples WHERE dictionary_title = ?1 "
        "AND created_at_ms <= ?2");
    stmt.bind(1, title).bind(2, removal->through_created_at_ms);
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
