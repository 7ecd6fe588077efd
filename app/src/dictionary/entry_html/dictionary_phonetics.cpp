#include "dictionary_phonetics.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "html_parser.hpp"
#include "html_selector.hpp"
#include "html_text.hpp"

namespace korvale::app {

using namespace html;

namespace {

constexpr size_t kHtmlPrefix = 16'384;
constexpr size_t kMaxNotations = 8;

enum class Accent { none, uk, us };

struct Notation {
  Accent accent;
  std::string value;
};

bool isLongmanPronunciation(const DictionaryPhoneticsEntry& entry) {
  const std::string title = lowerCased(entry.dictionaryTitle);
  return title.find("longman pronunciation dictionary") != std::string::npos ||
         title.find("朗文发音词典") != std::string::npos;
}

bool isOxford(const DictionaryPhoneticsEntry& entry) {
  const std::string text =
      lowerCased(std::string(entry.dictionaryTitle) + " " + std::string(entry.dictionaryId));
  return text.find("oxford") != std::string::npos || text.find("牛津") != std::string::npos;
}

// Every code point of the text lies in the set.
template <typename Allowed>
bool onlyCodePoints(std::string_view text, Allowed allowed) {
  if (text.empty()) return false;
  size_t pos = 0;
  while (pos < text.size()) {
    if (!allowed(nextCodePoint(text, pos))) return false;
  }
  return true;
}

bool isAsciiWordChar(char c) {
  return isAsciiAlphanumeric(c) || c == '_';
}

bool containsWholeWord(std::string_view lowerText, std::string_view word) {
  for (size_t at = lowerText.find(word); at != std::string_view::npos;
       at = lowerText.find(word, at + 1)) {
    const bool startOk = at == 0 || !isAsciiWordChar(lowerText[at - 1]);
    const size_t end = at + word.size();
    const bool endOk = end >= lowerText.size() || !isAsciiWordChar(lowerText[end]);
    if (startOk && endOk) return true;
  }
  return false;
}

// The text cut before the first "<br" that is followed by a word boundary (any case).
std::string_view beforeFirstBreak(std::string_view html) {
  for (size_t at = 0; at + 3 <= html.size(); ++at) {
    if (html[at] != '<' || !equalsIgnoringAsciiCase(html.substr(at + 1, 2), "br")) continue;
    if (at + 3 == html.size() || !isAsciiWordChar(html[at + 3])) return html.substr(0, at);
  }
  return html;
}

std::string _completePhonetic(Node* font) {
  static const Selector kSup("sup");
  for (Node* sup : querySelectorAll(font, kSup))
    sup->setTextContent("(" + sup->textContent() + ")");
  const std::string text = collapsedWhitespace(font->textContent());
  if (text.empty() || utf16Length(text) >= 97 || text.starts_with('-') || text.ends_with('-')) {
    return {};
  }
  const bool valid = onlyCodePoints(text, [](char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x36F) || c == 0x3B8 || c == 0x3C7 ||
           c == 0x3B2 || c == 0x2D0 || c == 0x2C8 || c == 0x2CC || c == 0x203F || c == '(' ||
           c == ')' || c == ' ' || c == '.' || c == '\'';
  });
  return valid ? "/" + text + "/" : std::string();
}

std::optional<DictionaryPhoneticsPair> _longmanHeadwordPhonetics(std::string_view html,
                                                                 std::string_view identity,
                                                                 bool allowUnlabeledAmerican) {
  const std::string_view line = beforeFirstBreak(utf16Prefix(html, kHtmlPrefix));
  auto document = parseHtmlFragment(line);
  static const Selector kBold("b");
  static const Selector kFonts("font");
  const Node* bold = querySelector(document->root(), kBold);
  if (bold == nullptr) return std::nullopt;
  const std::string boldText = bold->textContent();
  if (_headwordIdentity(std::string_view(boldText).substr(0, boldText.find(','))) != identity) {
    return std::nullopt;
  }
  std::string british;
  std::optional<std::string> american;
  bool labelSeen = false;
  for (Node* font : querySelectorAll(document->root(), kFonts)) {
    bool insideBold = false;
    for (const Node* node = font->parentElement(); node != nullptr; node = node->parentElement()) {
      insideBold = insideBold || node->is("b");
    }
    if (insideBold) continue;
    const std::string color = lowerCased(font->attribute("color") ? *font->attribute("color") : "");
    if (color == "green" && trimmed(font->textContent()) == "AmE") {
      if (!british.empty()) labelSeen = true;
      continue;
    }
    if (color != "mediumblue") continue;
    if (british.empty()) {
      std::string reading = _completePhonetic(font);
      if (reading.empty()) return std::nullopt;
      british = std::move(reading);
    } else if (labelSeen) {
      american = _completePhonetic(font);
      break;
    }
  }
  if (british.empty()) return std::nullopt;
  DictionaryPhoneticsPair pair;
  pair.british = british;
  if (labelSeen) {
    pair.american = american.value_or("");
  } else if (allowUnlabeledAmerican) {
    pair.american = british;
  }
  return pair;
}

// Candidates of "(\[[^\]\r\n]{1,80}\]|/[^/\r\n]{1,80}/)", in order.
std::vector<std::string_view> bracketedCandidates(std::string_view text) {
  std::vector<std::string_view> found;
  size_t i = 0;
  while (i < text.size()) {
    const char open = text[i];
    if (open != '[' && open != '/') {
      ++i;
      continue;
    }
    const char close = open == '[' ? ']' : '/';
    const size_t end = text.find_first_of(std::string{close, '\r', '\n'}, i + 1);
    if (end != std::string_view::npos && text[end] == close) {
      const size_t length = utf16Length(text.substr(i + 1, end - i - 1));
      if (length >= 1 && length <= 80) {
        found.push_back(text.substr(i, end - i + 1));
        i = end + 1;
        continue;
      }
    }
    ++i;
  }
  return found;
}

Accent _phoneticAccent(const Node* place) {
  for (const Node* node = place; node != nullptr && node->isElement();
       node = node->parentElement()) {
    std::vector<std::string> pieces;
    for (const auto token : node->classTokens()) {
      const std::string lower = lowerCased(token);
      size_t pos = 0;
      while (pos <= lower.size()) {
        size_t end = lower.find_first_of("_-", pos);
        if (end == std::string::npos) end = lower.size();
        pieces.push_back(lower.substr(pos, end - pos));
        pos = end + 1;
      }
    }
    for (const auto& piece : pieces) {
      if (piece == "br" || piece == "bre" || piece == "uk") return Accent::uk;
    }
    for (const auto& piece : pieces) {
      if (piece == "am" || piece == "ame" || piece == "us") return Accent::us;
    }
  }
  return Accent::none;
}

bool _insideUsage(const Node* element) {
  for (const Node* node = element->parentElement(); node != nullptr; node = node->parentElement()) {
    if (node->hasClass("verb_forms_table") || node->hasClass("verb_form") ||
        node->hasClass("sense") || node->hasClass("example")) {
      return true;
    }
  }
  return false;
}

DictionaryPhoneticsPair _entryPhonetics(const DictionaryPhoneticsEntry& entry,
                                        bool allowUnlabeledAmerican) {
  static const std::array<Selector, 7> kHeaders = {Selector(".webtop .phonetics"),
                                                   Selector(".entryhead .phonetics"),
                                                   Selector(".phonetics"),
                                                   Selector(".entryhead .phon"),
                                                   Selector(".entryhead .pron"),
                                                   Selector(".hwrap .ipa"),
                                                   Selector(".phon")};
  static const Selector kPhon(".phon");
  static const Selector kUsage(".sense, .example, .verb_forms_table, .verb_form");
  auto document = parseHtmlFragment(utf16Prefix(entry.html, kHtmlPrefix));
  Node* root = document->root();
  std::vector<Notation> notations;
  for (const auto& selector : kHeaders) {
    for (Node* element : querySelectorAll(root, selector)) {
      if (notations.size() >= kMaxNotations) break;
      if (_insideUsage(element)) continue;
      std::vector<Node*> places = querySelectorAll(element, kPhon);
      if (places.empty()) places.push_back(element);
      for (Node* place : places) {
        if (notations.size() >= kMaxNotations) break;
        const std::string text = place->textContent();
        auto candidates = bracketedCandidates(text);
        if (candidates.empty()) candidates.push_back(text);
        for (const auto candidate : candidates) {
          if (notations.size() >= kMaxNotations) break;
          std::string value = _validatedNotation(candidate);
          if (!value.empty()) notations.push_back({_phoneticAccent(place), std::move(value)});
        }
      }
    }
    if (!notations.empty()) break;
  }
  if (notations.empty()) {
    for (Node* usage : querySelectorAll(root, kUsage)) usage->remove();
    const std::string text = root->textContent();
    for (const auto candidate : bracketedCandidates(text)) {
      std::string value = _validatedNotation(candidate);
      if (!value.empty()) {
        notations.push_back({Accent::none, std::move(value)});
        break;
      }
    }
  }
  DictionaryPhoneticsPair pair;
  const bool anyAccent = std::any_of(notations.begin(), notations.end(),
                                     [](const Notation& n) { return n.accent != Accent::none; });
  if (anyAccent) {
    for (const auto& notation : notations) {
      if (notation.accent == Accent::uk && pair.british.empty()) pair.british = notation.value;
      if (notation.accent == Accent::us && pair.american.empty()) pair.american = notation.value;
    }
  } else if (!notations.empty()) {
    pair.british = notations[0].value;
    if (notations.size() >= 2) {
      pair.american = notations[1].value;
    } else if (allowUnlabeledAmerican) {
      pair.american = notations[0].value;
    }
  }
  return pair;
}

}  // namespace

