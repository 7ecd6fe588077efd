#include "dictionary_html_sanitizer.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "css_declarations.hpp"
#include "dictionary_links.hpp"
#include "entry_markup.hpp"
#include "html_parser.hpp"
#include "html_selector.hpp"
#include "html_serializer.hpp"
#include "html_text.hpp"

namespace korvale::app {

using namespace html;

namespace {

constexpr size_t kMaxLookupLinks = 128;
constexpr size_t kMaxInlineStyle = 4096;
constexpr size_t kMaxDeclarations = 256;
constexpr size_t kMaxPropertyName = 96;
constexpr size_t kMaxPropertyValue = 16'384;
constexpr size_t kOutputCutLookBack = 2'093'056;

constexpr std::array<std::string_view, 19> kAllowedAttributes = {
    "align",
    "class",
    "colspan",
    "data-korvale-collapse-id",
    "data-korvale-resource-key",
    "data-korvale-resource-kind",
    "data-korvale-resource-label",
    "data-korvale-resource-width",
    "data-korvale-resource-height",
    "data-korvale-expanded-resource-key",
    "dir",
    "id",
    "name",
    "reversed",
    "rowspan",
    "start",
    "title",
    "type",
    "style"};

constexpr std::array<std::string_view, 13> kDiscardedElements = {
    "base",     "canvas", "embed",  "iframe", "link", "math",    "meta",
    "noscript", "object", "script", "style",  "svg",  "template"};

constexpr std::array<std::string_view, 14> kVoidTagNames = {
    "area",  "base", "br",   "col",   "embed",  "hr",    "img",
    "input", "link", "meta", "param", "source", "track", "wbr"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// --- Source bounds ----------------------------------------------------------------------------

// UTF-16 units of the character that starts with this byte (0 for continuation bytes).
size_t unitsOfByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  if ((b & 0xC0) == 0x80) return 0;
  return b >= 0xF0 ? 2 : 1;
}

bool isTagNameChar(char c) {
  return isAsciiAlphanumeric(c) || c == '-' || c == ':' || c == '_';
}

// --- Inline styles ----------------------------------------------------------------------------

bool isSafePropertyName(std::string_view name) {
  size_t pos = 0;
  if (name.starts_with("--")) {
    pos = 2;
  } else {
    if (!name.empty() && name[0] == '-') pos = 1;
    if (pos >= name.size() || !(name[pos] >= 'a' && name[pos] <= 'z')) return false;
    ++pos;
  }
  for (; pos < name.size(); ++pos) {
    const char c = name[pos];
    if (!(c >= 'a' && c <= 'z') && !isAsciiDigit(c) && c != '-') return false;
  }
  return true;
}

std::optional<std::string> _safeDeclarationGroup(const std::vector<CssDeclaration>& declarations) {
  std::string out;
  size_t written = 0;
  for (const auto& declaration : declarations) {
    if (written >= kMaxDeclarations) break;
    const std::string property = lowerCased(trimmed(declaration.name));
    const size_t nameLength = utf16Length(property);
    if (nameLength < 1 || nameLength > kMaxPropertyName || !isSafePropertyName(property)) continue;
    if (declaration.value.empty()) continue;
    auto printed = printCssValue(declaration.value);
    if (!printed) continue;
    const std::string_view value = trimmed(*printed);
    const size_t valueLength = utf16Length(value);
    if (valueLength < 1 || valueLength > kMaxPropertyValue) continue;
    if (written > 0) out.push_back(';');
    out += property;
    out.push_back(':');
    out += value;
    if (declaration.important) out += "!important";
    ++written;
  }
  if (written == 0) return std::nullopt;
  return out;
}

std::string _stripCssComments(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find("/*", pos);
    if (open == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, open - pos));
    const size_t close = text.find("*/", open + 2);
    if (close == std::string_view::npos) break;
    pos = close + 2;
  }
  return out;
}

bool _hasHiddenInlineStyle(std::optional<std::string_view> style) {
  if (!style || style->empty()) return false;
  const std::string text = lowerCased(_stripCssComments(*style));
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view piece(text.data() + pos, end - pos);
    const size_t colon = piece.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view property = trimmed(piece.substr(0, colon));
      std::string value(piece.substr(colon + 1));
      for (size_t at = value.find("!important"); at != std::string::npos;
           at = value.find("!important")) {
        value.erase(at, 10);
      }
      const std::string_view bare = trimmed(value);
      if ((property == "display" && bare == "none") ||
          (property == "visibility" && bare == "hidden")) {
        return true;
      }
    }
    pos = end + 1;
  }
  return false;
}

