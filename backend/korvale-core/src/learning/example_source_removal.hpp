// The rule that removes study examples taken from named dictionaries up to a time, carried by a
// user preference whose key starts with the prefix below. Reading and validating live here;
// applying the rule is the learning store's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/core_error.hpp"

namespace korvale::learning {

inline constexpr std::string_view kRemovedExampleSourceKeyPrefix =
    "korvale.review.removed-example-source.";

struct ExampleSourceRemoval {
  uint32_t schemaVersion = 0;
  std::vector<std::string> titles;  // 1 to 32 dictionary titles
  int64_t throughCreatedAtMs = 0;
  bool operator==(const ExampleSourceRemoval&) const = default;
};

// A rule that is valid under the time bound, else the INVALID_ARGUMENT error
// "例句来源清理规则无效" (no details). The key must carry the prefix and more.
Result<ExampleSourceRemoval> read_example_source_removal_rule(
    std::string_view key, const std::optional<std::string>& value_json, int64_t time_bound_ms);

}  // namespace korvale::learning