std::string _headwordIdentity(std::string_view headword) {
  std::string text = lowerCased(trimmed(headword));
  // A homograph suffix ("_2", "＿2") is removed once.
  size_t digits = text.size();
  while (digits > 0 && isAsciiDigit(text[digits - 1])) --digits;
  if (digits < text.size()) {
    if (digits >= 1 && text[digits - 1] == '_') {
      text.erase(digits - 1);
    } else if (digits >= 3 && std::string_view(text).substr(digits - 3, 3) == "\xEF\xBC\xBF") {
      text.erase(digits - 3);
    }
  }
  std::string identity;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t c = nextCodePoint(text, pos);
    if (isRegexSpace(c) || c == '|' || c == '_' || c == 0xFF3F || c == '\'' || c == 0x2019 ||
        c == '.' || c == '/' || c == '-') {
      continue;
    }
    identity.append(text, start, pos - start);
  }
  return identity;
}

std::string _validatedNotation(std::string_view input) {
  std::string text = collapsedWhitespace(input);
  std::string_view view = text;
  while (!view.empty() && (view.front() == '[' || view.front() == '/')) view.remove_prefix(1);
  while (!view.empty() && (view.back() == ']' || view.back() == '/')) view.remove_suffix(1);
  const std::string notation(trimmed(view));
  if (notation.empty() || utf16Length(notation) >= 97) return {};
  static constexpr std::array<std::string_view, 17> kGrammarWords = {
      "countable", "uncountable", "transitive", "intransitive", "plural",  "singular",
      "noun",      "verb",        "adjective",  "adverb",       "formal",  "informal",
      "usually",   "passive",     "somebody",   "something",    "yourself"};
  const std::string lower = asciiLowerCased(notation);
  for (const auto word : kGrammarWords) {
    if (containsWholeWord(lower, word)) return {};
  }
  const bool valid = onlyCodePoints(notation, [](char32_t c) {
    return (c < 0x80 && isAsciiLetter(static_cast<char>(c))) || (c >= 0xC0 && c <= 0x36F) ||
           c == 0x3B8 || c == '\'' || c == '(' || c == ')' || c == ':' || c == ',' || c == ' ' ||
           c == '.' || c == '-';
  });
  if (!valid) return {};
  if (notation.find(' ') != std::string::npos && notation.find('\'') == std::string::npos) {
    bool ipa = false;
    size_t pos = 0;
    while (pos < notation.size()) {
      const char32_t c = nextCodePoint(notation, pos);
      ipa = ipa || (c >= 0x250 && c <= 0x2FF);
    }
    if (!ipa) return {};
  }
  return "/" + notation + "/";
}

