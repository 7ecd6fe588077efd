#include "dictionary_entry_styles.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <string_view>

#include "html_selector.hpp"
#include "html_text.hpp"

namespace korvale::app {

using html::Node;

namespace {

using Declaration = std::pair<std::string_view, std::string>;

// The values one call computes once, and the predicates the rules are written in. Class tokens
// are kept as views into the attributes; only tokens with upper-case letters are copied, once.
class ElementFacts {
 public:
  ElementFacts(const Node* element, const EntryColorScheme& scheme)
      : _element(element), _scheme(scheme), tag(lowerName(element)) {
    addTokens(element, classes);
    if (const Node* parent = element->parentElement()) {
      addTokens(parent, parentClasses);
      hasParentElement = true;
    }
  }
  ElementFacts(const ElementFacts&) = delete;
  ElementFacts& operator=(const ElementFacts&) = delete;

  bool has(std::string_view c) const { return contains(classes, c); }
  bool hasAny(std::initializer_list<std::string_view> names) const {
    if (classes.empty()) return false;
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return has(n); });
  }
  bool parentHas(std::string_view c) const {
    return hasParentElement && contains(parentClasses, c);
  }
  bool hasAncestor(std::string_view c) const { return contains(ancestorClasses(), c); }
  bool hasAncestorAny(std::initializer_list<std::string_view> names) const {
    const auto& ancestors = ancestorClasses();
    if (ancestors.empty()) return false;
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view n) { return contains(ancestors, n); });
  }
  bool isTag(std::initializer_list<std::string_view> names) const {
    return std::find(names.begin(), names.end(), tag) != names.end();
  }
  std::string parentTag() const {
    const Node* parent = _element->parentElement();
    return parent != nullptr ? lowerName(parent) : std::string();
  }
  const Node* element() const { return _element; }
  const EntryColorScheme& scheme() const { return _scheme; }

 private:
  static std::string lowerName(const Node* element) {
    const std::string& name = element->name();
    const bool lower =
        std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    return lower ? name : html::lowerCased(name);
  }
  void addTokens(const Node* element, std::vector<std::string_view>& out) const {
    for (const auto token : element->classTokens()) {
      const bool lower = std::none_of(token.begin(), token.end(),
                                      [](char c) { return (c >= 'A' && c <= 'Z') || (c & 0x80); });
      if (lower) {
        out.push_back(token);
      } else {
        _lowered.push_back(html::lowerCased(token));
        out.push_back(_lowered.back());
      }
    }
  }
  static bool contains(const std::vector<std::string_view>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
  }
  const std::vector<std::string_view>& ancestorClasses() const {
    if (!_ancestorsComputed) {
      _ancestorsComputed = true;
      for (const Node* node = _element->parentElement(); node != nullptr;
           node = node->parentElement()) {
        addTokens(node, _ancestorClasses);
      }
    }
    return _ancestorClasses;
  }

  const Node* _element;
  const EntryColorScheme& _scheme;
  mutable std::deque<std::string> _lowered;  // stable storage for lower-cased copies
  mutable bool _ancestorsComputed = false;
  mutable std::vector<std::string_view> _ancestorClasses;

 public:
  const std::string tag;
  std::vector<std::string_view> classes;
  std::vector<std::string_view> parentClasses;
  bool hasParentElement = false;
};

class DeclarationMap {
 public:
  void add(std::initializer_list<Declaration> declarations) {
    for (const auto& [name, value] : declarations) set(name, value);
  }
  void set(std::string_view name, std::string value) {
    for (auto& entry : _entries) {
      if (entry.first == name) {
        entry.second = std::move(value);
        return;
      }
    }
    _entries.emplace_back(std::string(name), std::move(value));
  }
  bool empty() const { return _entries.empty(); }
  CssDeclarations take() { return std::move(_entries); }

 private:
  CssDeclarations _entries;
};

std::string css(EntryColor color) {
  return _readerCssColor(color);
}

bool descendantMatches(const Node* element, const html::Selector& selector) {
  return html::querySelector(element, selector) != nullptr;
}

bool hasAncestorUnboxVerbforms(const Node* element) {
  for (const Node* node = element->parentElement(); node != nullptr; node = node->parentElement()) {
    if (const std::string* unbox = node->attribute("unbox")) {
      if (html::lowerCased(html::trimmed(*unbox)) == "verbforms") return true;
    }
  }
  return false;
}

std::optional<double> parsedNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

void _scaleDictionaryTypography(CssDeclarations& declarations, double fontScale,
                                double lineHeightScale) {
  for (auto& [name, value] : declarations) {
    if (name == "font-size" && value.ends_with("px")) {
      if (auto number = parsedNumber(std::string_view(value).substr(0, value.size() - 2))) {
        value = _compactCssNumber(*number * fontScale) + "px";
      }
    } else if (name == "line-height") {
      if (auto number = parsedNumber(value)) value = _compactCssNumber(*number * lineHeightScale);
    }
  }
}

// --- Rules 1 to 131 ---------------------------------------------------------------------------

void pronunciationDictionaryRules(const ElementFacts& e, DeclarationMap& m) {
  const auto& s = e.scheme();
  const bool dark = s.dark;
  if (e.isTag({"html", "body"})) m.add({{"margin", "0"}, {"padding", "0"}});
  if (e.has("korvale-lpd")) {
    m.add({{"color", css(s.onSurface)}, {"font-size", "14px"}, {"line-height", "1.5"}});
  }
  if (e.has("korvale-lpd-line")) {
    m.add({{"display", "block"}, {"margin", "8px 0"}, {"overflow-wrap", "anywhere"}});
  }
  if (e.has("korvale-lpd-heading-line")) {
    m.add({{"border-bottom", "1px solid " + css(s.outlineVariant)},
           {"margin", "0 0 4px"},
           {"padding", "0 0 8px"}});
  }
  if (e.has("korvale-lpd-detail-line")) {
    m.add(
        {{"border-bottom", "1px solid " + css(blendEntryColors(s.surface, s.outlineVariant, 0.5))},
         {"margin", "0"},
         {"padding", "7px 0"},
         {"line-height", "1.6"}});
  }
  if (e.has("korvale-lpd-detail-word")) {
    m.add({{"color", css(s.onSurface)}, {"font-weight", "600"}});
  }
  if (e.has("korvale-lpd-row-label")) {
    m.add({{"display", "inline-block"},
           {"font-size", "11px"},
           {"font-weight", "400"},
           {"line-height", "1.5"},
           {"color", css(s.onSurfaceVariant)},
           {"background-color", css(s.surfaceContainerHigh)},
           {"border-radius", "4px"},
           {"padding", "1px 5px"},
           {"margin", "0 8px 0 0"},
           {"vertical-align", "middle"}});
  }
  if (e.has("korvale-lpd-compound-stress")) {
    m.add({{"display", "block"},
           {"font-size", "12px"},
           {"font-weight", "400"},
           {"line-height", "1.5"},
           {"color", css(s.onSurfaceVariant)},
           {"margin", "3px 0 0"}});
  }
  if (e.has("korvale-lpd-headword")) {
    m.add({{"display", "block"},
           {"font-size", "20px"},
           {"font-weight", "600"},
           {"color", dark ? css(s.error) : "#e00012"},
           {"line-height", "1.25"},
           {"margin", "0 0 8px"}});
  }
  if (e.has("korvale-lpd-word-separator")) m.add({{"color", css(s.primary)}});
  if (e.has("korvale-lpd-qualifier")) {
    m.add({{"display", "block"},
           {"font-size", "14px"},
           {"font-style", "normal"},
           {"font-weight", "400"},
           {"color", css(s.onSurfaceVariant)},
           {"margin", "0 0 4px"}});
  }
  if (e.has("korvale-lpd-audio")) {
    m.add({{"display", "inline-block"},
           {"background-color", css(s.surfaceContainerHigh)},
           {"border", "0"},
           {"border-radius", "6px"},
           {"padding", "2px 6px"},
           {"margin", "0 6px 0 4px"},
           {"font-size", "12px"},
           {"line-height", "1.5"},
           {"vertical-align", "middle"},
           {"white-space", "nowrap"}});
  }
  if (e.has("korvale-lpd-pronunciation")) {
    m.add({{"background-color", "transparent"},
           {"border", "0"},
           {"border-radius", "0"},
           {"padding", "0"},
           {"margin", "0 14px 6px 0"},
           {"font-size", "14px"},
           {"font-weight", "500"},
           {"line-height", "1.5"},
           {"color", css(s.primary)}});
    if (e.tag == "button") {
      m.add({{"display", "inline-flex"},
             {"align-items", "center"},
             {"gap", "5px"},
             {"height", "auto"},
             {"min-height", "32px"},
             {"padding", "2px 0"}});
    }
  }
  if (e.has("korvale-lpd-transcription")) {
    m.add({{"display", "block"},
           {"font-size", "14px"},
           {"font-weight", "400"},
           {"line-height", "1.6"},
           {"margin", "2px 0 4px"},
           {"color", css(s.onSurfaceVariant)}});
  }
  if (e.has("korvale-lpd-ipa")) {
    m.add({{"color", css(blendEntryColors(s.primary, s.onSurface, 0.28))}, {"font-weight", "400"}});
  }
  if (e.has("korvale-lpd-label")) {
    m.add({{"color", css(s.onSurfaceVariant)},
           {"font-size", "12px"},
           {"font-style", "normal"},
           {"font-weight", "500"},
           {"margin", e.hasAncestor("korvale-lpd-audio") ? "0" : "0 4px 0 8px"}});
  }
  if (e.hasAny({"korvale-lpd-label", "korvale-lpd-ipa", "korvale-audio-control"}) &&
      e.hasAncestor("korvale-lpd-pronunciation")) {
    m.add({{"color", css(s.primary)},
           {"font-size", "inherit"},
           {"font-weight", "500"},
           {"margin", "0"}});
  }
  if (e.has("korvale-lpd-variant"))
    m.add({{"display", "inline-block"}, {"margin", "0 16px 4px 0"}});
  if (e.has("korvale-lpd-ipa-status")) {
    m.add({{"font-size", "11px"},
           {"font-weight", "400"},
           {"color", css(s.onSurfaceVariant)},
           {"white-space", "nowrap"}});
  }
  if (e.has("korvale-lpd-note")) {
    const EntryColor accent = blendEntryColors(s.primaryContainer, s.primary, dark ? 0.72 : 0.58);
    m.add({{"display", "block"},
           {"background-color", css(s.surfaceContainerHigh)},
           {"border-left", "2px solid " + css(accent)},
           {"border-radius", "0 6px 6px 0"},
           {"color", css(s.onSurfaceVariant)},
           {"font-size", "14px"},
           {"font-style", "normal"},
           {"font-weight", "400"},
           {"line-height", "1.6"},
           {"margin", "8px 0"},
           {"padding", "8px 12px"},
           {"max-width", "96ch"},
           {"box-sizing", "border-box"}});
  }
  if (e.isTag({"i", "em", "b", "strong"}) && e.hasAncestor("korvale-lpd-note")) {
    m.add({{"color", css(s.onSurfaceVariant)},
           {"font-size", "inherit"},
           {"font-style", "normal"},
           {"font-weight", "400"}});
  }
  if (e.isTag({"i", "em"}) && e.hasAncestor("korvale-lpd-ipa")) {
    m.add({{"color", "inherit"}, {"font-weight", "400"}});
  }
}

