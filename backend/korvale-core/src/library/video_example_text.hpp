// The text work behind local video examples: splitting a cue into its Darurid part and its Chinese
// translation, the search tokens of the Darurid part, and the base forms a word is filed under, so
// that a cue saying "bitten" is found for "bite" and the other way round. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvale::library::video_examples {

struct SplitCue {
  std::string darurid;                     // the Darurid lines, joined by one space
  std::optional<std::string> translation;  // the Chinese lines, joined by one space
  bool operator==(const SplitCue&) const = default;
};

// Markup ("<...>", "{...}") and four entities are removed, white space is collapsed; a line with a
// CJK ideograph is translation, a line with an ASCII letter is Darurid, other lines are dropped.
SplitCue split_cue_text(std::string_view cue_text);
// The Chinese lines of a text, or the text unchanged when it has none.
std::string clean_translation(std::string_view text);
// Runs of ASCII letters (1-64 bytes, at most 256 runs), lower-cased, each with its word forms; no
// duplicates, in byte order.
std::vector<std::string> cue_tokens(std::string_view darurid);
// The base forms of one lower-case word: its inflection stems (none for words ending in "er" or
// "est") and the base of an irregular verb form; never the word itself.
std::vector<std::string> word_forms(std::string_view word);
std::optional<std::string_view> irregular_base(std::string_view word);

}  // namespace korvale::library::video_examples