// --- Placeholders -----------------------------------------------------------------------------

struct ImagePlaceholderSpec {
  std::string key;
  std::string label;
  std::optional<int> width;
  std::optional<int> height;
  std::optional<std::string> expandedKey;
  bool oxfordThumbnail = false;
};

Node* makeAudioPlaceholder(Document& document, const std::string& key, const std::string& label) {
  Node* span = document.createElement("span");
  span->setAttribute("class", "korvale-media-placeholder korvale-audio-placeholder");
  span->setAttribute("data-korvale-resource-kind", "audio");
  span->setAttribute("data-korvale-resource-key", key);
  span->setAttribute("data-korvale-resource-label", label);
  span->setAttribute("title", label);
  span->appendChild(document.createText(std::string(kAudioGlyph)));
  return span;
}

Node* makeImagePlaceholder(Document& document, const ImagePlaceholderSpec& spec) {
  Node* span = document.createElement("span");
  std::string classes = "korvale-media-placeholder korvale-image-placeholder";
  if (spec.oxfordThumbnail)
    classes += " korvale-oxford-thumbnail-image korvale-oxford-paired-image";
  span->setAttribute("class", std::move(classes));
  span->setAttribute("data-korvale-resource-kind", "image");
  span->setAttribute("data-korvale-resource-key", spec.key);
  span->setAttribute("data-korvale-resource-label", spec.label);
  span->setAttribute("title", spec.label);
  if (spec.width) span->setAttribute("data-korvale-resource-width", std::to_string(*spec.width));
  if (spec.height) span->setAttribute("data-korvale-resource-height", std::to_string(*spec.height));
  if (spec.expandedKey) span->setAttribute("data-korvale-expanded-resource-key", *spec.expandedKey);
  span->appendChild(document.createText(std::string(kImageGlyph)));
  return span;
}

Node* makeUnavailableImage(Document& document, const std::string& label) {
  Node* span = document.createElement("span");
  span->setAttribute(
      "class", "korvale-media-placeholder korvale-image-placeholder korvale-media-unavailable");
  span->setAttribute("title", label + "不可用");
  span->appendChild(document.createText(std::string(kImageGlyph)));
  return span;
}

// Width or height: one to four decimal digits with a value of 1 to 4096.
std::optional<int> imageDimension(const Node* image, std::string_view name) {
  const auto value = attributeOf(image, name);
  if (!value) return std::nullopt;
  const std::string_view text = trimmed(*value);
  if (text.empty() || text.size() > 4) return std::nullopt;
  int number = 0;
  for (const char c : text) {
    if (!isAsciiDigit(c)) return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > 4096) return std::nullopt;
  return number;
}

bool _isExpandableImagePlaceholder(const Node* element) {
  return element->isElement() && element->hasClass("korvale-image-placeholder") &&
         element->hasAttribute("data-korvale-expanded-resource-key");
}

Node* _dictionaryImageGroupBoundary(Node* image) {
  Node* parent = image->parentElement();
  for (Node* node = parent; node != nullptr; node = node->parentElement()) {
    if (_hasClass(node, "pic") || _hasClass(node, "oxford-picture")) return node;
    const std::string* id = node->attribute("id");
    if (id != nullptr && equalsIgnoringAsciiCase(*id, "ox-enlarge")) return node;
    if (_hasClass(node, "sense") || _hasClass(node, "subsense") || _hasClass(node, "entry")) break;
  }
  return parent != nullptr ? parent : image;
}

Node* _nearestExpandableImagePlaceholderBefore(Node* image) {
  static const Selector kExpandable(
      ".korvale-image-placeholder[data-korvale-expanded-resource-key]");
  Node* boundary = _dictionaryImageGroupBoundary(image);
  Node* current = image;
  while (true) {
    Node* parent = current->parentElement();
    if (parent == nullptr) return nullptr;
    if (parent != boundary && !parent->isDescendantOf(boundary)) return nullptr;
    for (Node* sibling = current->previousSibling(); sibling != nullptr;
         sibling = sibling->previousSibling()) {
      if (sibling->isElement()) {
        if (_isExpandableImagePlaceholder(sibling)) return sibling;
        if (Node* inside = querySelector(sibling, kExpandable)) return inside;
      }
      if (!_isOxfordImageGroupNoise(sibling)) return nullptr;
    }
    if (parent == boundary) return nullptr;
    current = parent;
  }
}

