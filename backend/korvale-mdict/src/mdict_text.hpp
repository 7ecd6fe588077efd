// Text conversions the MDict reader needs: lossy UTF-8 repair, UTF-16LE keys and header, and
// Unicode white space.
#pragma once

#include <string>
#include <string_view>

namespace korvale::mdict {

// `bytes` as UTF-8 with every malformed sequence replaced by U+FFFD (one per maximal invalid
// subpart, as the Unicode standard recommends).
std::string utf8_lossy(std::string_view bytes);
// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t code_point);
// Appends `bytes` (UTF-16LE) as UTF-8; unpaired surrogates and an odd last byte become U+FFFD.
void append_utf16le_as_utf8(std::string_view bytes, std::string& out);

// Two lowercase hexadecimal digits per byte.
std::string lower_hex(std::string_view bytes);

// Strips Unicode white space (the White_Space property) from both ends of UTF-8 text.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace korvale::mdict