std::optional<DictionaryPhoneticsPair> preferredLongmanPhonetics(
    std::span<const DictionaryPhoneticsEntry> entries, bool allowUnlabeledAmerican,
    std::string_view headword) {
  const std::string identity = _headwordIdentity(headword);
  if (identity.empty()) return std::nullopt;
  for (const auto& entry : entries) {
    if (!isLongmanPronunciation(entry) || _headwordIdentity(entry.headword) != identity) continue;
    if (auto pair = _longmanHeadwordPhonetics(entry.html, identity, allowUnlabeledAmerican)) {
      return pair;
    }
  }
  return std::nullopt;
}

DictionaryPhoneticsPair preferredDictionaryPhonetics(
    std::span<const DictionaryPhoneticsEntry> entries, std::string_view headword,
    std::string_view source, bool allowUnlabeledAmerican) {
  const std::string identity = _headwordIdentity(headword);
  std::vector<const DictionaryPhoneticsEntry*> matching;
  for (const auto& entry : entries) {
    if (_headwordIdentity(entry.headword) == identity) matching.push_back(&entry);
  }
  std::vector<const DictionaryPhoneticsEntry*> ordered;
  const auto takeWhere = [&](auto predicate) {
    for (const auto* entry : matching) {
      if (std::find(ordered.begin(), ordered.end(), entry) == ordered.end() && predicate(*entry)) {
        ordered.push_back(entry);
      }
    }
  };
  if (source == "default") {
    takeWhere(isLongmanPronunciation);
    takeWhere(isOxford);
  } else if (source.starts_with("dictionary:")) {
    const std::string_view id = source.substr(11);
    takeWhere([&](const DictionaryPhoneticsEntry& e) { return e.dictionaryId == id; });
  }
  takeWhere([](const DictionaryPhoneticsEntry&) { return true; });

  const auto pairOf = [&](const DictionaryPhoneticsEntry& entry, bool flag) {
    if (isLongmanPronunciation(entry)) {
      return preferredLongmanPhonetics(std::span(&entry, 1), flag, headword)
          .value_or(DictionaryPhoneticsPair{});
    }
    return _entryPhonetics(entry, flag);
  };
  DictionaryPhoneticsPair result;
  for (const auto* entry : ordered) {
    const auto pair = pairOf(*entry, false);
    if (result.british.empty()) result.british = pair.british;
    if (result.american.empty()) result.american = pair.american;
    if (!result.british.empty() && !result.american.empty()) break;
  }
  if (result.american.empty() && allowUnlabeledAmerican) {
    for (const auto* entry : ordered) {
      const auto pair = pairOf(*entry, true);
      if (!pair.american.empty()) {
        result.american = pair.american;
        break;
      }
    }
  }
  return result;
}

}  // namespace korvale::app