std::optional<std::string> _linkedExpandedImageResourceKey(const Node* image,
                                                           const std::optional<std::string>& key) {
  if (const auto own = attributeOf(image, "data-korvale-expanded-resource-key")) {
    auto normalized = _normalizeDictionaryResourceKey(*own);
    if (normalized && normalized != key) return normalized;
  }
  const Node* parent = image->parentElement();
  if (hasLocalName(parent, "a")) {
    std::optional<std::string> linked;
    if (const auto expanded = attributeOf(parent, "data-korvale-expanded-resource-key")) {
      linked = _normalizeDictionaryResourceKey(*expanded);
    }
    if (!linked) linked = _imageResourceKey(attributeOf(parent, "href"));
    if (linked && linked != key) return linked;
  }
  return std::nullopt;
}

void _materializeEmptyDictionarySymbols(Node* element) {
  for (const auto token : element->classTokens()) {
    if (auto level = oxfordLevelOfClass(token)) {
      if (isBlank(element->textContent())) element->setTextContent(*level);
      return;
    }
  }
}

bool _shouldDiscardElement(const Node* element, std::string_view name, bool preserving) {
  if (preserving) {
    if (name == "script" || name == "style") return true;
    return name == "link" && relListsStylesheet(element);
  }
  if (contains(kDiscardedElements, name)) return true;
  if (element->hasAttribute("hidden")) return true;
  static const Selector kPopupButton(".popup-button");
  bool classDiscards = false;
  for (const auto token : element->classTokens()) {
    const std::string lower = lowerCased(token);
    if (lower == "at-link" || lower == "entrymenu" || lower == "title2") return true;
    if (lower == "buttons" && querySelector(element, kPopupButton) == nullptr) return true;
    if (lower == "content" && name == "div" && _isLongmanHiddenContentBlock(element)) return true;
    if (lower == "table") {
      const Node* parent = element->parentElement();
      if (parent != nullptr && parent->hasClass("coca")) return true;
    }
    if (lower == "coca") classDiscards = true;
  }
  if (classDiscards) {
    bool iweb = false;
    for (const auto token : element->classTokens()) iweb = iweb || lowerCased(token) == "iweb";
    if (!iweb) return true;
  }
  if (const auto hidden = attributeOf(element, "aria-hidden")) {
    if (lowerCased(trimmed(*hidden)) == "true") return true;
  }
  return _hasHiddenInlineStyle(attributeOf(element, "style"));
}

void _sanitizeAttributes(Node* element, bool preserving) {
  auto& attributes = element->mutableAttributes();
  std::vector<Attribute> kept;
  kept.reserve(attributes.size());
  for (auto& attribute : attributes) {
    if (preserving) {
      std::erase(attribute.value, '\0');
      kept.push_back(std::move(attribute));
      continue;
    }
    const std::string lower = lowerCased(attribute.name);
    if (!contains(kAllowedAttributes, lower)) continue;
    std::optional<std::string> value = lower == "style"
                                           ? sanitizeDictionaryInlineStyle(attribute.value)
                                           : _boundedAttribute(attribute.value);
    if (!value) continue;
    kept.push_back({std::move(attribute.name), std::move(*value)});
  }
  attributes = std::move(kept);
}

// --- The walk ---------------------------------------------------------------------------------

class SanitizingWalk {
 public:
  SanitizingWalk(Document& document, bool allowLookupLinks, bool preserving)
      : _document(document), _allowLookupLinks(allowLookupLinks), _preserving(preserving) {}

  std::vector<DictionaryMediaReference> run(Node* fragment) {
    pushChildren(fragment);
    while (!_stack.empty()) {
      Node* node = _stack.back();
      _stack.pop_back();
      // A node that an earlier step took out of the tree is no longer part of the entry.
      if (node->parent() == nullptr) continue;
      visit(node);
    }
    return std::move(_references);
  }

 private:
  void pushChildren(Node* element) {
    for (Node* child = element->lastChild(); child != nullptr; child = child->previousSibling()) {
      _stack.push_back(child);
    }
  }

