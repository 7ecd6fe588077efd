#include "dictionary/content/plain_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "text/unicode.hpp"

namespace korvale::dictionary::full_text {

namespace {

constexpr size_t kMaximumSkipDepth = 64;

// An output buffer that stops taking text at 4 MiB: whole characters only, and once one does not
// fit the whole pass ends.
class CappedOutput {
 public:
  explicit CappedOutput(size_t input_size) {
    text_.reserve(std::min(input_size, kMaximumPlainTextBytes));
  }
  bool full() const { return full_; }
  // Appends whole characters of `piece` while they fit.
  void append(std::string_view piece) {
    if (full_) return;
    const size_t room = kMaximumPlainTextBytes - text_.size();
    if (piece.size() > room) {
      size_t cut = room;
      while (cut > 0 && (static_cast<unsigned char>(piece[cut]) & 0xC0) == 0x80) --cut;
      text_.append(piece.substr(0, cut));
      full_ = true;
      return;
    }
    text_.append(piece);
    if (text_.size() == kMaximumPlainTextBytes) full_ = true;
  }
  void append_code_point(char32_t code_point) {
    std::string encoded;
    korvale::text::append_utf8(encoded, code_point);
    append(encoded);
  }
  void separate() {
    if (!text_.empty() && text_.back() != ' ') append(" ");
  }
  std::string take() && { return std::move(text_); }

