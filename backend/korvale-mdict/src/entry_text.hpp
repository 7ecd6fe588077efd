// The text side of MDX records: the header style sheet that records refer to by number, and the
// `@@@LINK=` redirect.
//
// A style sheet is a list of line triples: a style number, the text that opens the style and the
// text that closes it. A record marks the start of a styled run with the number between
// backquotes (`1`); the run lasts until the next marker or the record's end. Expanding puts the
// opening text in place of the marker and the closing text at the run's end; a run that ends in a
// line break keeps the break after the closing text (as "\r\n", trailing white space dropped).
// Markers of unknown styles stay as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "mdict_error.hpp"

namespace korvale::mdict {

using StyleSheet = std::unordered_map<std::string, std::pair<std::string, std::string>>;

StyleSheet parse_stylesheet(std::string_view text);

// The record with its style markers expanded. More than kMaxRecordBytes of output is
// ResourceLimit "expanded record length".
MdictResult<std::string> expand_stylesheet(std::string_view record, const StyleSheet& styles);

// The redirect target of a record's text: with NUL, CR, LF, space and tab trimmed from both ends
// the text begins with "@@@LINK="; the rest, trimmed of Unicode white space, is the target
// unless empty.
std::optional<std::string> redirect_target(std::string_view text);

}  // namespace korvale::mdict
