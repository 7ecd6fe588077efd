// Unicode text operations on UTF-8 strings, through ICU: normalisation, case mapping and white
// space as the Unicode White_Space property defines it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvale::text {

bool is_valid_utf8(std::string_view text);
// The text with every malformed UTF-8 sequence replaced by U+FFFD (file names that are not valid
// Unicode, shown or stored as text).
std::string lossy_utf8(std::string_view bytes);

// Decodes the code point at `offset` and advances `offset` past it; nullopt at the end or on a
// malformed sequence (offset then moves by one byte).
std::optional<char32_t> next_code_point(std::string_view text, size_t& offset);
void append_utf8(std::string& out, char32_t code_point);
size_t count_code_points(std::string_view text);

std::string nfc(std::string_view text);
std::string nfd(std::string_view text);
std::string nfkc(std::string_view text);

// Full lower-case mapping applied to one code point at a time (so a capital sigma always becomes
// U+03C3, with no final-sigma rule), in the root locale.
std::string to_lower_per_code_point(std::string_view text);
// Full upper-case mapping in the root locale.
std::string to_upper(std::string_view text);

bool is_white_space(char32_t code_point);
// Strips leading and trailing Unicode white space.
std::string_view trim(std::string_view text);
// Trims, then replaces every run of white space inside with one U+0020.
std::string collapse_white_space(std::string_view text);

}  // namespace korvale::text
