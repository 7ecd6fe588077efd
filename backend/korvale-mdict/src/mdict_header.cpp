#include "mdict_header.hpp"

#include <charconv>

#include "mdict_text.hpp"

namespace korvale::mdict {

const std::string* MdictHeader::attribute(std::string_view name) const {
  for (const auto& [key, value] : attributes) {
    if (key == name) return &value;
  }
  return nullptr;
}

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':';
}

// Decodes the five named XML entities and numeric references; anything else stays as written.
std::string decode_entities(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  size_t i = 0;
  while (i < value.size()) {
    const size_t amp = value.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(value.substr(i, amp - i));
    const size_t semi = value.find(';', amp);
    if (semi == std::string_view::npos || semi - amp > 10) {
      out.push_back('&');
      i = amp + 1;
      continue;
    }
    const std::string_view name = value.substr(amp + 1, semi - amp - 1);
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    bool done = false;
    for (const auto& [entity, c] : kNamed) {
      if (name == entity) {
        out.push_back(c);
        done = true;
      }
    }
    if (!done && name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      uint32_t cp = 0;
      const auto [end, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
      if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty() &&
          cp > 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
        append_utf8(out, cp);
        done = true;
      }
    }
    if (done) {
      i = semi + 1;
    } else {
      out.push_back('&');
      i = amp + 1;
    }
  }
  out.append(value.substr(i));
  return out;
}

}  // namespace

MdictResult<std::vector<std::pair<std::string, std::string>>> parse_header_attributes(
    std::string_view text) {
  const auto malformed = [] { return fail(MdictError::invalid_data("malformed header")); };
  size_t i = 0;
  while (i < text.size() &&
         (is_space(text[i]) || text[i] == '\xEF' || text[i] == '\xBB' || text[i] == '\xBF')) {
    ++i;  // white space and a byte order mark
  }
  if (i >= text.size() || text[i] != '<') return malformed();
  ++i;
  const size_t name_start = i;
  while (i < text.size() && is_name_char(text[i])) ++i;
  if (i == name_start) return malformed();

  std::vector<std::pair<std::string, std::string>> attributes;
  for (;;) {
    while (i < text.size() && is_space(text[i])) ++i;
    if (i >= text.size()) return malformed();
    if (text[i] == '/' || text[i] == '>') break;
    const size_t key_start = i;
    while (i < text.size() && is_name_char(text[i])) ++i;
    if (i == key_start) return malformed();
    std::string key(text.substr(key_start, i - key_start));
    while (i < text.size() && is_space(text[i])) ++i;
    if (i >= text.size() || text[i] != '=') return malformed();
    ++i;
    while (i < text.size() && is_space(text[i])) ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return malformed();
    const char quote = text[i++];
    const size_t close = text.find(quote, i);
    if (close == std::string_view::npos) return malformed();
    attributes.emplace_back(std::move(key), utf8_lossy(decode_entities(text.substr(i, close - i))));
    i = close + 1;
  }
  return attributes;
}

}  // namespace korvale::mdict