  void visit(Node* node) {
    if (node->isComment()) {
      node->remove();
      return;
    }
    if (!node->isElement()) return;
    const std::string name = lowerCased(node->name());
    if (!_preserving && removedAsOxfordPictureNoise(node, name)) {
      node->remove();
      return;
    }
    if (!_preserving && name == "img" && _hasClass(node, "fullsize")) {
      if (auto key = _imageResourceKey(attributeOf(node, "src"))) {
        _linkFollowingOxfordThumbnailToFullsize(node, *key);
      }
      node->remove();
      return;
    }
    if (_shouldDiscardElement(node, name, _preserving)) {
      node->remove();
      return;
    }
    if (!_preserving && name == "form") {
      Node* span = _document.createElement("span");
      span->setAttribute("class", "korvale-unwrapped-form");
      node->moveChildrenTo(span);
      node->replaceWith(span);
      pushChildren(span);
      return;
    }
    if (name == "img") {
      visitImage(node);
      return;
    }
    LinkTarget target;
    if (name == "a") {
      // Owned: setting attributes below may move the attribute storage.
      const std::optional<std::string> href =
          node->attribute("href") ? std::optional(*node->attribute("href")) : std::nullopt;
      if (auto key = _imageResourceKey(href)) {
        node->setAttribute("data-korvale-expanded-resource-key", *key);
      }
      if (auto key = _soundResourceKey(href)) {
        const std::string label = node->hasClass("korvale-standard-pronunciation-uk") ? "播放英音"
                                  : node->hasClass("korvale-standard-pronunciation-us")
                                      ? "播放美音"
                                      : "播放词典发音";
        node->replaceWith(makeAudioPlaceholder(_document, *key, label));
        _references.push_back({DictionaryMediaKind::audio, *key, label});
        return;
      }
      target = linkTargetOf(href);
    }
    _sanitizeAttributes(node, _preserving);
    if (!_preserving && name == "a") applyLinkTarget(node, target);
    _materializeEmptyDictionarySymbols(node);
    pushChildren(node);
  }

  static bool removedAsOxfordPictureNoise(Node* element, std::string_view name) {
    const auto id = attributeOf(element, "id");
    if (id && equalsIgnoringAsciiCase(*id, "ox-enlarge")) {
      Node* scope = _closestOxfordImageScope(element);
      if (scope != nullptr && _hasOxfordWordPicture(scope)) return true;
    }
    if (_isOxfordZoomControlElement(element)) return true;
    return name == "img" && _isOxfordZoomControlImage(element);
  }

  struct LinkTarget {
    std::optional<std::string> lookup;
    std::optional<std::string> anchor;
    std::optional<std::string> local;
    std::optional<std::string> external;
  };

  LinkTarget linkTargetOf(std::optional<std::string_view> href) const {
    LinkTarget target;
    if (_allowLookupLinks && _rewrittenLinks < kMaxLookupLinks) {
      target.lookup = dictionaryLookupTargetFromUrl(href);
      target.anchor = dictionaryLookupAnchorFromUrl(href);
    }
    if (!target.lookup) {
      target.local = dictionaryLocalAnchorTargetFromUrl(href);
      if (!target.local) target.external = dictionaryExternalLinkFromUrl(href);
    }
    return target;
  }

  void applyLinkTarget(Node* link, const LinkTarget& target) {
    if (target.lookup) {
      std::string href = "entry://" + encodedUriComponent(*target.lookup);
      if (target.anchor) href += "#" + *target.anchor;
      link->setAttribute("href", std::move(href));
      ++_rewrittenLinks;
    } else if (target.local) {
      link->setAttribute("href", "#" + *target.local);
    } else if (target.external) {
      link->setAttribute("href", *target.external);
    }
  }

  void visitImage(Node* image) {
    std::string label = _boundedAttribute(attributeOf(image, "alt")).value_or("词典插图");
    const auto key = _imageResourceKey(attributeOf(image, "src"));
    if (_preserving && !key && _isBrowserImageSource(attributeOf(image, "src"))) {
      _sanitizeAttributes(image, true);
      return;
    }
    if (key && !_preserving && _shouldSuppressOxfordImage(image)) {
      image->remove();
      return;
    }
    std::optional<std::string> paired;
    Node* earlier = nullptr;
    if (key) {
      if (!_preserving) paired = _pairedOxfordExpandedImageResourceKey(image, *key);
      earlier = _nearestExpandableImagePlaceholderBefore(image);
    }
    if (!key || (!_expandedKeys.contains(*key) && earlier == nullptr)) {
      replaceByPlaceholder(image, key, std::move(label), std::move(paired));
      return;
    }
    if (earlier != nullptr) {
      const auto earlierKey = attributeOf(earlier, "data-korvale-resource-key");
      if (earlierKey && *earlierKey != *key) {
        earlier->setAttribute("data-korvale-expanded-resource-key", *key);
      }
      _references.push_back({DictionaryMediaKind::image, *key, "放大" + label});
      _expandedKeys.insert(*key);
    }
    image->remove();
  }

