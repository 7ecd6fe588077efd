// Removal rules of study-example sources. A user preference whose key starts with
// "korvale.review.removed-example-source." holds a rule: the titles of a removed source and a
// cut-off time. Applying a rule deletes the study examples of those titles created up to the
// cut-off; the purge re-applies every stored rule (for examples that arrived later by sync).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/connection.hpp"
#include "error/core_error.hpp"
#include "learning/example_source_removal.hpp"

namespace korvale::learning::example_source_policy {

inline constexpr std::string_view kRemovedSourcePrefix = kRemovedExampleSourceKeyPrefix;

// Validates the rule of one preference and applies it in the caller's transaction. A key without
// the prefix is no rule and succeeds; a rule key with an absent or invalid value fails.
Status parse_removed_source_rule(db::Connection& connection, std::string_view key,
                                 const std::optional<std::string>& value_json, int64_t bound_ms);

// Applies every stored rule in key order, each bounded by the later of its update time and now.
Status purge_removed_sources(db::Connection& connection, int64_t now_ms);

}  // namespace korvale::learning::example_source_policy
