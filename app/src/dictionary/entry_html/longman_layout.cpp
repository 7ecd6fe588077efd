// Longman markup: legacy "<<word>>" references, frequency dots, hidden pop-up blocks, and the flat
// layout of the Longman Pronunciation Dictionary rebuilt into rows, pronunciation chips,
// transcription blocks, variants, row labels and notes.
#include <algorithm>
#include <array>

#include "entry_markup.hpp"
#include "html_selector.hpp"
#include "html_text.hpp"

namespace korvale::app {

using namespace html;

namespace {

constexpr std::string_view kBlackCircle = "\xE2\x97\x8F";    // ●
constexpr std::string_view kBullet = "\xE2\x80\xA2";         // •
constexpr std::string_view kWhiteTriangle = "\xE2\x96\xB7";  // ▷
constexpr std::string_view kBlackTriangle = "\xE2\x96\xB6";  // ▶
constexpr std::string_view kEmDash = "\xE2\x80\x94";         // —
constexpr std::string_view kUpArrowRefs = "\xE2\x86\x91<<";  // ↑<<

bool isWordChar(char c) {
  return isAsciiAlphanumeric(c) || c == '_';
}

std::string escapedReferenceText(std::string_view word) {
  std::string out;
  for (const char c : word) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '/':
        out += "&#47;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// The byte offset `units` UTF-16 units after `start`, or the end.
size_t advanceUnits(std::string_view text, size_t start, size_t units) {
  return start + utf16Prefix(text.substr(start), units).size();
}

// The index just past "</name\s*>" (any case) at or after `from`.
std::optional<size_t> closingTagEnd(std::string_view text, size_t from, std::string_view name) {
  for (size_t at = text.find("</", from); at != std::string_view::npos;
       at = text.find("</", at + 2)) {
    if (!equalsIgnoringAsciiCase(text.substr(at + 2, name.size()), name)) continue;
    size_t pos = at + 2 + name.size();
    while (pos < text.size() && isRegexSpace(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos < text.size() && text[pos] == '>') return pos + 1;
  }
  return std::nullopt;
}

std::optional<std::string_view> rawTextElementOf(std::string_view tag) {
  for (const std::string_view name : {"script", "style", "textarea", "title"}) {
    if (startsWithIgnoringAsciiCase(tag.substr(1), name) &&
        (tag.size() <= name.size() + 1 || !isWordChar(tag[name.size() + 1]))) {
      return name;
    }
  }
  return std::nullopt;
}

bool hasLegacyReferenceMarkers(std::string_view source) {
  return containsIgnoringAsciiCase(source, "sound://uk_") ||
         containsIgnoringAsciiCase(source, "sound://us_") ||
         containsIgnoringAsciiCase(source, "uk.png") || containsIgnoringAsciiCase(source, "us.png");
}

// --- Pronunciation dictionary layout ---------------------------------------------------------

Node* newElement(Document& document, std::string_view name, std::string_view classes,
                 std::string_view text = {}) {
  Node* element = document.createElement(std::string(name));
  if (!classes.empty()) element->setAttribute("class", std::string(classes));
  if (!text.empty()) element->appendChild(document.createText(std::string(text)));
  return element;
}

bool isAudioChip(const Node* node) {
  return node->isElement() && node->hasClass("korvale-lpd-audio");
}

bool isPhoneticLetter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x2AF) ||
         (c >= 0x370 && c <= 0x3FF);
}

bool _isLongmanPhonetic(const Node* node) {
  if (!node->isElement() || !node->hasClass("korvale-lpd-ipa")) return false;
  const std::string text = node->textContent();
  if (text.empty()) return true;
  size_t pos = 0;
  while (pos < text.size()) {
    if (isPhoneticLetter(nextCodePoint(text, pos))) return true;
  }
  return false;
}

// "[A-Za-z]{3,}\s+[A-Za-z]{2,}" somewhere in the text.
bool hasTwoWords(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t run = 0;
    while (pos + run < text.size() && isAsciiLetter(text[pos + run])) ++run;
    if (run == 0) {
      ++pos;
      continue;
    }
    if (run >= 3) {
      size_t space = pos + run;
      size_t next = space;
      while (space < text.size() && isRegexSpace(nextCodePoint(text, next = space))) space = next;
      if (space > pos + run && space + 1 < text.size() && isAsciiLetter(text[space]) &&
          isAsciiLetter(text[space + 1])) {
        return true;
      }
    }
    pos += run;
  }
  return false;
}

bool containsElementNamed(const Node* node, std::string_view name) {
  for (const Node* inner = node->firstChild(); inner != nullptr; inner = inner->nextInTree(node)) {
    if (inner->is(name)) return true;
  }
  return false;
}

bool _isLongmanProseNote(const Node* node) {
  if (!node->isElement() || node->hasClass("korvale-lpd-ipa")) return false;
  if (!node->is("i") && !containsElementNamed(node, "i")) return false;
  const std::string text = node->textContent();
  return trimmed(text).starts_with(kEmDash) || hasTwoWords(text);
}

bool isStressMarker(const Node* node) {
  if (!node->isElement() || !node->hasClass("korvale-lpd-ipa")) return false;
  const std::string text = node->textContent();
  const std::string_view bare = trimmed(text);
  if (bare.empty()) return false;
  size_t pos = 0;
  while (pos < bare.size()) {
    const char32_t c = nextCodePoint(bare, pos);
    if (c != 0x2C8 && c != 0x2CC && c != 0x2022 && c != '(' && c != ')' && !isRegexSpace(c)) {
      return false;
    }
  }
  return text.find("\xCB\x88") != std::string::npos || text.find("\xCB\x8C") != std::string::npos;
}

// "^,?\s*(?:occasional\s+)?weak forms?\b"
bool isWeakFormsLabel(std::string_view text) {
  size_t pos = 0;
  if (pos < text.size() && text[pos] == ',') ++pos;
  while (pos < text.size() && isRegexSpace(static_cast<unsigned char>(text[pos]))) ++pos;
  const auto skipSpace = [&](size_t at) {
    while (at < text.size() && isRegexSpace(static_cast<unsigned char>(text[at]))) ++at;
    return at;
  };
  if (text.substr(pos).starts_with("occasional")) {
    const size_t after = skipSpace(pos + 10);
    if (after > pos + 10) pos = after;
  }
  if (!text.substr(pos).starts_with("weak form")) return false;
  pos += 9;
  if (pos < text.size() && text[pos] == 's') ++pos;
  return pos >= text.size() || !isWordChar(text[pos]);
}

// "^[a-z\u0250-\u02af]{1,2}-$"
bool isPrefixStem(std::string_view text) {
  if (!text.ends_with('-')) return false;
  const std::string_view letters = text.substr(0, text.size() - 1);
  size_t pos = 0;
  size_t count = 0;
  while (pos < letters.size()) {
    const char32_t c = nextCodePoint(letters, pos);
    if (!((c >= 'a' && c <= 'z') || (c >= 0x250 && c <= 0x2AF))) return false;
    ++count;
  }
  return count >= 1 && count <= 2;
}

// "^\s*,\s*\([ivx]+\)\s*$"
bool isRomanSenseMarker(std::string_view text) {
  const std::string_view bare = trimmed(text);
  if (!bare.starts_with(',')) return false;
  std::string_view rest = trimmed(bare.substr(1));
  if (rest.size() < 3 || rest.front() != '(' || rest.back() != ')') return false;
  rest = rest.substr(1, rest.size() - 2);
  return !rest.empty() && std::all_of(rest.begin(), rest.end(),
                                      [](char c) { return c == 'i' || c == 'v' || c == 'x'; });
}

bool startsWithRecording(std::string_view href) {
  return href.starts_with("sound://uk_") || href.starts_with("sound://us_");
}

Node* nextNonBlankSibling(Node* node) {
  Node* next = node->nextSibling();
  while (next != nullptr && next->isText() && isBlank(next->data())) next = next->nextSibling();
  return next;
}

void liftChipToRow(Node* chip, Node* row) {
  while (chip->parent() != nullptr && chip->parent() != row) {
    Node* parent = chip->parent();
    Node* copy = parent->document().shallowCopy(parent);
    while (chip->nextSibling() != nullptr) copy->appendChild(chip->nextSibling());
    Node* grandparent = parent->parent();
    if (grandparent == nullptr) return;
    grandparent->insertAfter(chip, parent);
    if (copy->hasChildNodes()) grandparent->insertAfter(copy, chip);
    if (!parent->hasChildNodes()) parent->remove();
  }
}

void makeAudioChips(Node* row) {
  Document& document = row->document();
  std::vector<Node*> fonts;
  std::vector<Node*> links;
  for (Node* node = row->firstChild(); node != nullptr; node = node->nextInTree(row)) {
    if (node->is("font")) fonts.push_back(node);
  }
  for (Node* font : fonts) {
    const auto color = attributeOf(font, "color");
    const std::string text = trimmedText(font);
    if (!color || *color != "green" || (text != "BrE" && text != "AmE")) continue;
    Node* link = nextNonBlankSibling(font);
    if (link == nullptr || !link->is("a")) continue;
    const auto href = attributeOf(link, "href");
    if (!href || !startsWithRecording(*href)) continue;
    const bool british = href->starts_with("sound://uk_");
    Node* chip = newElement(document, "span", "korvale-lpd-audio");
    font->replaceWith(chip);
    chip->appendChild(font);
    chip->appendChild(link);
    font->setTextContent(british ? "英音" : "美音");
    link->addClass(british ? "korvale-standard-pronunciation-uk"
                           : "korvale-standard-pronunciation-us");
  }
  for (Node* node = row->firstChild(); node != nullptr; node = node->nextInTree(row)) {
    if (node->is("a") && node->hasAttribute("href")) links.push_back(node);
  }
  for (Node* link : links) {
    if (link->parent() != nullptr && isAudioChip(link->parent())) continue;
    const std::string href = *link->attribute("href");
    if (!startsWithRecording(href)) continue;
    const bool british = href.starts_with("sound://uk_");
    Node* chip = newElement(document, "span", "korvale-lpd-audio");
    link->replaceWith(chip);
    chip->appendChild(newElement(document, "span", "korvale-lpd-label", british ? "英音" : "美音"));
    chip->appendChild(link);
    link->addClass(british ? "korvale-standard-pronunciation-uk"
                           : "korvale-standard-pronunciation-us");
  }
  std::vector<Node*> chips;
  for (Node* node = row->firstChild(); node != nullptr; node = node->nextInTree(row)) {
    if (isAudioChip(node)) chips.push_back(node);
  }
  for (Node* chip : chips) liftChipToRow(chip, row);
}

void splitAtRomanSenseMarker(Node* row) {
  const auto children = row->childNodes();
  for (size_t i = 0; i < children.size(); ++i) {
    Node* marker = children[i];
    if (!marker->is("i") || !isRomanSenseMarker(marker->textContent())) continue;
    const bool chipBefore = std::any_of(children.begin(), children.begin() + static_cast<long>(i),
                                        [](Node* n) { return isAudioChip(n); });
    const bool chipAfter = std::any_of(children.begin() + static_cast<long>(i) + 1, children.end(),
                                       [](Node* n) { return isAudioChip(n); });
    if (!chipBefore || !chipAfter) continue;
    Node* next = newElement(row->document(), "div", "korvale-lpd-line");
    for (size_t j = i; j < children.size(); ++j) next->appendChild(children[j]);
    row->parent()->insertAfter(next, row);
    return;
  }
}

long lastChipIndex(const std::vector<Node*>& children) {
  for (size_t i = children.size(); i-- > 0;) {
    if (isAudioChip(children[i])) return static_cast<long>(i);
  }
  return -1;
}

void markQualifiersAndNote(Node* row) {
  const auto children = row->childNodes();
  const long last = lastChipIndex(children);
  for (long i = 0; i < last; ++i) {
    if (children[i]->is("i")) children[i]->addClass("korvale-lpd-qualifier");
  }
  for (size_t i = static_cast<size_t>(last + 1); i < children.size(); ++i) {
    Node* child = children[i];
    if (!child->isElement()) continue;
    if (isWeakFormsLabel(trimmedText(child)) || !_isLongmanProseNote(child)) continue;
    Node* note = newElement(row->document(), "div", "korvale-lpd-note");
    row->appendChild(note);
    for (size_t j = i; j < children.size(); ++j) note->appendChild(children[j]);
    return;
  }
}

bool holdsPhonetic(const std::vector<Node*>& nodes) {
  for (const Node* node : nodes) {
    if (_isLongmanPhonetic(node)) return true;
    for (const Node* inner = node->firstChild(); inner != nullptr;
         inner = inner->nextInTree(node)) {
      if (_isLongmanPhonetic(inner)) return true;
    }
  }
  return false;
}

Node* firstIpaElement(const std::vector<Node*>& nodes) {
  for (Node* node : nodes) {
    if (node->isElement() && node->hasClass("korvale-lpd-ipa")) return node;
    for (Node* inner = node->firstChild(); inner != nullptr; inner = inner->nextInTree(node)) {
      if (inner->isElement() && inner->hasClass("korvale-lpd-ipa")) return inner;
    }
  }
  return nullptr;
}

Node* statusSpan(Document& document, std::string_view title, std::string_view text) {
  Node* status = newElement(document, "span", "korvale-lpd-ipa-status", text);
  status->setAttribute("title", std::string(title));
  return status;
}

void appendVariants(Node* block, const std::vector<Node*>& list,
                    const std::vector<const Node*>& shown, std::string_view labelWord) {
  std::vector<Node*> rest;
  for (Node* node : list) {
    if (std::find(shown.begin(), shown.end(), node) == shown.end()) rest.push_back(node);
  }
  std::string joined;
  for (const Node* node : rest) joined += node->textContent();
  const std::string_view bare = trimmed(joined);
  if (bare.empty()) return;
  Document& document = block->document();
  Node* variant = newElement(document, "span", "korvale-lpd-variant");
  block->appendChild(variant);
  std::string_view afterParen =
      bare.starts_with('(') ? trimmed(bare.substr(1)) : std::string_view();
  if (!bare.starts_with('(') || !afterParen.starts_with('=')) {
    const std::string label = labelWord.empty() ? "读音变体" : std::string(labelWord) + "变体";
    variant->appendChild(newElement(document, "span", "korvale-lpd-label", label));
    variant->appendChild(document.createText(" "));
  }
  for (Node* node : rest) variant->appendChild(node);
}

void _pairLongmanPronunciationPhonetics(Node* row, Node* block, bool borrowed) {
  Document& document = row->document();
  std::vector<Node*> britishList;
  std::vector<Node*> americanList;
  bool unsplit = true;
  for (Node* node : block->childNodes()) {
    if (unsplit && node->isElement() && node->hasClass("korvale-lpd-label") &&
        trimmedText(node) == "美音") {
      unsplit = false;
      node->remove();
      continue;
    }
    (unsplit ? britishList : americanList).push_back(node);
  }
  const auto primaryOf = [](const std::vector<Node*>& list) -> Node* {
    Node* first = firstIpaElement(list);
    return first != nullptr && !isBlank(first->textContent()) ? first : nullptr;
  };
  Node* britishPrimary = primaryOf(britishList);
  Node* americanPrimary = unsplit ? britishPrimary : primaryOf(americanList);
  std::vector<const Node*> shown;

  for (Node* chip : row->elementChildren()) {
    if (!isAudioChip(chip)) continue;
    static const Selector kLink("a");
    static const Selector kLabel(".korvale-lpd-label");
    Node* link = querySelector(chip, kLink);
    Node* label = querySelector(chip, kLabel);
    if (link == nullptr || label == nullptr) continue;
    const bool british = link->hasClass("korvale-standard-pronunciation-uk");
    label->setTextContent(british ? "英" : "美");
    chip->addClass("korvale-lpd-pronunciation");
    while (chip->firstChild() != nullptr) chip->firstChild()->remove();
    chip->appendChild(link);
    chip->appendChild(document.createText(" "));
    chip->appendChild(label);
    Node* primary = british ? britishPrimary : americanPrimary;
    if (primary == nullptr) {
      if (british || unsplit) {
        chip->addClass("korvale-lpd-ipa-recording-only");
      } else {
        chip->addClass("korvale-lpd-ipa-unavailable");
        chip->appendChild(document.createText(" "));
        chip->appendChild(
            statusSpan(document, "朗文原始美音音标字段为空，保留原版录音", "音标未提供"));
      }
      continue;
    }
    Node* copy = document.deepCopy(primary);
    Node* status = nullptr;
    if (!_isLongmanPhonetic(primary)) {
      chip->addClass("korvale-lpd-ipa-stress-only");
      status = statusSpan(document, "朗文原文提供的重音模式，不表示完整音标", "重音");
    } else if (primary->textContent().find('-') != std::string::npos) {
      chip->addClass("korvale-lpd-ipa-abbreviated");
      status = statusSpan(document, "朗文原文简写：连字符表示省略的读音，未自动扩写", "简写");
    } else if (borrowed) {
      chip->addClass("korvale-lpd-ipa-partial");
      status = statusSpan(document, "朗文原文提供的局部读音或词缀示例，未自动扩写", "片段");
    }
    if (status != nullptr) {
      chip->appendChild(document.createText(" "));
      chip->appendChild(copy);
      chip->appendChild(document.createText(" "));
      chip->appendChild(status);
    } else {
      chip->addClass("korvale-lpd-ipa-full");
      chip->appendChild(document.createText(" /"));
      chip->appendChild(copy);
      chip->appendChild(document.createText("/"));
    }
    shown.push_back(primary);
  }

  for (Node* node : block->childNodes()) node->remove();
  appendVariants(block, britishList, shown, unsplit ? "" : "英音");
  appendVariants(block, americanList, shown, "美音");
  if (!block->hasElementChildren()) block->remove();
}

void addTranscriptionBlock(Node* row) {
  const auto children = row->childNodes();
  const long last = lastChipIndex(children);
  if (last < 0) return;
  std::vector<Node*> window;
  for (size_t i = static_cast<size_t>(last + 1); i < children.size(); ++i) {
    if (children[i]->isElement() && children[i]->hasClass("korvale-lpd-note")) break;
    window.push_back(children[i]);
  }
  bool borrowed = false;
  if (!holdsPhonetic(window)) {
    size_t firstChip = 0;
    while (!isAudioChip(children[firstChip])) ++firstChip;
    size_t lastBold = firstChip;
    for (size_t i = 0; i < firstChip; ++i) {
      if (children[i]->is("b")) lastBold = i;
    }
    const auto findPhonetic = [&](size_t from) -> std::optional<size_t> {
      for (size_t i = from; i < firstChip; ++i) {
        if (_isLongmanPhonetic(children[i])) return i;
      }
      return std::nullopt;
    };
    std::optional<size_t> found;
    if (lastBold < firstChip) found = findPhonetic(lastBold + 1);
    if (!found) found = findPhonetic(0);
    if (found) {
      window.clear();
      for (size_t i = *found; i < firstChip; ++i) {
        if (i > *found && _isLongmanProseNote(children[i])) break;
        window.push_back(children[i]);
      }
      borrowed = true;
    }
  }
  Node* block = newElement(row->document(), "div", "korvale-lpd-transcription");
  row->appendChild(block);
  if (holdsPhonetic(window)) {
    for (Node* node : window) block->appendChild(node);
  }
  _pairLongmanPronunciationPhonetics(row, block, borrowed);
}

void _separateLongmanCompoundStress(Node* row, Node* bold) {
  std::vector<Node*> before;
  for (Node* child = row->firstChild(); child != nullptr && child != bold;
       child = child->nextSibling()) {
    if (isStressMarker(child)) before.push_back(child);
  }
  std::vector<Node*> inside;
  for (Node* node = bold->firstChild(); node != nullptr; node = node->nextInTree(bold)) {
    if (isStressMarker(node)) inside.push_back(node);
  }
  if (before.empty() && inside.empty()) return;
  std::string text;
  for (const Node* marker : before) text += marker->textContent();
  if (text.find(kBullet) != std::string::npos) text += " ";
  text += bold->textContent();
  for (Node* marker : before) marker->remove();
  for (Node* marker : inside) marker->remove();
  row->appendChild(
      newElement(row->document(), "span", "korvale-lpd-compound-stress", "重音：" + text));
}

void markDetailRow(Node* row) {
  Document& document = row->document();
  std::vector<Node*> bolds;
  for (Node* child : row->elementChildren()) {
    if (child->is("b")) bolds.push_back(child);
  }
  if (bolds.empty()) return;
  for (Node* bold : bolds) {
    row->addClass("korvale-lpd-detail-line");
    bold->addClass("korvale-lpd-detail-word");
    for (Node* node = bold->previousSibling(); node != nullptr; node = node->previousSibling()) {
      if (!node->isText()) continue;
      const std::string& data = node->data();
      const size_t white = data.rfind(kWhiteTriangle);
      const size_t black = data.rfind(kBlackTriangle);
      if (white == std::string::npos && black == std::string::npos) continue;
      const bool inflected =
          black == std::string::npos || (white != std::string::npos && white > black);
      std::string rest = data;
      rest.erase(inflected ? white : black, 3);
      node->setData(std::move(rest));
      Node* label =
          newElement(document, "span", "korvale-lpd-row-label", inflected ? "词形" : "词组");
      label->setAttribute("title", inflected ? "词形变化" : "复合词或词组");
      row->insertBefore(label, bold);
      break;
    }
  }
  bool compound = false;
  for (Node* child : row->elementChildren()) {
    compound =
        compound || (child->hasClass("korvale-lpd-row-label") && child->textContent() == "词组");
  }
  if (!compound) return;
  for (Node* child : row->elementChildren()) {
    if (child->is("b")) _separateLongmanCompoundStress(row, child);
  }
}

void trimLeadingSpace(Node* row) {
  while (row->firstChild() != nullptr && row->firstChild()->isText()) {
    Node* text = row->firstChild();
    const std::string& data = text->data();
    size_t pos = 0;
    size_t next = 0;
    while (pos < data.size() && isTrimSpace(nextCodePoint(data, next = pos))) pos = next;
    if (pos < data.size()) {
      text->setData(data.substr(pos));
      return;
    }
    text->remove();
  }
}

void _markLongmanWordSeparators(Node* word) {
  Document& document = word->document();
  std::vector<Node*> pending{word};
  while (!pending.empty()) {
    Node* element = pending.back();
    pending.pop_back();
    for (Node* child : element->childNodes()) {
      if (child->isElement()) {
        if (!child->hasClass("korvale-lpd-ipa")) pending.push_back(child);
        continue;
      }
      if (!child->isText() || child->data().find('|') == std::string::npos) continue;
      const std::string data = child->data();
      size_t start = 0;
      while (true) {
        const size_t bar = data.find('|', start);
        const std::string piece =
            data.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (!piece.empty()) element->insertBefore(document.createText(piece), child);
        if (bar == std::string::npos) break;
        element->insertBefore(newElement(document, "span", "korvale-lpd-word-separator", "|"),
                              child);
        start = bar + 1;
      }
      child->remove();
    }
  }
}

bool triggersPronunciationLayout(Node* fragment) {
  static const Selector kLinks("a[href]");
  for (Node* link : querySelectorAll(fragment, kLinks)) {
    const std::string& href = *link->attribute("href");
    if (!startsWithIgnoringAsciiCase(href, "sound://uk_") &&
        !startsWithIgnoringAsciiCase(href, "sound://us_")) {
      continue;
    }
    for (Node* node = link->firstChild(); node != nullptr; node = node->nextInTree(link)) {
      if (!node->is("img")) continue;
      const auto src = attributeOf(node, "src");
      if (src &&
          (equalsIgnoringAsciiCase(*src, "uk.png") || equalsIgnoringAsciiCase(*src, "us.png"))) {
        return true;
      }
    }
  }
  return false;
}

// "^file://[a-zA-Z0-9_.-]+\.(?:png|jpe?g|gif)$", any case.
bool isIconFileUrl(std::string_view src) {
  if (!startsWithIgnoringAsciiCase(src, "file://")) return false;
  const std::string_view name = src.substr(7);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  for (const char c : name.substr(0, dot)) {
    if (!isAsciiAlphanumeric(c) && c != '_' && c != '.' && c != '-') return false;
  }
  const std::string extension = asciiLowerCased(name.substr(dot + 1));
  return extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "gif";
}

}  // namespace

