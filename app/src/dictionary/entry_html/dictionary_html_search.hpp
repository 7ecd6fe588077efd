// Find-in-entry: marks every hit of a literal, case-insensitive query in the text of a sanitised
// entry with `mark` elements, working on the tree so that markup is never matched and hits never
// break tags. Pure function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvale::app {

struct DictionaryHtmlSearchResult {
  std::string html;
  int64_t matchCount = 0;
  std::optional<int64_t> activeIndex;
};

// Queries longer than this many UTF-16 code units are not searched.
inline constexpr size_t kMaxFindQueryLength = 512;
// Hits beyond this many get no mark (the active hit always gets one); they still count.
inline constexpr int64_t kMaxFindMarks = 2048;

DictionaryHtmlSearchResult searchDictionaryHtml(std::string_view html, std::string_view query,
                                                std::optional<int64_t> activeIndex);

// The HTML without marks left by an earlier search (unchanged when it held none).
std::string _withoutExistingSearchMarks(std::string_view html);

}  // namespace korvale::app