  void replaceByPlaceholder(Node* image, const std::optional<std::string>& key, std::string label,
                            std::optional<std::string> paired) {
    std::optional<std::string> expanded =
        paired ? std::move(paired) : _linkedExpandedImageResourceKey(image, key);
    const bool oxfordThumbnail =
        !_preserving && (_isOxfordPrimaryThumbnail(image) ||
                         _closestElementWithClassFamily(image, "pic_thumb") != nullptr || paired);
    Node* placeholder =
        key ? makeImagePlaceholder(_document,
                                   {*key, label, imageDimension(image, "width"),
                                    imageDimension(image, "height"), expanded, oxfordThumbnail})
            : makeUnavailableImage(_document, label);
    image->replaceWith(placeholder);
    if (!_preserving) {
      _removeOxfordImageCaptionNoiseAround(placeholder);
      Node* parent = placeholder->parentElement();
      if (hasLocalName(parent, "a")) _removeOxfordImageCaptionNoiseAround(parent);
    }
    if (key) _references.push_back({DictionaryMediaKind::image, *key, label});
    if (expanded) {
      _expandedKeys.insert(*expanded);
      _references.push_back({DictionaryMediaKind::image, *expanded, "放大" + label});
    }
  }

  Document& _document;
  const bool _allowLookupLinks;
  const bool _preserving;
  std::vector<Node*> _stack;
  std::vector<DictionaryMediaReference> _references;
  std::set<std::string> _expandedKeys;
  size_t _rewrittenLinks = 0;
};

// --- Word-family glosses ----------------------------------------------------------------------

bool startsWithPartOfSpeechLabel(std::string_view gloss) {
  static constexpr std::array<std::string_view, 8> kLabels = {"n.",   "v.",   "vt.",   "vi.",
                                                              "adj.", "adv.", "prep.", "phr."};
  for (const auto label : kLabels) {
    if (startsWithIgnoringAsciiCase(gloss, label)) return true;
  }
  return false;
}

std::optional<std::string> wordOfFamilyNode(const Node* node) {
  static const Selector kWord(".wf-word");
  if (node == nullptr) return std::nullopt;
  for (const Node* child = node->firstChild(); child != nullptr; child = child->nextSibling()) {
    if (!child->isElement() || !child->hasClass("wf-row")) continue;
    const Node* word = querySelector(child, kWord);
    if (word == nullptr) return std::nullopt;
    return lowerCased(trimmed(word->textContent()));
  }
  return std::nullopt;
}

void rewriteWordFamilyGlosses(Node* fragment) {
  static const Selector kGloss(".korvale-wf .wf-gloss");
  for (Node* gloss : querySelectorAll(fragment, kGloss)) {
    std::string text =
        collapsedWhitespace(withoutRoradeVoruPrivateGlossMarkers(gloss->textContent()));
    const Node* node = gloss->parent();
    const auto word = wordOfFamilyNode(node);
    const Node* grandparent = node != nullptr ? node->parent() : nullptr;
    const auto parentWord =
        wordOfFamilyNode(grandparent != nullptr ? grandparent->parent() : nullptr);
    if (!startsWithPartOfSpeechLabel(text) && parentWord && !parentWord->empty() && word &&
        *word == *parentWord + "able") {
      text = "adj. " + text;
    }
    gloss->setTextContent(std::move(text));
  }
}

