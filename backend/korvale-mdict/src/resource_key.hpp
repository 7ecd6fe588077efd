// How MDD resource keys compare: "/" and "\" alike, one leading separator, ASCII case ignored.
// Stored keys are compared in this form without being rewritten; check_resource_key (in
// mdict_reader.hpp) also validates a requested key.
#pragma once

#include <string>
#include <string_view>

namespace korvale::mdict {

inline constexpr size_t kMaxResourceKeyBytes = 4096;
inline constexpr size_t kMaxResourceKeyDepth = 32;

std::string normalize_resource_key(std::string_view key);
// <0, 0, >0 as normalize_resource_key(a) compares with normalize_resource_key(b), bytewise.
int compare_resource_keys(std::string_view a, std::string_view b);

}  // namespace korvale::mdict
