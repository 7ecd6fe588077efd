// The plain text of an entry's HTML, as the full-text index holds it: markup and the content of
// scripts, styles and other non-text elements removed, character references decoded (twice, so
// markup stored escaped goes too), words separated by single blanks. Never fails; malformed markup
// degrades to text, and the result is cut at 4 MiB.
#pragma once

#include <string>
#include <string_view>

namespace korvale::dictionary::full_text {

inline constexpr size_t kMaximumPlainTextBytes = 4 * 1024 * 1024;

std::string plain_text(std::string_view html);

std::string strip_tags(std::string_view html);
std::string decode_entities(std::string_view text);
// True for the lower-case names of elements whose content never reaches the plain text.
bool is_skipped_element(std::string_view name);

}  // namespace korvale::dictionary::full_text