// Trims the fragment's text at both ends as the output text is trimmed, so that the tree and the
// text stay one entry. U+00A0 is written as "&nbsp;" and so survives the text's trim.
void trimFragmentText(Node* fragment) {
  const auto trimmable = [](char32_t c) { return c != 0xA0 && isTrimSpace(c); };
  while (Node* first = fragment->firstChild()) {
    if (!first->isText()) break;
    const std::string& data = first->data();
    size_t pos = 0, next = 0;
    while (pos < data.size() && trimmable(nextCodePoint(data, next = pos))) pos = next;
    if (pos < data.size()) {
      first->setData(data.substr(pos));
      break;
    }
    first->remove();
  }
  while (Node* last = fragment->lastChild()) {
    if (!last->isText()) break;
    std::string data = last->data();
    size_t end = data.size();
    while (end > 0) {
      size_t start = end - 1;
      while (start > 0 && (static_cast<unsigned char>(data[start]) & 0xC0) == 0x80) --start;
      size_t probe = start;
      if (!trimmable(nextCodePoint(data, probe))) break;
      end = start;
    }
    if (end > 0) {
      data.resize(end);
      last->setData(std::move(data));
      break;
    }
    last->remove();
  }
}

std::string _boundedHtmlOutput(std::string_view output) {
  const std::string_view cut = utf16Prefix(output, kMaxOutputCharacters);
  const size_t lastTagEnd = cut.rfind('>');
  if (lastTagEnd != std::string_view::npos &&
      utf16Length(cut.substr(0, lastTagEnd)) >= kOutputCutLookBack) {
    return std::string(cut.substr(0, lastTagEnd + 1));
  }
  return std::string(cut);
}

}  // namespace

std::string_view dictionaryMediaKindName(DictionaryMediaKind kind) {
  return kind == DictionaryMediaKind::audio ? "audio" : "image";
}

