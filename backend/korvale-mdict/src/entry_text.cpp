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

// The next marker at or after `from` whose number names a style: its position and length.
std::optional<std::pair<size_t, size_t>> next_marker(std::string_view text, size_t from,
                                                     const StyleSheet& styles,
                                                     const std::pair<std::string, std::string>** style) {
  for (size_t open = text.find('`', from); open != std::string_view::npos;
       open = text.find('`', open + 1)) {
    size_t close = open + 1;
    while (close < text.size() && is_digit(text[close])) ++close;
    if (close == open + 1 || close >= text.size() || text[close] != '`') continue;
    const auto found = styles.find(std::string(text.substr(open + 1, close - open - 1)));
    if (found == styles.end()) continue;
    *style = &found->second;
    return std::pair{open, close + 1 - open};
  }
  return std::nullopt;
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
    const std::pair<std::string, std::string>* style = nullptr;
    auto marker = next_marker(record, 0, styles, &style);
    out.append(record.substr(0, marker ? marker->first : record.size()));
    while (marker) {
      const auto* current = style;
      const size_t run_start = marker->first + marker->second;
      marker = next_marker(record, run_start, styles, &style);
      std::string_view run = record.substr(run_start, (marker ? marker->first : record.size()) - run_start);
      const bool line_break = !run.empty() && run.back() == '\n';
      if (line_break) {
        while (!run.empty() && (run.back() == '\n' || run.back() == '\r' || run.back() == ' ' ||
                                run.back() == '\t')) {
          run.remove_suffix(1);
        }
      }
      out += current->first;
      out += run;
      out += current->second;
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