void mergedTitleRules(const ElementFacts& e, DeclarationMap& m) {
  const auto& s = e.scheme();
  const EntryColor accent = blendEntryColors(s.primaryContainer, s.primary, s.dark ? 0.72 : 0.58);
  if (e.has("korvale-merged-dictionary-title")) {
    m.add({{"align-items", "center"},
           {"background-color", css(s.primaryContainer)},
           {"border-bottom", "1px solid " + css(s.outlineVariant)},
           {"border-top", "1px solid " + css(s.outlineVariant)},
           {"color", css(s.onSurface)},
           {"display", "flex"},
           {"justify-content", "space-between"},
           {"font-size", "14px"},
           {"font-weight", "400"},
           {"line-height", "1.25"},
           {"margin", "16px -14px 14px"},
           {"min-height", "38px"},
           {"padding", "7px 14px"}});
  }
  if (e.has("korvale-merged-first-dictionary-title")) m.add({{"margin-top", "0"}});
  if (e.has("korvale-merged-dictionary-title-text")) {
    m.add({{"min-width", "0"},
           {"overflow", "hidden"},
           {"text-overflow", "ellipsis"},
           {"white-space", "nowrap"}});
  }
  if (e.has("korvale-merged-dictionary-chevron")) {
    m.add({{"color", css(accent)},
           {"font-size", "18px"},
           {"font-weight", "400"},
           {"line-height", "1"},
           {"margin-left", "8px"}});
  }
  if (e.has("korvale-merged-dictionary-gap")) {
    m.add({{"background-color", "transparent"}, {"display", "block"}, {"height", "0"}});
  }
  if (e.has("korvale-merged-dictionary-entry-separator")) {
    m.add({{"background-color", s.dark ? "#34383e" : css(s.outlineVariant)},
           {"display", "block"},
           {"height", "1px"},
           {"margin", "12px 0 14px"}});
  }
}

void blockRules(const ElementFacts& e, DeclarationMap& m) {
  const auto& s = e.scheme();
  if (e.tag == "a") {
    m.add({{"color", css(s.primary)}, {"font-weight", "700"}, {"text-decoration", "none"}});
  }
  if (e.isTag({"ul", "ol"})) m.add({{"margin", "5px 0 8px"}, {"padding-left", "22px"}});
  if (e.tag == "li") m.add({{"margin", "2px 0"}, {"line-height", "1.35"}});
  if (e.has("entry")) {
    m.add({{"display", "block"},
           {"font-family", "\"Helvetica Neue\", Helvetica, Arial, sans-serif"},
           {"line-height", "1.5"},
           {"margin", "0 0 26px"},
           {"padding", "0"}});
  }
  if (e.has("oald")) m.add({{"margin-left", "0"}});
  if (e.has("entryhead")) {
    m.add({{"color", "#000000"},
           {"display", "block"},
           {"font-weight", "400"},
           {"line-height", "1.5"},
           {"margin", "0 0 6px"}});
  }
  if (e.hasAny({"entryhead", "top-container", "top-g", "webtop", "hwrap"})) {
    m.add({{"display", "block"}});
  }
  if (e.tag == "table") {
    m.add({{"margin", "8px 0 14px"}, {"border", "1px solid " + css(s.outlineVariant)}});
  }
  if (e.isTag({"td", "th"})) m.add({{"padding", "5px 8px"}, {"vertical-align", "top"}});
}

void ecdictRules(const ElementFacts& e, DeclarationMap& m) {
  const auto& s = e.scheme();
  if (e.has("korvale-ecdict-entry")) {
    m.add({{"display", "block"},
           {"width", "100%"},
           {"max-width", "100%"},
           {"background-color", css(s.surface)},
           {"color", css(s.onSurface)},
           {"line-height", "1.5"},
           {"margin", "0"},
           {"padding", "2px 0 8px"}});
  }
  if (e.has("korvale-ecdict-headword")) {
    m.add({{"display", "block"},
           {"color", css(s.onSurface)},
           {"font-size", "22px"},
           {"font-weight", "700"},
           {"line-height", "1.25"},
           {"margin", "0 0 6px"}});
  }
  if (e.has("korvale-ecdict-pronunciation")) m.add({{"display", "block"}, {"margin", "0 0 12px"}});
  if (e.has("korvale-ecdict-phonetic")) {
    m.add({{"color", css(s.primary)},
           {"font-size", "14px"},
           {"font-weight", "600"},
           {"margin-right", "8px"}});
  }
  if (e.has("korvale-ecdict-level")) {
    m.add({{"background-color", css(s.surfaceContainerHighest)},
           {"border-radius", "999px"},
           {"color", css(s.onSurfaceVariant)},
           {"font-size", "12px"},
           {"font-weight", "700"},
           {"padding", "2px 7px"}});
  }
  if (e.has("korvale-ecdict-senses"))
    m.add({{"display", "block"}, {"margin", "0"}, {"padding", "0"}});
  if (e.has("korvale-ecdict-sense")) {
    m.add({{"display", "block"}, {"line-height", "1.5"}, {"margin", "0 0 8px"}, {"padding", "0"}});
  }
  if (e.has("korvale-ecdict-pos")) {
    m.add({{"color", css(s.primary)},
           {"font-size", "13px"},
           {"font-weight", "800"},
           {"margin-right", "5px"}});
  }
  if (e.has("korvale-ecdict-definition")) m.add({{"color", css(s.onSurface)}});
  if (e.has("korvale-ecdict-notes")) {
    m.add({{"display", "block"},
           {"border-top", "1px solid " + css(s.outlineVariant)},
           {"margin", "12px 0 0"},
           {"padding", "10px 0 0"}});
  }
  if (e.has("korvale-ecdict-forms")) {
    m.add({{"display", "block"},
           {"background-color", css(s.surfaceContainerLow)},
           {"border-left", "3px solid " + css(s.primary)},
           {"border-radius", "6px"},
           {"color", css(s.onSurfaceVariant)},
           {"font-size", "13px"},
           {"line-height", "1.4"},
           {"margin", "0 0 8px"},
           {"padding", "7px 10px"}});
  }
  if (e.has("korvale-ecdict-meta")) {
    m.add({{"display", "inline-block"},
           {"background-color", css(s.primaryContainer)},
           {"border-radius", "999px"},
           {"color", css(s.onPrimaryContainer)},
           {"font-size", "12px"},
           {"font-weight", "700"},
           {"line-height", "1.3"},
           {"margin", "0 6px 4px 0"},
           {"padding", "3px 8px"}});
  }
}

