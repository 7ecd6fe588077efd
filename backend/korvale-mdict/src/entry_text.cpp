#include "entry_text.hpp"

#include <new>
#include <vector>

#include "mdict_reader.hpp"
#include "mdict_text.hpp"

namespace korvale::mdict {

namespace {

constexpr std::string_view kLinkPrefix = "@@@LINK=";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

struct Marker {
  size_t position = std::string_view::npos;  // npos: no further marker
  size_t length = 0;
  const std::pair<std::string, std::string>* style = nullptr;
};

// The next marker at or after `from` whose number names a style.
Marker next_marker(std::string_view text, size_t from, const StyleSheet& styles) {
  for (size_t open = text.find('`', from); open != std::string_view::npos;
       open = text.find('`', open + 1)) {
    size_t close = open + 1;
    while (close < text.size() && is_digit(text[close])) ++close;
    if (close == open + 1 || close >= text.size() || text[close] != '`') continue;
    const auto found = styles.find(std::string(text.substr(open + 1, close - open - 1)));
    if (found == styles.end()) continue;
    return {open, close + 1 - open, &found->second};
  }
  return {};
}

}  // namespace

StyleSheet parse_stylesheet(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  StyleSheet styles;
  for (size_t i = 0; i + 2 < lines.size(); i += 3) {
    const auto number = trim_unicode_white_space(lines[i]);
    if (number.empty()) continue;
    styles.try_emplace(std::string(number), std::string(lines[i + 1]), std::string(lines[i + 2]));
  }
  return styles;
}

MdictResult<std::string> expand_stylesheet(std::string_view record, const StyleSheet& styles) {
  try {
    std::string out;
    out.reserve(record.size() + record.size() / 4);
    Marker marker = next_marker(record, 0, styles);
    out.append(record.substr(0, std::min(marker.position, record.size())));
    while (marker.style != nullptr) {
      const Marker current = marker;
      const size_t run_start = current.position + current.length;
      marker = next_marker(record, run_start, styles);
      std::string_view run =
          record.substr(run_start, std::min(marker.position, record.size()) - run_start);
      const bool line_break = !run.empty() && run.back() == '\n';
      if (line_break) {
        while (!run.empty() && (run.back() == '\n' || run.back() == '\r' || run.back() == ' ' ||
                                run.back() == '\t')) {
          run.remove_suffix(1);
        }
      }
      out += current.style->first;
      out += run;
      out += current.style->second;
      if (line_break) out += "\r\n";
      if (out.size() > kMaxRecordBytes) {
        return fail(MdictError::resource_limit("expanded record length"));
      }
    }
    return out;
  } catch (const std::bad_alloc&) {
    return fail(MdictError::resource_limit("expanded record allocation"));
  } catch (const std::length_error&) {
    return fail(MdictError::resource_limit("expanded record allocation"));
  }
}

std::optional<std::string> redirect_target(std::string_view text) {
  const auto is_trimmed = [](char c) {
    return c == '\0' || c == '\r' || c == '\n' || c == ' ' || c == '\t';
  };
  while (!text.empty() && is_trimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_trimmed(text.back())) text.remove_suffix(1);
  if (!text.starts_with(kLinkPrefix)) return std::nullopt;
  const auto target = trim_unicode_white_space(text.substr(kLinkPrefix.size()));
  if (target.empty()) return std::nullopt;
  return std::string(target);
}

}  // namespace korvale::mdict
