// Wildcard headword patterns for suggestions: `*` is any run of characters (the empty one too),
// `?` exactly one character, everything else itself; there is no escape. Characters are Unicode
// scalar values compared exactly, so callers match normalised texts against normalised patterns.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvale::dictionary::wildcard {

struct WildcardToken {
  enum class Kind { Literal, AnyOne, AnyRun };
  Kind kind = Kind::Literal;
  char32_t character = 0;  // for a literal
  bool operator==(const WildcardToken&) const = default;
};

struct WildcardPattern {
  std::string text;                   // the pattern as compiled
  std::vector<WildcardToken> tokens;  // consecutive stars fold into one AnyRun
  std::string literal_prefix;         // the characters before the first wildcard
  // The literal prefix when the pattern is exactly that prefix (non-empty) and one run of stars:
  // such a pattern is an ordinary prefix suggestion.
  std::optional<std::string> prefix_only;
};

bool has_wildcard(std::string_view text);
WildcardPattern compile(std::string_view text);
// Whether the whole candidate matches the whole pattern.
bool matches(const WildcardPattern& pattern, std::string_view candidate);

}  // namespace korvale::dictionary::wildcard