void verbFormRules(const ElementFacts& e, DeclarationMap& m) {
  const auto& s = e.scheme();
  if (e.has("korvale-verb-forms")) {
    m.add({{"display", "block"},
           {"width", "100%"},
           {"max-width", "100%"},
           {"margin", "6px 0 14px"},
           {"padding", "0"}});
  }
  if (e.has("korvale-verb-form-row")) {
    m.add({{"display", "block"}, {"margin", "0 0 12px"}, {"padding", "0"}});
  }
  if (e.has("korvale-verb-form-word")) {
    m.add({{"display", "block"},
           {"color", css(s.primary)},
           {"font-weight", "600"},
           {"line-height", "1.35"},
           {"margin", "0"},
           {"padding", "0"}});
  }
  if (e.has("korvale-verb-form-pronunciations")) {
    m.add({{"display", "block"}, {"margin", "3px 0 0"}, {"padding", "0"}});
  }
  if (e.has("vf_prefix")) {
    m.add({{"color", css(s.onSurface)}, {"font-style", "normal"}, {"font-weight", "400"}});
  }
  if (e.hasAny({"phons_br", "phons_n_am"}) && e.hasAncestor("korvale-verb-form-pronunciations")) {
    m.add({{"display", "block"}, {"margin", "2px 0"}, {"padding", "0"}});
  }
  if (e.has("inflections") && e.hasAncestor("oald")) {
    m.add({{"display", "inline"}, {"margin", "0"}, {"padding", "0"}});
  }
  if (e.hasAny({"phons_br", "phons_n_am", "phons_we"}) && e.hasAncestor("inflections")) {
    m.add({{"display", "inline"}, {"margin", "0 2px"}, {"padding", "0"}});
  }
}

struct Flags {
  bool box = false;
  bool inBox = false;
  bool headLevel = false;
  bool oxfordLevel = false;
  bool hyphenatedHead = false;
  bool headline = false;
};

Flags computeFlags(const ElementFacts& e) {
  static const html::Selector kHyphenation(".hyphenation");
  Flags f;
  f.box = e.hasAny({"collobox", "thesbox", "usagebox", "grambox", "f2nbox"});
  f.inBox = e.hasAncestorAny({"collobox", "thesbox", "usagebox", "grambox", "f2nbox"});
  f.headLevel = e.has("level") && !e.hasAncestor("word-frequency") &&
                e.hasAncestorAny({"entryhead", "frequent"});
  f.oxfordLevel = e.hasAny({"ox3ksym_a1", "ox3ksym_a2", "ox3ksym_b1", "ox3ksym_b2", "ox3ksym_c1",
                            "ox3ksym_c2", "ox3ksymsub_a1", "ox3ksymsub_a2", "ox3ksymsub_b1",
                            "ox3ksymsub_b2", "ox3ksymsub_c1", "ox3ksymsub_c2"});
  if (e.has("hwd") && e.parentHas("entryhead")) {
    f.hyphenatedHead = descendantMatches(e.element()->parentElement(), kHyphenation);
  }
  f.headline = e.tag == "h2" && e.parentHas("hwrap");
  return f;
}

void headwordRules(const ElementFacts& e, const Flags& f, DeclarationMap& m) {
  const auto& s = e.scheme();
  if (f.hyphenatedHead) {
    m.add({{"display", "none"}});
  } else if (e.hasAny({"headword", "hwd", "hyphenation"})) {
    m.add({{"display", "inline"},
           {"color", "#e00012"},
           {"font-size", "20px"},
           {"font-weight", "700"},
           {"line-height", "1.2"},
           {"margin", "0 10px 8px 0"}});
  }
  if (f.headline) {
    m.add({{"color", "orangered"},
           {"display", "inline-block"},
           {"font-family", "JosefinSlab, Georgia, \"Times New Roman\", serif"},
           {"font-size", "20px"},
           {"font-weight", "400"},
           {"line-height", "1.2"},
           {"margin", "4px 0 6px"}});
  }
  if (e.has("hyphenation")) {
    m.add({{"color", "#e00012"},
           {"font-size", "16px"},
           {"font-weight", "800"},
           {"line-height", "1.25"},
           {"margin", "0 6px 0 0"}});
  }
  if (e.has("homnum")) {
    m.add({{"color", css(s.primary)},
           {"font-size", "12px"},
           {"font-weight", "800"},
           {"vertical-align", "super"}});
  }
  if (e.has("pos")) {
    m.add({{"color", "#e00012"},
           {"font-size", "14px"},
           {"font-style", "italic"},
           {"font-weight", "500"}});
    if (e.hasAncestor("entryhead") || e.hasAncestor("group")) {
      m.add({{"color", "green"}, {"font-style", "italic"}, {"font-weight", "400"}});
    }
    if (e.hasAncestor("gdc")) {
      m.add({{"color", "orangered"},
             {"font-family", "Georgia, serif"},
             {"font-size", "16px"},
             {"font-style", "italic"},
             {"font-weight", "800"},
             {"line-height", "22px"},
             {"margin-right", "10px"}});
    }
  }
  if (e.hasAny({"phon", "pron", "ipa"})) {
    m.add({{"color", "#12365b"}, {"font-size", "14px"}, {"font-weight", "500"}});
  }
  if (e.has("ipa") && e.parentHas("git")) m.add({{"color", "sienna"}});
  if (e.hasAny({"phonetics", "proncodes", "git"})) {
    m.add({{"display", "inline"}, {"margin", "4px 8px 6px 0"}});
  }
  if (e.tag == "hr" && e.parentHas("hwrap")) m.add({{"display", "none"}});
  if (const std::string* id = e.element()->attribute("id");
      id != nullptr && html::lowerCased(*id) == "ox-enlarge") {
    m.add({{"display", "inline-block"},
           {"margin", "0 0 8px 14px"},
           {"padding", "0"},
           {"vertical-align", "top"}});
  }
  if (e.has("pic")) {
    m.add({{"display", "inline-block"},
           {"float", "right"},
           {"margin", "0 0 8px 16px"},
           {"padding", "0"},
           {"vertical-align", "top"}});
  }
  if (e.has("pic_thumb")) {
    m.add({{"display", "inline-block"},
           {"margin", "0"},
           {"padding", "0"},
           {"vertical-align", "top"}});
  }
  if (e.has("ox-enlarge-label")) m.add({{"display", "none"}});
  if (e.has("big_pic")) m.add({{"display", "none"}});
  if (e.has("frm")) {
    m.add({{"color", e.parentHas("git") ? "#004085" : css(s.onSurfaceVariant)},
           {"font-size", "12px"},
           {"margin-left", "10px"}});
  }
  if (e.has("chwd")) {
    m.add({{"color", css(s.primary)},
           {"font-size", "14px"},
           {"font-weight", "700"},
           {"margin", "2px 0 10px"}});
  }
}

void levelAndJumpRules(const ElementFacts& e, const Flags& f, DeclarationMap& m) {
  const auto& s = e.scheme();
  if (!f.headLevel && e.hasAny({"freq", "level", "ox3ksym_a1", "ox3ksym_a2", "ox3ksym_b1",
                                "ox3ksym_b2", "ox3ksym_c1", "ox3ksym_c2", "topic_cefr"})) {
    m.add({{"background-color", css(s.primaryContainer)},
           {"color", css(s.onPrimaryContainer)},
           {"border-radius", "999px"},
           {"font-size", "12px"},
           {"font-weight", "800"},
           {"padding", "2px 7px"},
           {"margin", "0 3px"}});
  }
  if (f.headLevel) {
    m.add({{"align-items", "center"},
           {"background-color", css(s.primaryContainer)},
           {"border-radius", "999px"},
           {"color", "#ff0000"},
           {"display", "inline-flex"},
           {"font-size", "18px"},
           {"font-style", "normal"},
           {"font-weight", "800"},
           {"height", "24px"},
           {"justify-content", "center"},
           {"letter-spacing", "0"},
           {"line-height", "1"},
           {"margin", "0 8px 0 6px"},
           {"min-width", "58px"},
           {"padding", "0 10px"},
           {"text-align", "center"},
           {"vertical-align", "middle"},
           {"white-space", "nowrap"}});
  }
  if (f.oxfordLevel) {
    m.add({{"background-color", "#ffffff"},
           {"border", "1px solid #1a3561"},
           {"border-radius", "999px"},
           {"color", "#1a3561"},
           {"display", "inline-block"},
           {"font-size", "12px"},
           {"font-style", "normal"},
           {"font-weight", "700"},
           {"height", "21px"},
           {"line-height", "19px"},
           {"margin", "0 3px 0 0"},
           {"max-width", "54px"},
           {"min-width", "48px"},
           {"padding", "0 6px 0 24px"},
           {"text-align", "left"},
           {"vertical-align", "middle"},
           {"white-space", "nowrap"},
           {"width", "48px"}});
  }
  if (e.has("jumplinks")) m.add({{"display", "block"}, {"margin", "10px 0 8px"}});
  if (e.has("jumplink")) {
    m.add({{"border", "1px solid #00a6c8"},
           {"border-radius", "999px"},
           {"color", "#0076ff"},
           {"display", "inline-block"},
           {"font-size", "14px"},
           {"font-weight", "400"},
           {"line-height", "1.2"},
           {"margin", "0 6px 0 0"},
           {"min-width", "96px"},
           {"padding", "2px 17px"},
           {"text-align", "center"}});
  }
  if (e.hasAny({"link-right", "responsive_display_inline_on_smartphone"})) {
    m.add({{"display", "none"}});
  }
}

