#include "dictionary/content/ecdict_layout.hpp"

#include <vector>

#include "dictionary/text/normalize_text.hpp"
#include "text/unicode.hpp"

namespace korvale::dictionary::ecdict_layout {

namespace {

constexpr std::string_view kHeadwordOpen = "<b style=\"font-size:180%;\">";
constexpr std::string_view kHeadwordClose = "</b>";
constexpr std::string_view kBlue = "<font color=dodgerblue>";
constexpr std::string_view kGray = "<font color=gray>";

struct ParsedEntry {
  std::string_view headword;
  std::optional<std::string_view> phonetic;
  std::optional<std::string_view> level;
  std::vector<std::string_view> senses;
  std::vector<std::string_view> forms;
  std::vector<std::string_view> meta;
};

std::string_view trim(std::string_view text) {
  return korvale::text::trim(text);
}

std::vector<std::string_view> split_segments(std::string_view text) {
  std::vector<std::string_view> segments;
  size_t start = 0;
  while (true) {
    const auto next = text.find("</br>", start);
    const auto segment =
        trim(text.substr(start, next == std::string_view::npos ? text.npos : next - start));
    if (!segment.empty()) segments.push_back(segment);
    if (next == std::string_view::npos) break;
    start = next + 5;
  }
  return segments;
}

bool is_forms_line(std::string_view line) {
  return (line.size() >= 7 && line.starts_with("时态:")) ||
         (line.size() >= 9 && line.starts_with("时态："));
}

void classify(ParsedEntry& entry, std::string_view segment, bool& phonetic_found) {
  if (!phonetic_found) {
    if (const auto blue = strip_font_wrapper(segment, kBlue)) {
      const auto tail = trim(blue->tail);
      if (tail.empty()) {
        entry.phonetic = trim(blue->inner);
        phonetic_found = true;
        return;
      }
      if (const auto gray = strip_font_wrapper(tail, kGray); gray && trim(gray->tail).empty()) {
        entry.phonetic = trim(blue->inner);
        if (const auto level = trim(gray->inner); !level.empty()) entry.level = level;
        phonetic_found = true;
        return;
      }
    }
  }
  if (const auto gray = strip_font_wrapper(segment, kGray); gray && trim(gray->tail).empty()) {
    const auto line = trim(gray->inner);
    if (is_forms_line(line)) {
      entry.forms.push_back(line);
    } else if (!line.empty()) {
      entry.meta.push_back(line);
    }
    return;
  }
  entry.senses.push_back(segment);
}

std::optional<ParsedEntry> parse(std::string_view record) {
  if (record.find("</br>") == std::string_view::npos) return std::nullopt;
  auto segments = split_segments(record);
  // The headword segment is the text before the first "</br>", even when it is blank.
  const auto first = trim(record.substr(0, record.find("</br>")));
  if (first.size() < 31 || !first.starts_with(kHeadwordOpen) || !first.ends_with(kHeadwordClose)) {
    return std::nullopt;
  }
  ParsedEntry entry;
  entry.headword = first.substr(kHeadwordOpen.size(),
                                first.size() - kHeadwordOpen.size() - kHeadwordClose.size());
  if (trim(entry.headword).empty()) return std::nullopt;
  bool phonetic_found = false;
  for (size_t i = 1; i < segments.size(); ++i) classify(entry, segments[i], phonetic_found);
  return entry;
}

// "n.  hello" -> ("n.", "hello"); a sense without a short ASCII tag has no part of speech.
std::pair<std::string_view, std::string_view> split_part_of_speech(std::string_view sense) {
  size_t offset = 0;
  while (offset < sense.size()) {
    const size_t start = offset;
    const auto code_point = korvale::text::next_code_point(sense, offset);
    if (!code_point || !korvale::text::is_white_space(*code_point)) continue;
    const auto run = sense.substr(0, start);
    if (run.size() > 12 || run.empty() || run.back() != '.') return {{}, sense};
    for (size_t i = 0; i + 1 < run.size(); ++i) {
      const char c = run[i];
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return {{}, sense};
    }
    auto rest = sense.substr(start);
    size_t skip = 0;
    while (skip < rest.size()) {
      size_t next = skip;
      const auto space = korvale::text::next_code_point(rest, next);
      if (!space || !korvale::text::is_white_space(*space)) break;
      skip = next;
    }
    return {run, rest.substr(skip)};
  }
  return {{}, sense};
}

void append_line(std::string& out, std::string_view open, std::string_view body) {
  out += open;
  out += body;
  out += "</div>\n";
}

}  // namespace

std::optional<WrappedSegment> strip_font_wrapper(std::string_view segment,
                                                 std::string_view opening_tag) {
  if (!segment.starts_with(opening_tag)) return std::nullopt;
  const auto rest = segment.substr(opening_tag.size());
  const auto close = rest.find("</font>");
  if (close == std::string_view::npos) return std::nullopt;
  return WrappedSegment{rest.substr(0, close), rest.substr(close + 7)};
}

void write_pronunciation_link(std::string& out, std::string_view resource_key, bool british) {
  while (!resource_key.empty() && resource_key.front() == '\\') resource_key.remove_prefix(1);
  std::string address;
  address.reserve(resource_key.size() + 8);
  for (const char c : resource_key) {
    if (c == '\\') {
      address.push_back('/');
    } else if (c == '%') {
      address += "%25";
    } else {
      address.push_back(c);
    }
  }
  out += british ? "<a class=\"pron-uk korvale-standard-pronunciation-uk\" href=\"sound://"
                 : "<a class=\"pron-us korvale-standard-pronunciation-us\" href=\"sound://";
  out += address;
  out += british ? "\">英</a>" : "\">美</a>";
}

std::string render_entry(std::span<const uint8_t> record,
                         const StandardPronunciationIndex* pronunciation_index) {
  const std::string_view text(reinterpret_cast<const char*>(record.data()), record.size());
  std::string unchanged(text);
  if (!korvale::text::is_valid_utf8(text)) return unchanged;
  const auto entry = parse(text);
  if (!entry) return unchanged;

  const StandardPronunciationAudio* audio = nullptr;
  if (pronunciation_index && !pronunciation_index->empty()) {
    const auto found = pronunciation_index->find(text::normalize_text(entry->headword));
    if (found != pronunciation_index->end()) audio = &found->second;
  }

  std::string out;
  out.reserve(text.size() + 384);
  out += "<div class=\"korvale-ecdict-entry\">\n";
  append_line(out, "<div class=\"korvale-ecdict-headword\">", entry->headword);
  if (audio || entry->phonetic || entry->level) {
    out += "<div class=\"korvale-ecdict-pronunciation\">";
    if (entry->phonetic) {
      out += "<span class=\"korvale-ecdict-phonetic\">";
      out += *entry->phonetic;
      out += "</span>";
    }
    if (entry->level) {
      out += "<span class=\"korvale-ecdict-level\">";
      out += *entry->level;
      out += "</span>";
    }
    if (audio) {
      out += "<span class=\"korvale-ecdict-audio\">";
      if (audio->british_key) write_pronunciation_link(out, *audio->british_key, true);
      if (audio->american_key) write_pronunciation_link(out, *audio->american_key, false);
      out += "</span>";
    }
    out += "</div>\n";
  }
  if (!entry->senses.empty()) {
    out += "<div class=\"korvale-ecdict-senses\">\n";
    for (const auto sense : entry->senses) {
      const auto [part_of_speech, definition] = split_part_of_speech(sense);
      out += "<div class=\"korvale-ecdict-sense\">";
      if (!part_of_speech.empty()) {
        out += "<span class=\"korvale-ecdict-pos\">";
        out += part_of_speech;
        out += "</span> ";
      }
      out += "<span class=\"korvale-ecdict-definition\">";
      out += definition;
      out += "</span></div>\n";
    }
    out += "</div>\n";
  }
  if (!entry->forms.empty() || !entry->meta.empty()) {
    out += "<div class=\"korvale-ecdict-notes\">\n";
    for (const auto line : entry->forms)
      append_line(out, "<div class=\"korvale-ecdict-forms\">", line);
    for (const auto line : entry->meta)
      append_line(out, "<div class=\"korvale-ecdict-meta\">", line);
    out += "</div>\n";
  }
  out += "</div>";
  return out;
}

}  // namespace korvale::dictionary::ecdict_layout
