// Text primitives shared by the entry HTML code: UTF-8 decoding, lengths in UTF-16 code units
// (the unit in which every entry bound is counted), the platform's trim and lower-casing, white
// space collapsing, and percent coding. All functions are pure and thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvale::app::html {

// Reads one code point at `pos` and advances past it. A malformed sequence yields U+FFFD and
// advances by one byte.
char32_t nextCodePoint(std::string_view text, size_t& pos);
void appendUtf8(std::string& out, char32_t c);

// The text with every malformed UTF-8 sequence replaced by U+FFFD; returned unchanged when valid.
std::string toValidUtf8(std::string_view text);
bool isValidUtf8(std::string_view text);

// UTF-16 code units of (valid) UTF-8 text.
size_t utf16Length(std::string_view text);
// The longest prefix of at most `maxUnits` UTF-16 code units that does not split a surrogate pair.
std::string_view utf16Prefix(std::string_view text, size_t maxUnits);

// The white space that the platform's string trim removes: 9-13, 32, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF.
bool isTrimSpace(char32_t c);
// `\s` of ECMAScript regular expressions (the trim set without U+0085).
bool isRegexSpace(char32_t c);
std::string_view trimmed(std::string_view text);
bool isBlank(std::string_view text);

// Full Unicode lower-casing (root locale); ASCII text takes a fast path.
std::string lowerCased(std::string_view text);
std::string asciiLowerCased(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);
bool containsIgnoringAsciiCase(std::string_view text, std::string_view needle);

// Every run of `\s` becomes one space; the result is trimmed.
std::string collapsedWhitespace(std::string_view text);

// Percent escapes decoded as UTF-8; every other character stays. None for a "%" not followed by
// two hexadecimal digits, or for bytes that are not valid UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);
// encodeURIComponent: every byte except A-Z a-z 0-9 - _ . ! ~ * ' ( ) is escaped.
std::string encodedUriComponent(std::string_view text);

// Which characters HTML escaping replaces: in a double-quoted attribute `&`, `<`, `>` and `"`; text
// for any context also `'` (as &#39;) and `/` (as &#47;).
enum class HtmlEscape { doubleQuotedAttribute, anyContext };
void appendHtmlEscaped(std::string& out, std::string_view text, HtmlEscape mode);
std::string htmlEscaped(std::string_view text, HtmlEscape mode);

bool isAsciiLetter(char c);
bool isAsciiDigit(char c);
bool isAsciiAlphanumeric(char c);

// Number of occurrences of the code point in the text.
size_t countCodePoint(std::string_view text, char32_t c);

}  // namespace korvale::app::html