void sectionRules(const ElementFacts& e, const Flags& f, DeclarationMap& m) {
  const auto& s = e.scheme();
  if (e.has("shcut")) {
    m.add({{"border-bottom", "1px solid #d08a00"},
           {"color", "#e0005a"},
           {"display", "block"},
           {"font-size", "16px"},
           {"font-weight", "800"},
           {"line-height", "1.25"},
           {"margin", "9px 0 8px"},
           {"padding", "0 0 3px"}});
  } else if (e.has("idioms_heading")) {
    m.add({{"color", "#27a1b0"},
           {"display", "block"},
           {"font-size", "15px"},
           {"font-weight", "600"},
           {"line-height", "1.3"},
           {"margin", "0 0 16px"}});
  }
  if (e.has("idioms")) {
    m.add({{"border", "1px solid #27a1b0"},
           {"border-radius", "8px 8px 0 0"},
           {"display", "block"},
           {"margin", "16px 0 0"},
           {"padding", "16px"}});
  }
  if (e.has("idm-g")) m.add({{"display", "block"}, {"margin", "6px 0 0"}});
  if (e.hasAny({"heading", "secheading", "subheading"}) && !f.inBox) {
    m.add({{"display", "block"},
           {"background-color", css(s.tertiaryContainer)},
           {"border-left", "4px solid " + css(s.tertiary)},
           {"color", css(s.onTertiaryContainer)},
           {"font-size", "15px"},
           {"font-weight", "800"},
           {"margin", "18px 0 10px"},
           {"padding", "7px 12px"}});
  }
  if (e.has("collapse")) {
    m.add({{"display", "block"},
           {"background-color", "transparent"},
           {"border-left", "0"},
           {"margin", "0.4rem 0"},
           {"padding", "0"}});
  }
  if (e.has("korvale-oxford-indented-collapse")) m.add({{"margin", "0.4rem 0 0.4rem 1.35rem"}});
  if (e.has("box_title")) {
    m.add({{"display", "block"},
           {"background-color", "#fce8e2"},
           {"border-left", "0.1875rem solid #f08b6e"},
           {"color", "#202124"},
           {"font-size", "14px"},
           {"font-weight", "400"},
           {"line-height", "1.25"},
           {"margin", "0"},
           {"padding", "0.4rem 0.9rem 0.4rem 0.8rem"}});
  }
  if (e.has("korvale-oxford-collapse-body-root")) {
    m.add({{"display", "block"},
           {"background-color", "#fef1ee"},
           {"color", "#1f2d3d"},
           {"font-size", "13px"},
           {"line-height", "1.35"},
           {"margin", "0"},
           {"padding", "0"},
           {"width", "100%"}});
  }
  if (e.has("body")) {
    if (e.hasAncestor("korvale-collapsible")) {
      m.add({{"display", "none"}, {"margin", "0"}, {"padding", "10px 14px"}});
    } else if (e.hasAncestor("collapse")) {
      if (e.has("korvale-verbforms-body") || e.hasAncestor("korvale-verbforms-collapse") ||
          hasAncestorUnboxVerbforms(e.element())) {
        m.add({{"display", "block"}, {"margin", "8px 0 0"}, {"padding", "0"}});
      } else {
        m.add({{"display", "none"}});
      }
    }
    if (e.hasAncestor("korvale-oxford-collapse-body-root")) {
      m.add({{"display", "block"},
             {"background-color", "#fef1ee"},
             {"line-height", "1.35"},
             {"margin", "0"},
             {"padding", "0"}});
    }
  }
  if (e.has("unbox") && e.hasAncestor("body")) {
    m.add({{"display", "block"},
           {"color", css(s.primary)},
           {"font-weight", "800"},
           {"margin", "10px 0 4px"}});
  }
  if (e.has("unbox") && e.hasAncestor("korvale-oxford-collapse-body-root")) {
    m.add({{"display", "block"},
           {"color", "#12365b"},
           {"font-size", "13px"},
           {"font-weight", "800"},
           {"line-height", "1.25"},
           {"margin", "6px 0 2px"},
           {"padding", "0"}});
  }
  if (e.has("korvale-oxford-inline-list")) {
    m.add({{"display", "block"},
           {"list-style-type", "none"},
           {"margin", "0 0 6px"},
           {"padding-left", "0"}});
  }
  if (e.has("korvale-oxford-inline-item")) {
    m.add({{"display", "inline"},
           {"line-height", "1.35"},
           {"list-style-type", "none"},
           {"margin", "0 12px 0 0"},
           {"padding", "0"}});
  }
  if (e.has("korvale-oxford-examples-body")) m.add({{"line-height", "1.42"}});
}

void boxRules(const ElementFacts& e, const Flags& f, DeclarationMap& m) {
  const auto& s = e.scheme();
  if (f.box) {
    m.add({{"display", "block"},
           {"background-color", css(s.surfaceContainerLow)},
           {"border-left", "4px solid " + css(s.primary)},
           {"margin", "12px 0"},
           {"padding", "8px 12px"}});
    m.add({{"border-radius", "9px"},
           {"border-style", "solid"},
           {"border-width", "2px"},
           {"clear", "both"},
           {"display", "block"},
           {"margin-bottom", "1ex"},
           {"margin-top", "1ex"},
           {"padding", "0"}});
  }
  const auto boxColour = [&](std::string_view cls, const char* colour) {
    if (!e.has(cls)) return;
    m.add({{"background-color", colour},
           {"border-color", colour},
           {"border-left", std::string("2px solid ") + colour}});
  };
  boxColour("thesbox", "#652d91");
  boxColour("collobox", "#1d3e99");
  boxColour("usagebox", "#00a2e8");
  boxColour("grambox", "#00adee");
  if (e.has("f2nbox")) m.add({{"border-color", "#00a2e8"}, {"border-left", "2px solid #00a2e8"}});
  if (e.has("section")) {
    const bool inLists = e.hasAncestor("thesaurus") || e.hasAncestor("collocations");
    if (f.inBox || inLists) m.add({{"display", "block"}, {"padding", "0 3px"}});
    if (inLists) m.add({{"margin-bottom", "10px"}});
    if (e.hasAncestor("thesbox")) m.add({{"background-color", "#e8e2f0"}});
    if (e.hasAncestor("collobox")) m.add({{"background-color", "#e2f4fd"}});
  }
  if (e.has("heading") && f.inBox) {
    m.add({{"background-color", "transparent"},
           {"border-left", "0"},
           {"color", "#ffffff"},
           {"display", "block"},
           {"font-size", "14px"},
           {"font-weight", "700"},
           {"line-height", "1"},
           {"margin", "0"},
           {"padding", "3px"}});
  }
  if (e.has("heading") && e.parentHas("heading") && e.hasAncestor("grambox")) {
    m.add({{"display", "inline"}, {"padding", "0"}});
  }
  if (e.has("heading") && e.has("newline") && e.hasAncestor("grambox")) {
    m.add({{"background-color", "#6cd0f6"}});
  }
  if (e.hasAny({"expl", "compareword"})) {
    if (f.inBox) m.add({{"display", "block"}, {"padding", "0 3px"}});
    if (e.hasAncestor("grambox") || e.hasAncestor("usagebox")) {
      m.add({{"background-color", "#e2f4fd"}});
    }
  }
  if (e.hasAny({"secheading", "subheading"}) &&
      (f.inBox || e.hasAncestor("thesaurus") || e.hasAncestor("collocations"))) {
    m.add({{"color", "#ffffff"},
           {"display", "block"},
           {"font-weight", "700"},
           {"margin-left", "-3px"},
           {"margin-right", "-3px"},
           {"padding-left", "3px"},
           {"text-transform", "uppercase"}});
  }
  if (e.has("secheading") && (e.hasAncestor("thesbox") || e.hasAncestor("thesaurus"))) {
    m.add({{"background-color", "#a186bd"}});
  }
  if (e.has("gramrefcont")) {
    m.add({{"display", "block"},
           {"font-variant", "small-caps"},
           {"padding-bottom", "1px"},
           {"padding-left", "3px"},
           {"text-transform", "lowercase"}});
  }
  if (e.has("sense") && e.hasAncestor("thesaurus")) {
    m.add({{"margin-top", "0"}, {"padding-left", "3px"}, {"padding-right", "3px"}});
  }
  if (e.has("last") && f.inBox) {
    m.add({{"border-bottom-left-radius", "9px"}, {"border-bottom-right-radius", "9px"}});
  }
}

