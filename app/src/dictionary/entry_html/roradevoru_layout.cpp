// RoradeVoru dictionary markup: one British and one American recording with provider badges, a
// colour bar, labelled frequency rows with share bars, and starred lemma rows.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "entry_markup.hpp"
#include "html_selector.hpp"
#include "html_text.hpp"

namespace korvale::app {

using namespace html;

namespace {

struct ProviderLabel {
  std::string_view token;
  std::string_view text;
  bool american;
};

constexpr std::array<ProviderLabel, 11> kProviders = {{
    {"sizev", "V", true},
    {"amefile", "L", true},
    {"sizecus", "C", true},
    {"sizeous", "O", true},
    {"sizeclus", "CLS", true},
    {"mw", "W", true},
    {"sized", "D", true},
    {"brefile", "L", false},
    {"sizeouk", "O", false},
    {"sizecuk", "C", false},
    {"sizecluk", "CLS", false},
}};

bool hasLowerToken(const Node* element, std::string_view token) {
  for (const auto t : element->classTokens()) {
    if (lowerCased(t) == token) return true;
  }
  return false;
}

Node* newElement(Document& document, std::string_view name, std::string_view classes,
                 std::string_view text = {}) {
  Node* element = document.createElement(std::string(name));
  if (!classes.empty()) element->setAttribute("class", std::string(classes));
  if (!text.empty()) element->appendChild(document.createText(std::string(text)));
  return element;
}

const ProviderLabel* _roradeVoruProviderLabel(const Node* link) {
  for (const auto& provider : kProviders) {
    if (hasLowerToken(link, provider.token)) return &provider;
  }
  return nullptr;
}

Node* _roradeVoruProviderBadge(Document& document, const ProviderLabel& provider) {
  std::string classes = "korvale-little-provider-badge ";
  classes += provider.american ? "korvale-little-provider-badge-red"
                               : "korvale-little-provider-badge-blue";
  if (utf16Length(provider.text) >= 2) classes += " korvale-little-provider-badge-wide";
  return newElement(document, "span", classes, provider.text);
}

Node* _roradeVoruProviderBadgeRow(Document& document, const std::vector<Node*>& links) {
  Node* row = nullptr;
  for (const Node* link : links) {
    const ProviderLabel* provider = _roradeVoruProviderLabel(link);
    if (provider == nullptr) continue;
    if (row == nullptr) row = newElement(document, "div", "korvale-little-provider-row");
    row->appendChild(_roradeVoruProviderBadge(document, *provider));
  }
  return row;
}

Node* _firstAnchorWithClass(const std::vector<Node*>& links, std::string_view token) {
  for (Node* link : links) {
    if (hasLowerToken(link, token)) return link;
  }
  return nullptr;
}

Node* _preferredRoradeVoruPronunciation(const std::vector<Node*>& links, std::string_view first,
                                        std::string_view second) {
  Node* best = nullptr;
  int bestRank = 2;
  for (Node* link : links) {
    int rank = 2;
    if (hasLowerToken(link, first)) {
      rank = 0;
    } else if (hasLowerToken(link, second)) {
      rank = 1;
    }
    if (rank < bestRank) best = link, bestRank = rank;
  }
  return best;
}

Node* _roradeVoruFrequencyBar(Document& document) {
  Node* bar = newElement(document, "div", "korvale-little-frequency-bar");
  for (int n = 1; n <= 7; ++n) {
    bar->appendChild(newElement(
        document, "span",
        "korvale-little-frequency-segment korvale-little-frequency-segment-" + std::to_string(n),
        " "));
  }
  return bar;
}

void _insertRoradeVoruStatLabelBefore(Node* element, std::string_view text) {
  if (element->parentElement() == nullptr) return;
  const Node* previous = element->previousSibling();
  if (previous != nullptr && previous->isElement() &&
      previous->hasClass("korvale-little-stat-label")) {
    return;
  }
  element->parent()->insertBefore(
      newElement(element->document(), "korvale-stat-label", "korvale-little-stat-label", text),
      element);
}

long long _parseRoradeVoruFrequencyValue(const Node* total) {
  std::string digits;
  for (const char c : total->textContent()) {
    if (isAsciiDigit(c)) digits.push_back(c);
  }
  if (digits.empty() || digits.size() > 18) return 0;
  return std::stoll(digits);
}

Node* _roradeVoruIwebShare(Document& document, double percentage) {
  Node* share = newElement(document, "span", "korvale-little-iweb-share pos-percent");
  if (percentage >= 2) {
    const long units = std::clamp(std::lround(percentage / 6.25), 1L, 16L);
    share->appendChild(newElement(document, "span",
                                  "korvale-little-iweb-share-bar korvale-little-iweb-share-units-" +
                                      std::to_string(units) + " pos-percent-block",
                                  " "));
  }
  // One decimal; a tie takes the larger number, as the platform's fixed notation does.
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", std::floor(percentage * 10.0 + 0.5) / 10.0);
  share->appendChild(
      newElement(document, "span", "korvale-little-iweb-share-value pos-percent-text", text));
  return share;
}

void _insertRoradeVoruIwebShares(Node* block) {
  std::vector<Node*> totals;
  for (Node* child : block->elementChildren()) {
    if (child->hasClass("total")) totals.push_back(child);
  }
  if (totals.empty()) return;
  for (const Node* total : totals) {
    const Node* next = total->nextElementSibling();
    if (next != nullptr && next->hasClass("korvale-little-iweb-share")) return;
  }
  std::vector<long long> values;
  long long sum = 0;
  for (const Node* total : totals) {
    values.push_back(_parseRoradeVoruFrequencyValue(total));
    sum += values.back();
  }
  if (sum <= 0) return;
  for (size_t i = totals.size(); i-- > 0;) {
    const double percentage = static_cast<double>(values[i]) * 100.0 / static_cast<double>(sum);
    totals[i]->parent()->insertAfter(_roradeVoruIwebShare(block->document(), percentage),
                                     totals[i]);
  }
}

void _wrapRoradeVoruIwebRows(Node* block) {
  static const Selector kRows(".korvale-little-iweb-row");
  if (querySelector(block, kRows) != nullptr) return;
  const auto children = block->childNodes();
  for (Node* child : children) child->remove();
  Node* row = nullptr;
  int rows = 0;
  for (Node* child : children) {
    if (child->isElement() && child->hasClass("pos")) {
      ++rows;
      row = newElement(block->document(), "div",
                       "korvale-little-iweb-row korvale-little-iweb-row-" + std::to_string(rows));
      block->appendChild(row);
    }
    if (row != nullptr) {
      row->appendChild(child);
    } else if (!isBlank(child->textContent())) {
      block->appendChild(child);
    }
  }
}

}  // namespace

void _normalizeRoradeVoruPronunciations(Node* fragment) {
  static const Selector kBlocks(".pf");
  Document& document = fragment->document();
  for (Node* block : querySelectorAll(fragment, kBlocks)) {
    const auto links = block->elementChildren();
    if (links.size() < 2) continue;
    bool allRecordings = true;
    for (const Node* link : links) {
      allRecordings = allRecordings && link->name() == "a" &&
                      _soundResourceKey(attributeOf(link, "href")).has_value();
    }
    if (!allRecordings) continue;
    Node* british = nullptr;
    Node* american = nullptr;
    for (const auto& [uk, us] :
         {std::pair{"brefile", "amefile"}, std::pair{"sizecuk", "sizecus"}}) {
      Node* b = _firstAnchorWithClass(links, uk);
      Node* a = _firstAnchorWithClass(links, us);
      if (b != nullptr && a != nullptr) {
        british = b, american = a;
        break;
      }
    }
    if (british == nullptr && american == nullptr) {
      british = _preferredRoradeVoruPronunciation(links, "brefile", "sizecuk");
      american = _preferredRoradeVoruPronunciation(links, "amefile", "sizecus");
    }
    if (british == nullptr && american == nullptr) {
      block->remove();
      continue;
    }
    Node* badges = _roradeVoruProviderBadgeRow(document, links);
    for (Node* link : links) link->remove();
    while (block->firstChild() != nullptr) block->firstChild()->remove();
    block->addClass("korvale-pronunciation-pair");
    if (badges != nullptr) block->appendChild(badges);
    if (british != nullptr) {
      british->addClass("korvale-standard-pronunciation-uk");
      block->appendChild(british);
    }
    if (american != nullptr) {
      american->addClass("korvale-standard-pronunciation-us");
      block->appendChild(american);
    }
  }
}

void _normalizeRoradeVoruSummary(Node* fragment) {
  static const Selector kHeadword(".epfd");
  static const Selector kBar(".korvale-little-frequency-bar");
  static const Selector kFrequency(".word-frequency");
  static const Selector kPair(".korvale-pronunciation-pair");
  static const Selector kHeaderRule(".hwrap hr");
  static const Selector kStars(".word-frequency .round");
  static const Selector kTables(".coca.iweb");
  static const Selector kRanks(".rank");
  static const Selector kTotals(".total");
  static const Selector kLemmas(".srank .lemmas");
  static const Selector kStar(".korvale-little-lemmas-star");
  Document& document = fragment->document();

  if (Node* headword = querySelector(fragment, kHeadword)) {
    if (headword->parent() != nullptr && headword->parent()->firstChild() != headword) {
      Node* previous = headword->previousElementSibling();
      if (previous != nullptr && previous->name() == "sup") {
        const std::string text = trimmedText(previous);
        if (!text.empty() && std::all_of(text.begin(), text.end(), isAsciiDigit)) {
          previous->addClass("epfd");
        }
      }
    }
  }

  if (querySelector(fragment, kBar) == nullptr) {
    if (Node* frequency = querySelector(fragment, kFrequency)) {
      Node* anchor = querySelector(fragment, kPair);
      if (anchor == nullptr) anchor = frequency;
      if (anchor->parent() != nullptr) {
        anchor->parent()->insertBefore(_roradeVoruFrequencyBar(document), anchor);
      }
    } else if (Node* rule = querySelector(fragment, kHeaderRule)) {
      rule->replaceWith(_roradeVoruFrequencyBar(document));
    }
  }

  for (Node* star : querySelectorAll(fragment, kStars)) {
    bool coloured = false;
    for (const auto token : star->classTokens()) {
      const std::string lower = lowerCased(token);
      coloured = coloured || lower == "roundred" || lower == "roundblue" || lower == "roundgray" ||
                 lower == "roundgrey";
    }
    if (!coloured) star->addClass("roundGray");
  }

  for (Node* table : querySelectorAll(fragment, kTables)) {
    for (Node* rank : querySelectorAll(table, kRanks))
      _insertRoradeVoruStatLabelBefore(rank, "RANK");
    for (Node* total : querySelectorAll(table, kTotals)) {
      _insertRoradeVoruStatLabelBefore(total, "FREQ");
    }
    _insertRoradeVoruIwebShares(table);
    _wrapRoradeVoruIwebRows(table);
  }

  for (Node* lemmas : querySelectorAll(fragment, kLemmas)) {
    Node* parent = lemmas->parentElement();
    if (parent == nullptr) continue;
    if (parent->hasClass("korvale-little-lemmas-row")) {
      if (querySelector(parent, kStar) == nullptr) {
        parent->prependChild(newElement(document, "span", "korvale-little-lemmas-star", "★"));
      }
      continue;
    }
    if (Node* oldStar = querySelector(parent, kStar)) oldStar->remove();
    Node* row = newElement(document, "div", "korvale-little-lemmas-row");
    lemmas->replaceWith(row);
    row->appendChild(newElement(document, "span", "korvale-little-lemmas-star", "★"));
    row->appendChild(lemmas);
  }
}

}  // namespace korvale::app
