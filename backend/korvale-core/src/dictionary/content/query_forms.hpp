// Wider spellings of a typed word for query resolution: the base forms the word may be an
// inflection of, and every spelling one typing error away. Both take a lower-case word of ASCII
// letters (other bytes never survive the letters-only rule) and are pure.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace korvale::dictionary::search {

inline constexpr size_t kMaximumStems = 16;
inline constexpr size_t kMaximumVariants = 2048;

// At most 16 candidate base forms: the irregular base first, then the suffix rules in order.
std::vector<std::string> inflection_stems(std::string_view word);

// At most 2,048 spellings at edit distance one: transpositions, substitutions, deletions, then
// insertions (only for words of at most 31 letters).
std::vector<std::string> query_variants(std::string_view word);

// Appends `candidate` when the list has room, it is 2 to 32 letters a-z, differs from `word` and
// was not produced before; otherwise drops it silently.
void push_candidate(std::vector<std::string>& list, std::unordered_set<std::string>& seen,
                    std::string_view word, std::string candidate);

}  // namespace korvale::dictionary::search
