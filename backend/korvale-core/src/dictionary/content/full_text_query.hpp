// What a user types for a full-text search becomes an FTS5 MATCH expression in which every word
// travels inside an FTS5 string: nothing typed can act as an FTS5 operator. Words are runs of
// Unicode letters and numbers; a double quote opens and closes a phrase; every other character
// separates. Terms (words, or whole phrases) are joined with " AND ".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error/core_error.hpp"

namespace korvale::dictionary::full_text {

inline constexpr size_t kMaximumQueryBytes = 1024;
inline constexpr size_t kMaximumWordCharacters = 256;
inline constexpr size_t kMaximumTerms = 16;

// The MATCH expression, or an INVALID_ARGUMENT refusal with the Chinese reason.
Result<std::string> parse_query(std::string_view query);

// Appends `text` as an FTS5 string term; refuses a 17th term.
Status push_quoted_term(std::vector<std::string>& terms, std::string_view text);
// Moves every buffered word into its own term, in order, stopping at the first refusal.
Status flush_words(std::vector<std::string>& terms, std::vector<std::string>& words);

}  // namespace korvale::dictionary::full_text