std::optional<size_t> _dictionaryHtmlTagEnd(std::string_view text, size_t start, size_t end,
                                            size_t limit) {
  end = std::min(end, text.size());
  size_t units = 0;
  char quote = 0;
  for (size_t i = start; i < end; ++i) {
    units += unitsOfByte(text[i]);
    if (units > limit) return std::nullopt;
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::nullopt;
}

BoundedDictionaryHtmlSource _boundedDictionaryHtmlSource(std::string_view source) {
  const std::string_view scanned = utf16Prefix(source, kMaxSourceCharacters);
  const size_t end = scanned.size();
  bool truncated = scanned.size() < source.size();
  size_t tags = 0;
  std::vector<std::string> open;
  std::string kept;
  bool cutOut = false;
  size_t keptFrom = 0;
  size_t stop = end;
  size_t c = 0;
  while (c < end) {
    const size_t next = source.find('<', c);
    if (next == std::string_view::npos || next >= end) break;
    c = next;
    if (++tags > kMaxSourceTags) {
      stop = c, truncated = true;
      break;
    }
    if (source.substr(c, 4) == "<!--") {
      const size_t close = source.find("-->", c + 4);
      if (close == std::string_view::npos || close + 3 > end) {
        stop = c, truncated = true;
        break;
      }
      c = close + 3;
      continue;
    }
    size_t nameAt = c + 1;
    const bool closing = nameAt < end && source[nameAt] == '/';
    if (closing) ++nameAt;
    if (nameAt >= end ||
        !(isAsciiLetter(source[nameAt]) || source[nameAt] == '!' || source[nameAt] == '?')) {
      ++c;
      continue;
    }
    auto tagEnd = _dictionaryHtmlTagEnd(source, c + 1, end, kTagEndWindow);
    if (!tagEnd) {
      const auto farEnd = _dictionaryHtmlTagEnd(source, c + 1, end, kMaxSourceCharacters);
      if (!farEnd) {
        stop = c, truncated = true;
        break;
      }
      kept.append(source.substr(keptFrom, c - keptFrom));
      cutOut = true;
      keptFrom = *farEnd + 1;
      c = *farEnd + 1;
      continue;
    }
    if (source[nameAt] != '!' && source[nameAt] != '?') {
      size_t nameEnd = nameAt;
      while (nameEnd < *tagEnd && isTagNameChar(source[nameEnd])) ++nameEnd;
      const std::string name = asciiLowerCased(source.substr(nameAt, nameEnd - nameAt));
      if (closing) {
        if (!open.empty() && open.back() == name) open.pop_back();
      } else if (!name.empty() && !contains(kVoidTagNames, name)) {
        open.push_back(name);
        if (open.size() > kMaxOpenElements) {
          stop = c, truncated = true;
          break;
        }
      }
    }
    c = *tagEnd + 1;
  }
  BoundedDictionaryHtmlSource result;
  result.truncated = truncated;
  if (cutOut) {
    result.text = std::move(kept);
    if (stop > keptFrom) result.text.append(source.substr(keptFrom, stop - keptFrom));
  } else {
    result.text = std::string(source.substr(0, stop));
  }
  return result;
}

std::optional<std::string> sanitizeDictionaryInlineStyle(std::optional<std::string_view> style) {
  if (!style) return std::nullopt;
  const std::string_view text = trimmed(*style);
  if (text.empty()) return std::nullopt;
  const std::string sheet =
      ".korvale-inline{" + std::string(utf16Prefix(text, kMaxInlineStyle)) + "}";
  const auto declarations = firstRuleDeclarations(sheet);
  if (!declarations) return std::nullopt;
  return _safeDeclarationGroup(*declarations);
}

bool usesEstablishedDictionaryPresentation(std::optional<std::string_view> dictionaryId,
                                           std::optional<std::string_view> title) {
  const std::string text =
      lowerCased(std::string(title.value_or("")) + " " + std::string(dictionaryId.value_or("")));
  static constexpr std::array<std::string_view, 7> kNames = {
      "the little dict", "little-dict", "little_dict", "牛津", "oxford", "朗文", "longman"};
  return std::any_of(kNames.begin(), kNames.end(),
                     [&](std::string_view name) { return text.find(name) != std::string::npos; });
}

SanitizedDictionaryHtml sanitizeDictionaryHtml(std::string_view input,
                                               DictionarySanitizeOptions options) {
  return sanitizeDictionaryDocument(input, options).sanitized;
}

SanitizedDictionaryDocument sanitizeDictionaryDocument(std::string_view input,
                                                       DictionarySanitizeOptions options) {
  const bool preserving = options.preserveSourceRuntime;
  const std::string valid = toValidUtf8(input);
  BoundedDictionaryHtmlSource bounded;
  if (preserving) {
    bounded.text = valid;
  } else {
    bounded = _boundedDictionaryHtmlSource(_normalizeLongmanLegacyReferences(valid));
  }
  auto document = parseHtmlFragment(bounded.text);
  Node* fragment = document->root();

  if (containsRoradeVoruPrivateGlossMarker(bounded.text)) {
    static const Selector kGlossLines(".gdc .dcn");
    for (Node* line : querySelectorAll(fragment, kGlossLines)) {
      _removeRoradeVoruPrivateGlossMarkers(line);
    }
  }
  if (bounded.text.find("korvale-wf") != std::string::npos) rewriteWordFamilyGlosses(fragment);

  SanitizedDictionaryHtml result;
  result.stylesheets = _extractDictionaryStylesheets(fragment, preserving);
  result.scripts = _extractDictionaryScripts(fragment, preserving);

  if (!preserving) {
    _normalizeRoradeVoruPronunciations(fragment);
    _normalizeRoradeVoruSummary(fragment);
    _normalizeOxfordVerbForms(fragment);
    _normalizeStandardPronunciationPairs(fragment);
    _normalizeOxfordCollapseHeaders(fragment);
    _normalizeOxfordCollapseBodies(fragment);
    _normalizeLongmanFrequencyLevels(fragment);
    _normalizeLongmanPronunciationLayout(fragment);
  }
  result.mediaReferences =
      SanitizingWalk(*document, options.allowLookupLinks, preserving).run(fragment);

  trimFragmentText(fragment);
  std::string output(trimmed(innerHtml(fragment)));
  bool outputCut = false;
  if (!preserving && utf16Length(output) > kMaxOutputCharacters) {
    output = _boundedHtmlOutput(output);
    outputCut = true;
  }
  result.truncated = outputCut || bounded.truncated;
  if (result.truncated) {
    const std::string_view notice =
        bounded.truncated ? kSourceTruncatedNotice : kOutputTruncatedNotice;
    output += "<p class=\"korvale-render-truncated\">";
    output += notice;
    output += "</p>";
    if (outputCut) {
      // The cut may fall anywhere in the tree: the tree is read back from the text.
      document = parseHtmlFragment(output);
    } else {
      Node* paragraph = document->createElement("p");
      paragraph->setAttribute("class", "korvale-render-truncated");
      paragraph->appendChild(document->createText(std::string(notice)));
      document->root()->appendChild(paragraph);
    }
  }
  result.html = std::move(output);
  return {std::move(result), std::move(document)};
}

}  // namespace korvale::app