std::string _normalizeLongmanLegacyReferences(std::string_view source) {
  if (source.find("<<") == std::string_view::npos || utf16Length(source) > 8'388'608) {
    return std::string(source);
  }
  if (source.find(kUpArrowRefs) == std::string_view::npos && !hasLegacyReferenceMarkers(source)) {
    return std::string(source);
  }
  std::string out;
  out.reserve(source.size() + 64);
  size_t pos = 0;
  while (pos < source.size()) {
    const size_t lt = source.find('<', pos);
    if (lt == std::string_view::npos) {
      out.append(source.substr(pos));
      break;
    }
    out.append(source.substr(pos, lt - pos));
    if (source.substr(lt, 4) == "<!--") {
      const size_t close = source.find("-->", lt + 4);
      if (close == std::string_view::npos) {
        out.append(source.substr(lt));
        break;
      }
      out.append(source.substr(lt, close + 3 - lt));
      pos = close + 3;
      continue;
    }
    if (source.substr(lt, 2) == "<<") {
      const size_t windowEnd = advanceUnits(source, lt + 2, 512);
      const size_t close = source.find(">>", lt + 2);
      if (close != std::string_view::npos && close + 2 <= windowEnd) {
        const std::string_view word = source.substr(lt + 2, close - lt - 2);
        if (word.find_first_of("<>\r\n") == std::string_view::npos) {
          out += "<a href=\"entry://";
          out += encodedUriComponent(word);
          out += "\">";
          out += escapedReferenceText(word);
          out += "</a>";
          pos = close + 2;
          continue;
        }
      }
    }
    const auto tagEnd = [&]() -> std::optional<size_t> {
      size_t units = 0;
      char quote = 0;
      for (size_t i = lt + 1; i < source.size(); ++i) {
        const auto b = static_cast<unsigned char>(source[i]);
        if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
        if (units > 16'384) return std::nullopt;
        const char c = source[i];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          return i;
        }
      }
      return std::nullopt;
    }();
    if (!tagEnd) {
      out.append(source.substr(lt));
      break;
    }
    const std::string_view tag = source.substr(lt, *tagEnd + 1 - lt);
    out.append(tag);
    pos = *tagEnd + 1;
    if (const auto raw = rawTextElementOf(tag)) {
      const auto end = closingTagEnd(source, pos, *raw);
      if (!end) {
        out.append(source.substr(pos));
        break;
      }
      out.append(source.substr(pos, *end - pos));
      pos = *end;
    }
  }
  return out;
}

