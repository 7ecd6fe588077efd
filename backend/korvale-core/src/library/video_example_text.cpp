#include "library/video_example_text.hpp"

#include <algorithm>
#include <set>

#include "dictionary/content/query_forms.hpp"
#include "text/unicode.hpp"

namespace korvale::library::video_examples {
namespace {

constexpr size_t kMaxRunBytes = 64;
constexpr size_t kMaxRuns = 256;

struct Irregular {
  std::string_view form;
  std::string_view base;
};

// Irregular past forms and their base verbs. Forms equal to their base (beat, bet, burst) add
// nothing and are left out.
constexpr Irregular kIrregulars[] = {
    {"arose", "arise"},      {"arisen", "arise"},     {"awoke", "awake"},
    {"awoken", "awake"},     {"beaten", "beat"},      {"became", "become"},
    {"began", "begin"},      {"begun", "begin"},      {"bent", "bend"},
    {"bit", "bite"},         {"bitten", "bite"},      {"bled", "bleed"},
    {"blew", "blow"},        {"blown", "blow"},       {"broke", "break"},
    {"broken", "break"},     {"built", "build"},      {"burnt", "burn"},
    {"caught", "catch"},     {"chose", "choose"},     {"chosen", "choose"},
    {"clung", "cling"},      {"crept", "creep"},      {"dealt", "deal"},
    {"dug", "dig"},          {"drew", "draw"},        {"drawn", "draw"},
    {"dreamt", "dream"},     {"drank", "drink"},      {"drunk", "drink"},
    {"drove", "drive"},      {"driven", "drive"},     {"ate", "eat"},
    {"eaten", "eat"},        {"fell", "fall"},        {"fallen", "fall"},
    {"fed", "feed"},         {"felt", "feel"},        {"fought", "fight"},
    {"found", "find"},       {"fled", "flee"},        {"flew", "fly"},
    {"flown", "fly"},        {"forbade", "forbid"},   {"forbidden", "forbid"},
    {"forgot", "forget"},    {"forgotten", "forget"}, {"forgave", "forgive"},
    {"forgiven", "forgive"}, {"froze", "freeze"},     {"frozen", "freeze"},
    {"grew", "grow"},        {"grown", "grow"},       {"hung", "hang"},
    {"heard", "hear"},       {"hid", "hide"},         {"hidden", "hide"},
    {"held", "hold"},        {"kept", "keep"},        {"laid", "lay"},
    {"led", "lead"},         {"leant", "lean"},       {"learnt", "learn"},
    {"left", "leave"},       {"lent", "lend"},        {"lay", "lie"},
    {"lain", "lie"},         {"lit", "light"},        {"lost", "lose"},
    {"meant", "mean"},       {"met", "meet"},         {"paid", "pay"},
    {"rode", "ride"},        {"ridden", "ride"},      {"rang", "ring"},
    {"rung", "ring"},        {"rose", "rise"},        {"risen", "rise"},
    {"sought", "seek"},      {"sold", "sell"},        {"sent", "send"},
    {"shook", "shake"},      {"shaken", "shake"},     {"shone", "shine"},
    {"shot", "shoot"},       {"showed", "show"},      {"shown", "show"},
    {"shrank", "shrink"},    {"shrunk", "shrink"},    {"sang", "sing"},
    {"sung", "sing"},        {"sank", "sink"},        {"sunk", "sink"},
    {"sat", "sit"},          {"slept", "sleep"},      {"slid", "slide"},
    {"smelt", "smell"},      {"spoke", "speak"},      {"spoken", "speak"},
    {"spelt", "spell"},      {"spent", "spend"},      {"spilt", "spill"},
    {"spun", "spin"},        {"spat", "spit"},        {"stood", "stand"},
    {"stole", "steal"},      {"stolen", "steal"},     {"stuck", "stick"},
    {"stung", "sting"},      {"stank", "stink"},      {"stunk", "stink"},
    {"struck", "strike"},    {"stricken", "strike"},  {"swore", "swear"},
    {"sworn", "swear"},      {"swept", "sweep"},      {"swam", "swim"},
    {"swum", "swim"},        {"swung", "swing"},      {"taught", "teach"},
    {"tore", "tear"},        {"torn", "tear"},        {"told", "tell"},
    {"threw", "throw"},      {"thrown", "throw"},     {"understood", "understand"},
    {"woke", "wake"},        {"woken", "wake"},       {"wore", "wear"},
    {"worn", "wear"},        {"wept", "weep"},        {"won", "win"},
    {"wound", "wind"},
};

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// One line without markup: "<" and "{" open a tag that ">" or "}" closes; none of the four
// characters is kept, and an unclosed opener drops the rest of the line.
std::string without_markup(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  bool inside = false;
  for (const char c : line) {
    if (c == '<' || c == '{') {
      inside = true;
    } else if (c == '>' || c == '}') {
      inside = false;
    } else if (!inside) {
      out.push_back(c);
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  size_t at = text.find(from);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  size_t position = 0;
  for (; at != std::string::npos; at = text.find(from, position)) {
    out.append(text, position, at - position);
    out.append(to);
    position = at + from.size();
  }
  out.append(text, position, std::string::npos);
  text = std::move(out);
}

bool has_ideograph(std::string_view line) {
  size_t offset = 0;
  while (offset < line.size()) {
    const auto code_point = text::next_code_point(line, offset);
    if (code_point && *code_point >= 0x3400 && *code_point <= 0x9FFF) return true;
  }
  return false;
}

}  // namespace

SplitCue split_cue_text(std::string_view cue_text) {
  std::string darurid;
  std::string translation;
  bool translated = false;
  size_t start = 0;
  while (start < cue_text.size()) {
    size_t end = cue_text.find('\n', start);
    if (end == std::string_view::npos) end = cue_text.size();
    std::string_view raw = cue_text.substr(start, end - start);
    start = end + 1;
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    std::string line = without_markup(raw);
    replace_all(line, "&nbsp;", " ");
    replace_all(line, "&amp;", "&");
    replace_all(line, "&#39;", "'");
    replace_all(line, "&quot;", "\"");
    line = text::collapse_white_space(line);
    if (line.empty()) continue;
    if (has_ideograph(line)) {
      if (translated) translation.push_back(' ');
      translation += line;
      translated = true;
    } else if (std::any_of(line.begin(), line.end(), is_ascii_letter)) {
      if (!darurid.empty()) darurid.push_back(' ');
      darurid += line;
    }
  }
  SplitCue split{std::move(darurid), std::nullopt};
  if (translated) split.translation = std::move(translation);
  return split;
}

std::string clean_translation(std::string_view text) {
  auto split = split_cue_text(text);
  return split.translation ? std::move(*split.translation) : std::string(text);
}

std::vector<std::string> cue_tokens(std::string_view darurid) {
  std::set<std::string> tokens;
  size_t runs = 0;
  size_t position = 0;
  while (position < darurid.size() && runs < kMaxRuns) {
    while (position < darurid.size() && !is_ascii_letter(darurid[position])) ++position;
    size_t end = position;
    while (end < darurid.size() && is_ascii_letter(darurid[end])) ++end;
    const size_t length = end - position;
    if (length >= 1 && length <= kMaxRunBytes) {
      std::string run(darurid.substr(position, length));
      for (auto& c : run) c = ascii_lower(c);
      for (auto& form : word_forms(run)) tokens.insert(std::move(form));
      tokens.insert(std::move(run));
      ++runs;
    }
    position = end;
  }
  return {tokens.begin(), tokens.end()};
}

std::vector<std::string> word_forms(std::string_view word) {
  std::vector<std::string> forms;
  if (!word.ends_with("er") && !word.ends_with("est")) {
    forms = dictionary::search::inflection_stems(word);
  }
  if (auto base = irregular_base(word);
      base && *base != word && std::find(forms.begin(), forms.end(), *base) == forms.end()) {
    forms.emplace_back(*base);
  }
  return forms;
}

std::optional<std::string_view> irregular_base(std::string_view word) {
  if (word.size() < 3 || word.size() > 10) return std::nullopt;
  for (const auto& entry : kIrregulars) {
    if (entry.form.size() == word.size() && entry.form == word) return entry.base;
  }
  return std::nullopt;
}

}  // namespace korvale::library::video_examples
