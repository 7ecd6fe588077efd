#include "dictionary/content/wildcard.hpp"

#include "text/unicode.hpp"

namespace korvale::dictionary::wildcard {

namespace {

using Kind = WildcardToken::Kind;

std::vector<char32_t> decode(std::string_view text) {
  std::vector<char32_t> characters;
  characters.reserve(text.size());
  size_t offset = 0;
  while (offset < text.size()) {
    const auto code_point = korvale::text::next_code_point(text, offset);
    characters.push_back(code_point.value_or(U'\uFFFD'));
  }
  return characters;
}

}  // namespace

bool has_wildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

WildcardPattern compile(std::string_view text) {
  WildcardPattern pattern;
  pattern.text.assign(text);
  bool seen_wildcard = false;
  size_t offset = 0;
  while (offset < text.size()) {
    const size_t start = offset;
    const auto code_point = korvale::text::next_code_point(text, offset);
    const char32_t c = code_point.value_or(U'\uFFFD');
    if (c == U'?') {
      pattern.tokens.push_back({Kind::AnyOne, 0});
      seen_wildcard = true;
    } else if (c == U'*') {
      if (pattern.tokens.empty() || pattern.tokens.back().kind != Kind::AnyRun) {
        pattern.tokens.push_back({Kind::AnyRun, 0});
      }
      seen_wildcard = true;
    } else {
      pattern.tokens.push_back({Kind::Literal, c});
      if (!seen_wildcard) pattern.literal_prefix.append(text.substr(start, offset - start));
    }
  }
  if (!pattern.literal_prefix.empty()) {
    const auto prefix_length = decode(pattern.literal_prefix).size();
    if (pattern.tokens.size() == prefix_length + 1 && pattern.tokens.back().kind == Kind::AnyRun) {
      pattern.prefix_only = pattern.literal_prefix;
    }
  }
  return pattern;
}

bool matches(const WildcardPattern& pattern, std::string_view candidate) {
  const auto text = decode(candidate);
  const auto& tokens = pattern.tokens;
  size_t t = 0;
  size_t p = 0;
  std::optional<std::pair<size_t, size_t>> star;  // (token position, text position)
  while (t < text.size()) {
    if (p < tokens.size() && tokens[p].kind == Kind::AnyOne) {
      ++t;
      ++p;
    } else if (p < tokens.size() && tokens[p].kind == Kind::AnyRun) {
      star = {p, t};
      ++p;
    } else if (p < tokens.size() && tokens[p].character == text[t]) {
      ++t;
      ++p;
    } else if (star) {
      star->second += 1;
      t = star->second;
      p = star->first + 1;
    } else {
      return false;
    }
  }
  for (; p < tokens.size(); ++p) {
    if (tokens[p].kind != Kind::AnyRun) return false;
  }
  return true;
}

}  // namespace korvale::dictionary::wildcard