void senseRules(const ElementFacts& e, DeclarationMap& m) {
  const auto& s = e.scheme();
  if (e.hasAny({"signpost", "sensenum"}))
    m.add({{"color", css(s.primary)}, {"font-weight", "800"}});
  if (e.has("signpost")) {
    m.add({{"background-color", css(s.primary)},
           {"border-radius", "4px"},
           {"color", css(s.onPrimary)},
           {"font-size", "12px"},
           {"padding", "2px 5px"},
           {"text-transform", "uppercase"}});
  }
  if (e.has("sensenum")) {
    m.add({{"color", css(s.onSurface)}, {"font-size", "15px"}, {"margin-right", "8px"}});
  }
  if (e.has("def")) {
    m.add({{"color", "#12365b"},
           {"font-size", "15px"},
           {"font-weight", "800"},
           {"line-height", "1.35"}});
  }
  const std::string parentTag = e.parentTag();
  if (e.tag == "deft" || e.has("defcn") || (e.tag == "chn" && parentTag == "deft")) {
    m.add({{"color", "#e00012"}, {"font-weight", "700"}, {"margin-left", "8px"}});
  }
  if (e.hasAny({"x", "example", "exa", "unx"})) {
    m.add({{"color", "#008577"}, {"line-height", "1.38"}, {"margin", "2px 0"}});
  }
  if (e.isTag({"xt", "at", "ait", "expcn", "other"})) {
    m.add({{"color", "#777d84"}, {"margin-left", "6px"}});
  }
  if (e.tag == "chn" && parentTag != "deft") m.add({{"color", "#777d84"}});
  if (e.hasAny({"labels", "grammar", "gloss", "registerlab"})) {
    m.add({{"color", "#e00012"}, {"font-size", "11px"}, {"font-style", "italic"}});
  }
  if (e.has("cf")) {
    m.add({{"color", "#333333"},
           {"font-style", "normal"},
           {"font-weight", "600"},
           {"margin-right", "0.25rem"}});
  }
  if (e.hasAny({"colloc", "idm", "lexunit", "nodeword", "phrv", "xh"})) {
    m.add({{"color", "#e00012"}, {"font-weight", "800"}});
  }
  if (e.hasAny({"sense", "idm-g", "pv-g", "subsense"})) {
    m.add({{"display", "block"}, {"margin", "9px 0"}, {"line-height", "1.38"}});
  }
  if (e.hasAny({"examples", "exas", "pvrefs", "collocs_list", "bullet"})) {
    m.add({{"margin", "6px 0 10px"}, {"padding-left", "24px"}});
  }
  if (e.has("senses_multiple")) m.add({{"margin", "0"}, {"padding-left", "22px"}});
}

// --- Rules 132 to 237 -------------------------------------------------------------------------