void _normalizeLongmanFrequencyLevels(Node* fragment) {
  static const Selector kLevels(".entryhead .level, .frequent .level");
  for (Node* level : querySelectorAll(fragment, kLevels)) {
    const std::string text = level->textContent();
    const size_t dots = countCodePoint(text, 0x25CF) + countCodePoint(text, 0x2022);
    if (dots == 0) continue;
    std::string content;
    for (size_t i = 0; i < dots; ++i) {
      if (i > 0) content.push_back(' ');
      content += kBlackCircle;
    }
    level->setTextContent(std::move(content));
  }
}

bool _isLongmanHiddenContentBlock(const Node* element) {
  static const Selector kShown(".def, .DEF, .example, .collocn, .colloexa, .thesaurus");
  if (_hasAncestorClass(element)) return true;
  const Node* previous = _previousElementSibling(element);
  if (previous != nullptr && _hasClass(previous, "activator")) return true;
  return querySelector(element, kShown) != nullptr;
}

void _normalizeLongmanPronunciationLayout(Node* fragment) {
  if (!triggersPronunciationLayout(fragment)) return;
  Document& document = fragment->document();

  std::vector<Node*> elements;
  for (Node* node = fragment->firstChild(); node != nullptr; node = node->nextInTree(fragment)) {
    if (node->isElement()) elements.push_back(node);
  }
  for (Node* element : elements) {
    const std::string& name = element->name();
    if (name.size() == 2 && name[0] == 'm' && name[1] >= '1' && name[1] <= '9') element->unwrap();
  }

  Node* root = newElement(document, "div", "korvale-lpd");
  Node* row = newElement(document, "div", "korvale-lpd-line");
  const auto finishRow = [&] {
    if (!isBlank(row->textContent()) || row->hasElementChildren()) root->appendChild(row);
    row = newElement(document, "div", "korvale-lpd-line");
  };
  for (Node* node : fragment->childNodes()) {
    if (node->is("br")) {
      node->remove();
      finishRow();
    } else {
      row->appendChild(node);
    }
  }
  finishRow();

  for (Node* node = root->firstChild(); node != nullptr; node = node->nextInTree(root)) {
    if (!node->is("img")) continue;
    const auto src = attributeOf(node, "src");
    if (src && isIconFileUrl(*src)) node->setAttribute("src", std::string(src->substr(7)));
  }

  Node* headword = nullptr;
  for (Node* node = root->firstChild(); node != nullptr; node = node->nextInTree(root)) {
    if (node->is("b")) {
      headword = node;
      break;
    }
  }
  if (headword != nullptr) headword->addClass("korvale-lpd-headword");

  std::vector<Node*> bolds;
  for (Node* node = root->firstChild(); node != nullptr; node = node->nextInTree(root)) {
    if (node->is("font")) {
      const std::string color = lowerCased(attributeOf(node, "color").value_or(""));
      if (color == "mediumblue" || color == "blue") node->addClass("korvale-lpd-ipa");
      if (color == "green") node->addClass("korvale-lpd-label");
    } else if (node->is("b")) {
      bolds.push_back(node);
    }
  }
  for (Node* bold : bolds) {
    Node* previous = _previousElementSibling(bold);
    if (previous != nullptr && previous->hasClass("korvale-lpd-ipa") &&
        isPrefixStem(bold->textContent())) {
      previous->appendChild(bold);
    }
  }

  for (Node* line : root->elementChildren()) makeAudioChips(line);

  static const Selector kLabels(".korvale-lpd-label");
  for (Node* label : querySelectorAll(root, kLabels)) {
    const std::string text = trimmedText(label);
    if (text == "BrE") label->setTextContent("英音");
    if (text == "AmE") label->setTextContent("美音");
  }

  for (Node* line : root->elementChildren()) splitAtRomanSenseMarker(line);
  for (Node* line : root->elementChildren()) markQualifiersAndNote(line);

  Node* headingRow = headword != nullptr ? headword->parentElement() : nullptr;
  if (headingRow != nullptr && headingRow->hasClass("korvale-lpd-line")) {
    headingRow->addClass("korvale-lpd-heading-line");
    while (headingRow->firstChild() != nullptr && headingRow->firstChild()->isText() &&
           isBlank(headingRow->firstChild()->data())) {
      headingRow->firstChild()->remove();
    }
  } else {
    headingRow = nullptr;
  }

  for (Node* line : root->elementChildren()) addTranscriptionBlock(line);
  for (Node* line : root->elementChildren()) {
    if (line != (headword != nullptr ? headword->parentElement() : nullptr)) markDetailRow(line);
  }
  for (Node* line : root->elementChildren()) trimLeadingSpace(line);

  static const Selector kWords(".korvale-lpd-headword, .korvale-lpd-detail-word");
  for (Node* word : querySelectorAll(root, kWords)) _markLongmanWordSeparators(word);

  while (fragment->firstChild() != nullptr) fragment->firstChild()->remove();
  fragment->appendChild(root);
}

}  // namespace korvale::app
