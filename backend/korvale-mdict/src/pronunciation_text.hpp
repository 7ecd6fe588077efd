// The rule shared by the manifest's text fields and the headword of a resource key.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvale::mdict::pronunciation {

// Present after trimming white space (when `required`), at most `maximum` bytes once trimmed, no
// control characters (C0, DEL, C1). Returns the reason of a failure: "value is required", "value
// is too long" or "control characters are forbidden".
std::optional<std::string> text_problem(std::string_view value, size_t maximum, bool required);

}  // namespace korvale::mdict::pronunciation