void frequencyRules(const ElementFacts& e, DeclarationMap& m) {
  if (e.has("korvale-little-frequency-bar")) {
    m.add({{"display", "block"},
           {"height", "5px"},
           {"line-height", "5px"},
           {"margin", "4px 0 9px"},
           {"min-height", "5px"},
           {"overflow", "hidden"},
           {"padding", "0"},
           {"width", "100%"}});
  }
  if (e.has("korvale-little-frequency-segment")) {
    m.add({{"display", "inline-block"},
           {"font-size", "1px"},
           {"height", "5px"},
           {"line-height", "5px"},
           {"margin", "0"},
           {"padding", "0"},
           {"vertical-align", "top"},
           {"width", "14.285%"}});
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kSegments = {{
      {"korvale-little-frequency-segment-1", "#f04b37"},
      {"korvale-little-frequency-segment-2", "#f7931d"},
      {"korvale-little-frequency-segment-3", "#ffc928"},
      {"korvale-little-frequency-segment-4", "#f5e927"},
      {"korvale-little-frequency-segment-5", "#80cc38"},
      {"korvale-little-frequency-segment-6", "#36b9bd"},
      {"korvale-little-frequency-segment-7", "#0498d1"},
  }};
  for (const auto& [cls, colour] : kSegments) {
    if (e.has(cls)) m.add({{"background-color", std::string(colour)}});
  }
  if (e.has("korvale-little-provider-row")) {
    m.add(
        {{"display", "block"}, {"line-height", "24px"}, {"margin", "7px 0 7px"}, {"padding", "0"}});
  }
  if (e.has("korvale-little-provider-badge")) {
    m.add({{"border-radius", "999px"},
           {"color", "#ffffff"},
           {"display", "inline-block"},
           {"font-size", "12px"},
           {"font-weight", "900"},
           {"height", "22px"},
           {"line-height", "22px"},
           {"margin", "0 6px 2px 0"},
           {"padding", "0"},
           {"text-align", "center"},
           {"vertical-align", "middle"},
           {"width", "22px"}});
  }
  if (e.has("korvale-little-provider-badge-wide")) m.add({{"font-size", "9px"}});
  if (e.has("korvale-little-provider-badge-red")) m.add({{"background-color", "#e80f4f"}});
  if (e.has("korvale-little-provider-badge-blue")) m.add({{"background-color", "#003a7d"}});
  if (e.has("korvale-pronunciation-pair") && e.has("pf")) {
    m.add({{"display", "block"}, {"margin", "0 0 8px"}});
  }
  if (e.has("word-frequency")) {
    m.add(
        {{"color", "#333333"},
         {"display", "block"},
         {"font-family", "tahoma, \"Microsoft YaHei UI\", arial, \"Hiragino Sans GB\", sans-serif"},
         {"font-size", "13px"},
         {"line-height", "1.4"},
         {"margin", "4px 0 8px"}});
  }
  if (e.has("label")) {
    m.add({{"display", "inline-block"},
           {"background-color", "#2f83c6"},
           {"border-radius", "2.5px"},
           {"box-shadow", "0 0 3px 0 rgba(0, 0, 0, 0.36)"},
           {"color", "#ffffff"},
           {"font-size", "9px"},
           {"font-weight", "700"},
           {"line-height", "normal"},
           {"margin", "0 5px 2px 0"},
           {"padding", "0.5px 3px"},
           {"text-align", "center"},
           {"vertical-align", "bottom"},
           {"white-space", "nowrap"}});
    if (e.hasAncestor("word-frequency")) {
      m.add({{"box-sizing", "border-box"},
             {"height", "16px"},
             {"line-height", "15px"},
             {"padding", "0 3px"},
             {"vertical-align", "middle"}});
    }
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kLabels = {{
      {"label-success", "#43b865"},
      {"label-info", "#43b9d9"},
      {"label-warning", "#f2a51a"},
      {"label-danger", "#e00012"},
      {"label-primary", "#337ab7"},
  }};
  for (const auto& [cls, colour] : kLabels) {
    if (e.has(cls)) m.add({{"background-color", std::string(colour)}, {"color", "#ffffff"}});
  }
  if (e.hasAncestor("word-frequency")) {
    if (e.has("level")) {
      m.add({{"background-color", "transparent"},
             {"border-radius", "100%"},
             {"display", "inline-block"},
             {"margin", "0 0.5px 4px 0.5px"},
             {"overflow", "hidden"},
             {"padding", "0"},
             {"vertical-align", "bottom"}});
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kSizes = {{
        {"level1", "8px"},
        {"level2", "9px"},
        {"level3", "10px"},
        {"level4", "11px"},
        {"level5", "12px"},
    }};
    for (const auto& [cls, size] : kSizes) {
      if (e.has(cls)) m.add({{"height", std::string(size)}, {"width", std::string(size)}});
    }
  }
  if (e.has("round")) {
    m.add({{"background-color", "#d7d7d7"},
           {"border-radius", "100%"},
           {"color", "#ffffff"},
           {"display", "block"},
           {"font-size", "0"},
           {"font-weight", "900"},
           {"height", "100%"},
           {"line-height", "1"},
           {"margin", "0"},
           {"overflow", "hidden"},
           {"padding", "0"},
           {"text-align", "center"},
           {"width", "100%"}});
  }
  if (e.has("roundblue")) m.add({{"background-color", "#003a7d"}});
  if (e.has("roundred")) m.add({{"background-color", "orange"}});
  if (e.hasAny({"roundgray", "roundgrey"})) m.add({{"background-color", "lightgray"}});
}

void rankingRules(const ElementFacts& e, DeclarationMap& m) {
  const auto& s = e.scheme();
  if (e.has("pos") && e.hasAncestor("iweb")) {
    m.add({{"background-color", "#39a7ff"},
           {"border-radius", "3px"},
           {"color", "#ffffff"},
           {"clear", "left"},
           {"display", "inline-block"},
           {"float", "left"},
           {"font-size", "12px"},
           {"font-style", "normal"},
           {"font-weight", "700"},
           {"line-height", "1.35"},
           {"margin", "1px 0.75em 1px 0"},
           {"padding", "0 1.5px"},
           {"text-align", "center"},
           {"white-space", "nowrap"}});
  }
  if (e.has("pos")) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kRows = {{
        {"korvale-little-iweb-row-1", "#35a3ff"},
        {"korvale-little-iweb-row-2", "orangered"},
        {"korvale-little-iweb-row-3", "#cc9933"},
        {"korvale-little-iweb-row-4", "#5cb85c"},
        {"korvale-little-iweb-row-5", "#99cc99"},
    }};
    for (const auto& [cls, colour] : kRows) {
      if (e.hasAncestor(cls)) m.add({{"background-color", std::string(colour)}});
    }
  }
  if (e.has("korvale-little-stat-label")) {
    m.add({{"color", "#333333"},
           {"display", "inline-block"},
           {"float", "left"},
           {"font-size", "0.9em"},
           {"font-weight", "400"},
           {"line-height", "1.7em"},
           {"margin", "0 0.3em 0 0"}});
  }
  if (e.hasAny({"coca", "srank", "gdc", "dcb"})) {
    m.add(
        {{"color", "#333333"},
         {"display", "block"},
         {"font-family", "tahoma, \"Microsoft YaHei UI\", arial, \"Hiragino Sans GB\", sans-serif"},
         {"font-size", "13px"},
         {"line-height", "1.4"},
         {"margin", "4px 0"}});
  }
  if (e.has("coca") && e.has("iweb")) {
    m.add({{"display", "flow-root"}, {"line-height", "1.4"}, {"margin", "4px 0"}});
  }
  if (e.has("korvale-little-iweb-row")) {
    m.add({{"clear", "both"},
           {"display", "flow-root"},
           {"line-height", "1.7em"},
           {"margin", "0"},
           {"min-height", "1.8em"}});
  }
  if (e.has("coca2")) {
    m.add({{"display", "block"},
           {"color", css(s.onSurface)},
           {"font-weight", "500"},
           {"line-height", "1.4"},
           {"margin", "3px 0 5px"}});
  }
  if (e.tag == "font" && e.hasAncestor("coca2")) {
    m.add({{"color", "#ff3d00"}, {"font-weight", "700"}});
  }
  if (e.tag == "h3" && e.hasAncestor("srank")) {
    m.add({{"background-color", "#fff3cd"},
           {"border", "1px solid #ffeeba"},
           {"border-radius", "2px"},
           {"box-shadow", "2px 2px 2px rgba(0, 0, 0, 0.175)"},
           {"color", "#856404"},
           {"display", "inline-block"},
           {"font-size", "12px"},
           {"font-weight", "700"},
           {"line-height", "1.25"},
           {"margin", "2px 5px 1px 0"},
           {"padding", "0 1px"}});
  }
  if (e.hasAny({"rank", "total"})) {
    m.add({{"color", "#ff3d00"},
           {"display", "inline-block"},
           {"font-weight", "800"},
           {"margin", "0 10px 2px 0"}});
    if (e.hasAncestor("iweb")) {
      m.add({{"float", "left"}, {"line-height", "1.7em"}, {"margin", "0"}});
      if (e.has("rank")) m.add({{"width", "42px"}});
      if (e.has("total")) m.add({{"font-size", "0.9em"}, {"width", "70px"}});
    }
  }
  if (e.has("korvale-little-iweb-share")) {
    m.add({{"float", "left"},
           {"font-size", "0.8em"},
           {"margin-left", "0.4em"},
           {"position", "relative"}});
  }
  if (e.has("korvale-little-iweb-share-bar")) {
    m.add({{"background-color", "#99ccff"},
           {"box-shadow", "0 0 3px 0 rgba(0, 0, 0, 0.22)"},
           {"bottom", "-0.4em"},
           {"float", "left"},
           {"height", "1em"},
           {"position", "relative"},
           {"width", "0.375em"}});
  }
  // Only the smallest unit count the element has counts.
  constexpr std::string_view kUnits = "korvale-little-iweb-share-units-";
  int smallest = 0;
  for (const auto& token : e.classes) {
    if (!token.starts_with(kUnits)) continue;
    const std::string_view digits = std::string_view(token).substr(kUnits.size());
    int units = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), units);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.starts_with('0')) {
      continue;
    }
    if (units >= 1 && units <= 16 && (smallest == 0 || units < smallest)) smallest = units;
  }
  if (smallest > 0) m.add({{"width", _compactCssNumber(smallest * 0.375) + "em"}});
  if (e.has("korvale-little-iweb-share-value")) {
    m.add({{"color", "#ff3d00"},
           {"float", "left"},
           {"font-weight", "700"},
           {"line-height", "1.8em"},
           {"margin-left", "0.2em"}});
  }
  if (e.has("rank") && e.hasAncestor("srank")) m.add({{"color", "#1e88e5"}});
  if (e.has("korvale-little-lemmas-row")) {
    m.add({{"align-items", "flex-start"},
           {"clear", "both"},
           {"display", "flex"},
           {"gap", "6px"},
           {"line-height", "1.45"},
           {"margin", "3px 0 0"},
           {"width", "100%"}});
  }
  if (e.has("lemmas") && e.hasAncestor("srank")) {
    m.add(
        {{"display", "inline"}, {"float", "none"}, {"line-height", "1.45"}, {"margin-left", "0"}});
  }
  if (e.has("korvale-little-lemmas-star")) {
    m.add({{"align-items", "center"},
           {"background-color", "#d9a617"},
           {"border-radius", "999px"},
           {"color", "#ffffff"},
           {"display", "inline-flex"},
           {"flex", "0 0 14px"},
           {"float", "none"},
           {"font-size", "10px"},
           {"height", "14px"},
           {"justify-content", "center"},
           {"line-height", "14px"},
           {"margin", "3px 0 0"},
           {"vertical-align", "top"},
           {"width", "14px"}});
  }
  if (e.has("dcn")) {
    m.add({{"color", css(s.onSurface)},
           {"font-size", "14px"},
           {"line-height", "1.45"},
           {"margin-left", "6px"}});
  }
}

