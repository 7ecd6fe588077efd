// The header of an MDX or MDD file: one XML-like element (`<Dictionary .../>` or
// `<Library_Data .../>`) in UTF-16LE whose attributes describe the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mdict_error.hpp"

namespace korvale::mdict {

struct MdictHeader {
  // Every attribute in file order, names as written, values with XML entities decoded (UTF-8).
  std::vector<std::pair<std::string, std::string>> attributes;

  // GeneratedByEngineVersion, e.g. "2.0".
  std::string engine_version;
  // The record encoding: "UTF-8" for an accepted MDX; an MDD's as written (keys are UTF-16LE
  // whatever it says).
  std::string encoding;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> stylesheet;
  // 0, or 2 when the keyword index is enciphered (the reader has deciphered it).
  uint32_t encrypted = 0;

  // The first attribute of that name (exact spelling), if any.
  const std::string* attribute(std::string_view name) const;
};

// Reads the attributes of the header element from its UTF-8 text (no validation of their
// values). Malformed text is InvalidData.
MdictResult<std::vector<std::pair<std::string, std::string>>> parse_header_attributes(
    std::string_view text);

}  // namespace korvale::mdict
