// Oxford and Longman headers list many recordings beside the headword; the entry shows one
// standard pair: the first British and the first American recording of each header group.
#include <algorithm>
#include <array>

#include "entry_markup.hpp"
#include "html_selector.hpp"
#include "html_text.hpp"

namespace korvale::app {

using namespace html;

namespace {

enum class PronunciationAccent { british, american };

bool hasLowerClassToken(const Node* element, std::initializer_list<std::string_view> names) {
  for (const auto token : element->classTokens()) {
    const std::string lower = lowerCased(token);
    for (const auto name : names) {
      if (lower == name) return true;
    }
  }
  return false;
}

std::optional<PronunciationAccent> accentOfKey(std::string_view key) {
  const std::string lower = lowerCased(key);
  bool british = false;
  bool american = false;
  size_t pos = 0;
  const auto isSeparator = [](char c) { return c == '/' || c == '_' || c == '.' || c == '-'; };
  while (pos < lower.size()) {
    while (pos < lower.size() && isSeparator(lower[pos])) ++pos;
    const size_t start = pos;
    while (pos < lower.size() && !isSeparator(lower[pos])) ++pos;
    const std::string_view piece = std::string_view(lower).substr(start, pos - start);
    if (piece.empty()) continue;
    british = british || piece == "bre" || piece == "br" || piece == "gb" || piece == "gbs" ||
              piece == "uk";
    american = american || piece == "ame" || piece == "am" || piece == "ams" || piece == "us" ||
               piece == "uss";
  }
  if (british) return PronunciationAccent::british;
  if (american) return PronunciationAccent::american;
  return std::nullopt;
}

std::optional<PronunciationAccent> _pronunciationAccent(const Node* link) {
  for (const Node* node = link; node != nullptr && node->isElement();
       node = node->parentElement()) {
    if (hasLowerClassToken(
            node, {"korvale-standard-pronunciation-uk", "pron-uk", "phons_br", "pron_br"})) {
      return PronunciationAccent::british;
    }
    if (hasLowerClassToken(
            node, {"korvale-standard-pronunciation-us", "pron-us", "phons_n_am", "pron_n_am"})) {
      return PronunciationAccent::american;
    }
    if (const auto geo = attributeOf(node, "geo")) {
      const std::string value = lowerCased(trimmed(*geo));
      if (value == "br" || value == "gb" || value == "uk") return PronunciationAccent::british;
      if (value == "n_am" || value == "am" || value == "us") return PronunciationAccent::american;
    }
  }
  if (const auto key = _soundResourceKey(attributeOf(link, "href"))) return accentOfKey(*key);
  return std::nullopt;
}

Node* _nearestPronunciationContainer(const Node* element) {
  for (Node* node = element->parentElement(); node != nullptr; node = node->parentElement()) {
    if (_hasClass(node, "phonetics") || _hasClass(node, "entryhead")) return node;
  }
  return nullptr;
}

void _retainStandardPronunciationPair(const std::vector<Node*>& links) {
  Node* british = nullptr;
  Node* american = nullptr;
  bool anyAccent = false;
  for (Node* link : links) {
    const auto accent = _pronunciationAccent(link);
    if (!accent) continue;
    anyAccent = true;
    if (*accent == PronunciationAccent::british && british == nullptr) british = link;
    if (*accent == PronunciationAccent::american && american == nullptr) american = link;
  }
  if (!anyAccent) return;
  for (Node* link : links) {
    if (link != british && link != american) link->remove();
  }
  if (british != nullptr) {
    british->addClass("korvale-standard-pronunciation-uk");
    if (Node* container = _nearestPronunciationContainer(british)) {
      container->addClass("korvale-pronunciation-pair");
    }
  }
  if (american != nullptr) {
    american->addClass("korvale-standard-pronunciation-us");
    if (Node* container = _nearestPronunciationContainer(american)) {
      container->addClass("korvale-pronunciation-pair");
    }
  }
}

}  // namespace

void _normalizeStandardPronunciationPairs(Node* fragment) {
  static const Selector kHeaders(".webtop > .phonetics");
  static const Selector kEntryHeads(".entryhead");
  std::vector<Node*> headerLinks;
  for (Node* header : querySelectorAll(fragment, kHeaders)) {
    for (Node* node = header->firstChild(); node != nullptr; node = node->nextInTree(header)) {
      if (node->is("a") && _soundResourceKey(attributeOf(node, "href")) &&
          std::find(headerLinks.begin(), headerLinks.end(), node) == headerLinks.end()) {
        headerLinks.push_back(node);
      }
    }
  }
  _retainStandardPronunciationPair(headerLinks);

  std::vector<Node*> headwordLinks;
  for (Node* head : querySelectorAll(fragment, kEntryHeads)) {
    for (Node* child : head->elementChildren()) {
      if (lowerCased(child->name()) != "a") continue;
      const auto key = _soundResourceKey(attributeOf(child, "href"));
      if (key && lowerCased(*key).starts_with("hwd/")) headwordLinks.push_back(child);
    }
  }
  _retainStandardPronunciationPair(headwordLinks);
}

}  // namespace korvale::app