void publisherRules(const ElementFacts& e, const Flags& f, DeclarationMap& m) {
  static const html::Selector kHyphenation(".hyphenation");
  const auto& s = e.scheme();
  if (e.hasAny({"abbr",       "amequiv",      "brequiv",   "collo",   "comp",      "fullform",
                "lexunit",    "lexvar",       "opp",       "orthvar", "pastpart",  "pasttense",
                "pluralform", "prespart",     "ptandpp",   "reflex",  "relatedwd", "syn",
                "t3perssing", "thespropform", "goodcollo", "defbold", "phrase",    "phrasetext",
                "w",          "colloc",       "exp",       "expr",    "aux"})) {
    m.add({{"font-weight", "800"}});
  }
  if (e.hasAny({"colloexa", "etymsense", "runon", "subsense"})) m.add({{"display", "block"}});
  if (e.has("buttons")) m.add({{"display", "block"}, {"margin", "2px 0 4px"}});
  if (e.has("popup-button")) {
    m.add({{"background-color", "#f0f2fc"},
           {"border", "1px solid #7e92c7"},
           {"border-radius", "2px"},
           {"color", "#7e92c7"},
           {"display", "inline-block"},
           {"font-size", "10px"},
           {"font-weight", "700"},
           {"line-height", "1.15"},
           {"margin", "0 2px 2px 0"},
           {"padding", "2px 3px"},
           {"text-decoration", "none"},
           {"text-transform", "uppercase"}});
  }
  if (e.hasAny({"propform", "propformprep"})) m.add({{"display", "block"}, {"font-weight", "800"}});
  if (e.hasAny({"collocate", "exponent"})) m.add({{"display", "block"}, {"margin-top", "5px"}});
  if (e.has("example")) {
    m.add({{"color", "#0000ff"},
           {"display", "block"},
           {"font-style", "italic"},
           {"font-weight", "400"}});
  }
  if (e.hasAny({"colloinexa", "etymrefhwd", "linkword", "pronstrong"})) {
    m.add({{"font-style", "italic"}});
  }
  if (e.hasAny({"geo", "registerlab"})) {
    m.add({{"color", "purple"}, {"font-style", "italic"}, {"font-weight", "400"}});
  }
  const bool inOald = e.hasAncestor("oald");
  if (e.hasAny({"gloss", "collgloss", "neutral"}) && !inOald) {
    m.add({{"color", "#000000"}, {"font-style", "normal"}, {"font-weight", "400"}});
  }
  if (e.has("gram") || (e.has("grammar") && !inOald)) m.add({{"color", "green"}});
  if (e.has("entryhead") && descendantMatches(e.element(), kHyphenation)) {
    m.add({{"color", "#000000"}, {"display", "inline"}, {"font-weight", "400"}});
  }
  if (e.has("def") && !inOald && e.hasAncestor("entry")) {
    m.add({{"color", "#000000"}, {"font-size", "13px"}, {"font-weight", "400"}});
  }
  if (e.has("sensenum") && !inOald) {
    m.add({{"color", "#0000ff"},
           {"font-size", "13px"},
           {"font-weight", "800"},
           {"margin-right", "3px"}});
  }
  if (e.has("synopp")) {
    m.add({{"border", "1px solid currentColor"},
           {"border-radius", "2px"},
           {"color", "#0000ff"},
           {"font-size", "11px"},
           {"font-variant", "small-caps"},
           {"font-weight", "800"},
           {"padding", "1px 3px"}});
  }
  if (e.has("nodeword")) m.add({{"color", "#0000ff"}, {"font-weight", "800"}});
  if (e.has("freq") && !e.hasAncestor("symbols")) {
    m.add({{"border", "1px solid currentColor"},
           {"border-radius", "2px"},
           {"color", "#ff0000"},
           {"font-size", "11px"},
           {"font-variant", "small-caps"},
           {"font-weight", "800"},
           {"padding", "1px 3px"}});
  }
  if (!f.headLevel && e.has("level") && !e.hasAncestor("word-frequency")) {
    m.add({{"color", "#ff0000"}, {"font-size", "20px"}});
  }
  if (e.has("frequent")) m.add({{"color", "#ff0000"}});
  if (e.hasAny({"phrvbentry", "phrvbs"})) {
    m.add({{"display", "block"}, {"margin-left", "10px"}, {"margin-top", "10px"}});
  }
  if (e.hasAny({"phrvbhwd", "phrv", "ws-head"})) {
    m.add({{"color", "#0000ff"}, {"font-weight", "800"}});
  }
  if (e.has("popheader")) {
    m.add({{"color", "#ffffff"},
           {"display", "block"},
           {"font-weight", "800"},
           {"padding-left", "3px"}});
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kPopups = {{
      {"popexa", "#ff0000"},
      {"popphrase", "purple"},
      {"popcollo", "#1d3e99"},
      {"popthes", "#652d91"},
      {"popetym", "green"},
      {"popwf", "#ffd448"},
  }};
  for (const auto& [cls, colour] : kPopups) {
    if (!e.has(cls)) continue;
    m.add({{"background-color", std::string(colour)}});
    if (cls == "popwf") m.add({{"color", "#000000"}});
  }
  if (e.hasAny({"badexa", "badcollo"})) m.add({{"text-decoration", "line-through"}});
  if (e.has("content") && e.hasAncestor("entry")) {
    m.add({{"display", "none"}, {"margin-bottom", "10px"}});
  }
  if (e.has("arrow")) {
    m.add({{"border", "1px solid #666666"},
           {"border-radius", "2px"},
           {"color", "#333333"},
           {"font-size", "11px"}});
  }
  if (e.has("chwd")) m.add({{"display", "block"}, {"margin-top", "10px"}});
  if (e.tag == "a" && e.parentHas("chwd")) {
    m.add({{"background-color", "green"},
           {"border-radius", "2px"},
           {"color", "#ffffff"},
           {"display", "inline-block"},
           {"font-size", "11px"},
           {"margin", "0 3px 3px 0"},
           {"padding", "2px 5px 3px"},
           {"text-decoration", "none"}});
  }
  if (e.tag == "i" && e.hasAncestor("chwd")) m.add({{"color", "#ffffff"}});
  if ((e.hasAny({"defcn", "collocn", "gramcn"}) || e.isTag({"expcn", "explcn"})) && !inOald) {
    m.add({{"color", "#666666"},
           {"font-style", "normal"},
           {"font-weight", "400"},
           {"margin-left", "5px"}});
  }
  if (e.tag == "explcn") m.add({{"display", "block"}});
  if (e.has("korvale-media-placeholder")) {
    m.add({{"background-color", css(s.surfaceContainerHighest)},
           {"border-radius", "999px"},
           {"color", css(s.primary)},
           {"font-size", "14px"},
           {"padding", "2px 5px"}});
  }
  if (e.has("korvale-render-truncated")) {
    m.add({{"background-color", css(s.errorContainer)},
           {"color", css(s.onErrorContainer)},
           {"border-radius", "10px"},
           {"padding", "10px 12px"},
           {"margin", "16px 0 0"}});
  }
}

void darkRules(const ElementFacts& e, const Flags& f, DeclarationMap& m) {
  const bool inOald = e.has("oald") || e.hasAncestor("oald");
  const bool inEntry = e.has("entry") || e.hasAncestor("entry");
  const bool inExamples = e.hasAny({"examples", "exas", "korvale-oxford-examples-body"}) ||
                          e.hasAncestorAny({"examples", "exas", "korvale-oxford-examples-body"});
  const bool exampleElement =
      e.isTag({"x", "xa", "ex", "exa", "eg", "example"}) || (e.tag == "li" && inExamples) ||
      e.hasAny({"x", "example", "exa", "ex", "eg", "xa", "unx", "sentence"});
  if (!f.headline && (e.hasAny({"headword", "hwd", "hyphenation", "hw", "keyword"}) ||
                      (e.has("pos") && inEntry))) {
    m.add({{"color", "#00d5c8"}});
  }
  if (e.hasAny(
          {"shcut", "colloc", "idm", "lexunit", "nodeword", "phrv", "xh", "phrvbhwd", "ws-head"}) ||
      (e.tag == "chn" && e.hasAncestor("shcut"))) {
    m.add({{"color", "#14d39b"}});
  }
  if ((e.hasAny({"def", "definition", "d", "sd", "cf"}) && (inOald || inEntry)) ||
      (e.has("pos") && e.hasAncestor("entryhead"))) {
    m.add({{"color", "#c9a06f"}});
  }
  if (exampleElement && (inOald || inEntry || inExamples)) m.add({{"color", "#ef7373"}});
  if ((e.isTag({"deft", "xt", "at", "ait", "expcn", "explcn", "other", "chn"}) ||
       e.hasAny({"chn", "defcn", "collocn", "gramcn"})) &&
      (inOald || inEntry || inExamples) && !e.hasAncestor("shcut")) {
    m.add({{"color", "#777f88"}});
  }
  if (e.hasAny({"pron", "phon", "ipa", "pronunciation", "proncodes"}) && (inOald || inEntry)) {
    m.add({{"color", "#79d68a"}});
  }
  if (e.hasAny({"defbold", "phrase", "phrasetext", "w"}) || (e.has("cf") && inExamples)) {
    m.add({{"color", "#d7dce2"}});
  }
  if (e.has("box_title")) {
    m.add({{"background-color", "#062b31"},
           {"border-left", "0.1875rem solid #ff8a65"},
           {"color", "#e4eff2"}});
  }
  if (e.has("korvale-oxford-collapse-body-root") ||
      (e.has("body") && e.hasAncestor("korvale-collapsible")) ||
      e.hasAny({"section", "expl", "compareword"})) {
    m.add({{"background-color", "#071f24"}, {"color", "#d7dce2"}});
  }
  if (f.headline) m.add({{"color", "#00a6d6"}});
  if ((e.hasAny({"rank", "total"}) && e.hasAncestor("iweb")) ||
      e.has("korvale-little-iweb-share-value") ||
      (e.tag == "font" && e.hasAncestorAny({"coca2", "dcb", "gdc"})) ||
      (e.has("total") && e.hasAncestor("srank"))) {
    m.add({{"color", "#00a6d6"}});
  }
  if (e.has("rank") && e.hasAncestor("srank")) m.add({{"color", "#d07b00"}});
  if (e.has("korvale-little-stat-label")) m.add({{"color", "#9aa0a8"}});
  if (e.has("korvale-little-iweb-share-bar")) m.add({{"background-color", "#6b3a08"}});
  if (e.has("pos")) {
    if (e.hasAncestor("korvale-little-iweb-row-1")) {
      m.add({{"background-color", "#d66a00"}, {"color", "#050505"}});
    }
    if (e.hasAncestor("korvale-little-iweb-row-2")) {
      m.add({{"background-color", "#00a8d8"}, {"color", "#050505"}});
    }
    if (e.hasAncestor("korvale-little-iweb-row-3")) {
      m.add({{"background-color", "#174c93"}, {"color", "#d9e6ff"}});
    }
  }
  if (e.tag == "h3" && e.hasAncestor("srank")) {
    m.add({{"background-color", "#071f55"},
           {"border-color", "#3d4c74"},
           {"box-shadow", "none"},
           {"color", "#90a7ff"}});
  }
  if (e.has("ipa") && e.hasAncestor("git")) m.add({{"color", "#7aa6b8"}});
  if (e.has("frm") && e.hasAncestor("git")) m.add({{"color", "#c89662"}});
}

void wordFamilyRules(const ElementFacts& e, DeclarationMap& m) {
  const auto& s = e.scheme();
  if (e.has("korvale-wf")) {
    m.add(
        {{"display", "block"}, {"color", css(s.onSurface)}, {"background-color", css(s.surface)}});
  }
  if (e.has("wf-heading")) {
    m.add({{"display", "block"},
           {"border-bottom", "1px solid " + css(s.outlineVariant)},
           {"padding", "0 0 10px"}});
  }
  if (e.has("wf-kicker")) {
    m.add({{"display", "block"},
           {"color", css(s.primary)},
           {"font-size", "11px"},
           {"font-weight", "700"}});
  }
  if (e.tag == "h2" && e.parentHas("wf-heading")) {
    m.add({{"color", css(s.onSurface)},
           {"font-size", "22px"},
           {"font-weight", "600"},
           {"margin", "3px 0"}});
  }
  if (e.hasAny({"wf-count", "wf-source"})) {
    m.add({{"display", "block"},
           {"color", css(s.onSurfaceVariant)},
           {"font-size", "12px"},
           {"font-weight", "400"}});
  }
  if (e.hasAny({"wf-tree", "wf-branch"})) {
    m.add({{"list-style-type", "none"},
           {"margin", "0"},
           {"padding-left", e.has("wf-branch") ? "17px" : "0"}});
  }
  if (e.has("wf-branch")) m.add({{"border-left", "1px solid " + css(s.outlineVariant)}});
  if (e.has("wf-node")) m.add({{"margin", "4px 0"}});
  if (e.has("wf-row")) {
    m.add({{"display", "block"}, {"padding", "5px 7px"}});
    if (e.parentHas("wf-current")) m.add({{"background-color", css(s.primaryContainer)}});
  }
  if (e.has("wf-kind")) {
    m.add({{"color", css(s.onSurfaceVariant)}, {"font-size", "12px"}, {"margin-right", "8px"}});
  }
  if (e.has("wf-word")) {
    m.add({{"color", css(s.onSurface)}, {"font-weight", "600"}, {"text-decoration", "none"}});
  }
  if (e.has("wf-change")) m.add({{"color", "#3979dd"}, {"font-weight", "700"}});
  if (e.has("wf-source")) {
    m.add({{"border-top", "1px solid " + css(s.outlineVariant)},
           {"margin", "14px 0 0"},
           {"padding", "8px 0 0"}});
  }
}

void epfdRules(const ElementFacts& e, DeclarationMap& m) {
  const bool dark = e.scheme().dark;
  if (e.has("epfd")) {
    m.add({{"display", "inline-block"},
           {"color", dark ? "#d9e8e6" : "#385952"},
           {"background-color", dark ? "#203c3a" : "#eef5f2"},
           {"border", dark ? "1px solid #47645e" : "1px solid #ccded6"},
           {"border-radius", "4px"},
           {"box-shadow", "none"},
           {"font-size", "11px"},
           {"font-weight", "400"},
           {"line-height", "1.5"},
           {"margin", "4px 5px 4px 0"},
           {"padding", "1px 5px"},
           {"white-space", "nowrap"},
           {"vertical-align", "middle"}});
  } else if (e.hasAncestor("epfd")) {
    m.add({{"display", "inline"},
           {"color", "inherit"},
           {"background-color", "transparent"},
           {"border", "none"},
           {"box-shadow", "none"},
           {"font-size", "inherit"},
           {"line-height", "inherit"},
           {"width", "auto"},
           {"height", "auto"},
           {"margin", "0"},
           {"padding", "0"}});
  }
}

}  // namespace