 private:
  std::string text_;
  bool full_ = false;
};

bool is_ascii_white_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == ':';
}

// Position just after the first '>' at or after `from` that is not inside a quoted section, or the
// end of the text.
size_t find_tag_end(std::string_view html, size_t from) {
  char quote = 0;
  for (size_t i = from; i < html.size(); ++i) {
    const char c = html[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return html.size();
}

struct Tag {
  size_t end = 0;    // just after the tag
  std::string name;  // lower case; empty for comments and declarations
  bool closing = false;
  bool self_closing = false;
};

// Reads the tag that starts with the '<' at `at`; nullopt when the '<' starts no tag.
std::optional<Tag> read_tag(std::string_view html, size_t at) {
  Tag tag;
  if (html.substr(at, 4) == "<!--") {
    const auto close = html.find("-->", at + 4);
    tag.end = close == std::string_view::npos ? html.size() : close + 3;
    return tag;
  }
  size_t i = at + 1;
  while (i < html.size() && is_ascii_white_space(html[i])) ++i;
  if (i >= html.size()) return std::nullopt;
  if (html[i] == '!' || html[i] == '?') {
    tag.end = find_tag_end(html, i + 1);
    return tag;
  }
  if (html[i] == '/') {
    tag.closing = true;
    ++i;
    while (i < html.size() && is_ascii_white_space(html[i])) ++i;
  }
  const size_t name_start = i;
  while (i < html.size() && is_name_byte(html[i])) ++i;
  if (i == name_start) return std::nullopt;
  tag.name.assign(html.substr(name_start, i - name_start));
  for (char& c : tag.name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  tag.end = find_tag_end(html, i);
  size_t last = tag.end;
  if (last > i && html[last - 1] == '>') --last;  // the '>' itself is not part of the body
  while (last > i && is_ascii_white_space(html[last - 1])) --last;
  tag.self_closing = last > i && html[last - 1] == '/';
  return tag;
}

struct NamedEntity {
  std::string_view name;
  char32_t code_point;
};

constexpr std::array<NamedEntity, 14> kNamedEntities = {{
    {"lt", U'<'},
    {"gt", U'>'},
    {"amp", U'&'},
    {"quot", U'"'},
    {"apos", U'\''},
    {"nbsp", U' '},
    {"ensp", U' '},
    {"emsp", U' '},
    {"thinsp", U' '},
    {"copy", U'\u00A9'},
    {"reg", U'\u00AE'},
    {"ndash", U'\u2013'},
    {"mdash", U'\u2014'},
    {"hellip", U'\u2026'},
}};

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

std::optional<char32_t> numeric_reference(std::string_view name) {
  // name starts after '#'
  int base = 10;
  if (!name.empty() && (name[0] == 'x' || name[0] == 'X')) {
    base = 16;
    name.remove_prefix(1);
  }
  if (!name.empty() && name[0] == '+') name.remove_prefix(1);
  if (name.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : name) {
    int digit = -1;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    }
    if (digit < 0) return std::nullopt;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  const auto code_point = static_cast<char32_t>(value);
  // Control characters other than TAB..CR and NEL become a blank, so they still separate words.
  if (code_point <= 0x08 || (code_point >= 0x0E && code_point <= 0x1F) ||
      (code_point >= 0x7F && code_point <= 0x84) || (code_point >= 0x86 && code_point <= 0x9F)) {
    return U' ';
  }
  return code_point;
}

std::optional<char32_t> reference_value(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name[0] == '#') return numeric_reference(name.substr(1));
  for (const auto& entity : kNamedEntities) {
    if (equals_ignoring_ascii_case(entity.name, name)) return entity.code_point;
  }
  return std::nullopt;
}

bool is_separator(char32_t c) {
  return c <= 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string collapse_separators(std::string_view text) {
  CappedOutput out(text.size());
  bool pending = false;
  size_t offset = 0;
  while (offset < text.size() && !out.full()) {
    const size_t start = offset;
    const auto code_point = korvale::text::next_code_point(text, offset);
    if (code_point && is_separator(*code_point)) {
      pending = true;
      continue;
    }
    if (pending) out.separate();
    pending = false;
    out.append(text.substr(start, offset - start));
  }
  auto result = std::move(out).take();
  if (!result.empty() && result.back() == ' ') result.pop_back();
  return result;
}

}  // namespace

bool is_skipped_element(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kSkipped = {
      "script", "style", "svg", "iframe", "object", "canvas", "noscript", "template"};
  return std::find(kSkipped.begin(), kSkipped.end(), name) != kSkipped.end();
}

std::string strip_tags(std::string_view html) {
  CappedOutput out(html.size());
  std::vector<std::string> skipping;
  size_t i = 0;
  while (i < html.size() && !out.full()) {
    if (html[i] == '<') {
      if (auto tag = read_tag(html, i)) {
        if (skipping.empty()) {
          if (!tag->closing && !tag->self_closing && is_skipped_element(tag->name)) {
            skipping.push_back(tag->name);
          }
          out.separate();
        } else if (tag->closing) {
          const auto found = std::find(skipping.rbegin(), skipping.rend(), tag->name);
          if (found != skipping.rend()) {
            skipping.erase(std::prev(found.base()), skipping.end());
            if (skipping.empty()) out.separate();
          }
        } else if (!tag->self_closing && is_skipped_element(tag->name) &&
                   skipping.size() < kMaximumSkipDepth) {
          skipping.push_back(tag->name);
        }
        i = tag->end;
        continue;
      }
    }
    // Copy (or skip) everything up to the next '<' at once.
    size_t next = html.find('<', i + 1);
    if (next == std::string_view::npos) next = html.size();
    if (skipping.empty()) out.append(html.substr(i, next - i));
    i = next;
  }
  return std::move(out).take();
}

std::string decode_entities(std::string_view text) {
  CappedOutput out(text.size());
  size_t i = 0;
  while (i < text.size() && !out.full()) {
    if (text[i] == '&') {
      const auto window = text.substr(i + 1, 31);
      const auto semicolon = window.find(';');
      if (semicolon != std::string_view::npos) {
        if (const auto value = reference_value(window.substr(0, semicolon))) {
          out.append_code_point(*value);
          i += semicolon + 2;
          continue;
        }
      }
    }
    size_t next = text.find('&', i + 1);
    if (next == std::string_view::npos) next = text.size();
    out.append(text.substr(i, next - i));
    i = next;
  }
  return std::move(out).take();
}

std::string plain_text(std::string_view html) {
  std::string text = strip_tags(html);
  for (int pass = 0; pass < 2; ++pass) text = strip_tags(decode_entities(text));
  return collapse_separators(text);
}

}  // namespace korvale::dictionary::full_text