std::string _readerCssColor(EntryColor color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", color.rgb & 0xFFFFFFu);
  return text;
}

EntryColor blendEntryColors(EntryColor a, EntryColor b, double t) {
  const auto channel = [&](int shift) {
    const double x = static_cast<double>((a.rgb >> shift) & 0xFF);
    const double y = static_cast<double>((b.rgb >> shift) & 0xFF);
    return static_cast<uint32_t>(std::clamp(std::lround(x + (y - x) * t), 0L, 255L)) << shift;
  };
  return {channel(16) | channel(8) | channel(0)};
}

std::string _compactCssNumber(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", x);
  std::string out = text;
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  return out;
}

std::string cssDeclarationText(const CssDeclarations& declarations) {
  std::string out;
  for (const auto& [name, value] : declarations) {
    if (!out.empty()) out += "; ";
    out += name;
    out += ": ";
    out += value;
  }
  return out;
}

std::optional<CssDeclarations> dictionaryStylesForElement(const Node* element,
                                                          const EntryColorScheme& scheme,
                                                          double fontScale,
                                                          double lineHeightScale) {
  if (element == nullptr || !element->isElement()) return std::nullopt;
  const ElementFacts e(element, scheme);
  const Flags f = computeFlags(e);
  DeclarationMap m;
  pronunciationDictionaryRules(e, m);
  mergedTitleRules(e, m);
  blockRules(e, m);
  ecdictRules(e, m);
  verbFormRules(e, m);
  headwordRules(e, f, m);
  levelAndJumpRules(e, f, m);
  sectionRules(e, f, m);
  boxRules(e, f, m);
  senseRules(e, m);
  frequencyRules(e, m);
  rankingRules(e, m);
  publisherRules(e, f, m);
  if (scheme.dark) darkRules(e, f, m);
  if (e.has("korvale-wf") || e.hasAncestor("korvale-wf")) wordFamilyRules(e, m);
  epfdRules(e, m);
  if (m.empty()) return std::nullopt;
  CssDeclarations declarations = m.take();
  _scaleDictionaryTypography(declarations, fontScale, lineHeightScale);
  return declarations;
}

void writeDictionaryEntryStyles(
    html::Node* root, const EntryColorScheme& scheme, double fontScale, double lineHeightScale,
    const std::function<void(const html::Node*, CssDeclarations&)>& extra) {
  for (html::Node* node = root->firstChild(); node != nullptr; node = node->nextInTree(root)) {
    if (!node->isElement()) continue;
    auto declarations = dictionaryStylesForElement(node, scheme, fontScale, lineHeightScale);
    if (extra) {
      CssDeclarations added = declarations ? std::move(*declarations) : CssDeclarations{};
      extra(node, added);
      declarations = added.empty() ? std::nullopt : std::optional(std::move(added));
    }
    if (!declarations) continue;
    std::string style;
    if (const std::string* own = node->attribute("style"); own != nullptr && !own->empty()) {
      style = *own + ";";
    }
    style += cssDeclarationText(*declarations);
    node->setAttribute("style", std::move(style));
  }
}

EntryColorScheme EntryColorScheme::baselineLight() {
  EntryColorScheme s;
  s.dark = false;
  s.primary = {0x6750A4}, s.onPrimary = {0xFFFFFF}, s.primaryContainer = {0xEADDFF};
  s.onPrimaryContainer = {0x21005D}, s.tertiary = {0x7D5260}, s.tertiaryContainer = {0xFFD8E4};
  s.onTertiaryContainer = {0x31111D}, s.error = {0xB3261E}, s.errorContainer = {0xF9DEDC};
  s.onErrorContainer = {0x410E0B}, s.surface = {0xFEF7FF}, s.onSurface = {0x1D1B20};
  s.onSurfaceVariant = {0x49454F}, s.outlineVariant = {0xCAC4D0};
  s.surfaceContainerLow = {0xF7F2FA}, s.surfaceContainerHigh = {0xECE6F0};
  s.surfaceContainerHighest = {0xE6E0E9};
  return s;
}

EntryColorScheme EntryColorScheme::baselineDark() {
  EntryColorScheme s;
  s.dark = true;
  s.primary = {0xD0BCFF}, s.onPrimary = {0x381E72}, s.primaryContainer = {0x4F378B};
  s.onPrimaryContainer = {0xEADDFF}, s.tertiary = {0xEFB8C8}, s.tertiaryContainer = {0x633B48};
  s.onTertiaryContainer = {0xFFD8E4}, s.error = {0xF2B8B5}, s.errorContainer = {0x8C1D18};
  s.onErrorContainer = {0xF9DEDC}, s.surface = {0x141218}, s.onSurface = {0xE6E0E9};
  s.onSurfaceVariant = {0xCAC4D0}, s.outlineVariant = {0x49454F};
  s.surfaceContainerLow = {0x1D1B20}, s.surfaceContainerHigh = {0x2B2930};
  s.surfaceContainerHighest = {0x36343B};
  return s;
}

}  // namespace korvale::app
