// Oxford learner's dictionary markup: collapsible boxes, verb-form tables, and the picture rules
// (thumbnails, full-size copies, word pictures, zoom buttons) that the sanitiser's walk consults.
#include <algorithm>
#include <array>

#include "entry_markup.hpp"
#include "html_selector.hpp"
#include "html_text.hpp"

namespace korvale::app {

using namespace html;

namespace {

bool containsZoomWord(std::string_view lowerText) {
  static constexpr std::array<std::string_view, 4> kWords = {"zoom", "enlarge", "magnif", "plus"};
  for (const auto word : kWords) {
    if (lowerText.find(word) != std::string_view::npos) return true;
  }
  return false;
}

void appendPresent(std::string& joined, const Node* element, std::string_view name) {
  if (const std::string* value = element->attribute(name)) {
    if (!joined.empty()) joined.push_back(' ');
    joined += *value;
  }
}

bool hasPictureAncestry(Node* element) {
  if (_closestElementWithId(element) != nullptr) return true;
  if (_closestElementWithClass(element, "pic") != nullptr) return true;
  if (_closestElementWithClass(element, "oxford-picture") != nullptr) return true;
  return _closestElementWithClassFamily(element, "pic_thumb") != nullptr ||
         _closestElementWithClassFamily(element, "big_pic") != nullptr;
}

bool isWhiteText(const Node* node) {
  if (node->isElement() || node->isText()) return isBlank(node->textContent());
  return true;
}

// The first match of "^\s*[+＋]\s*" removed, then trimmed.
std::string withoutLeadingPlus(std::string_view text) {
  size_t pos = 0;
  size_t next = 0;
  while (pos < text.size() && isRegexSpace(nextCodePoint(text, next = pos))) pos = next;
  if (text.substr(pos).starts_with("+")) {
    pos += 1;
  } else if (text.substr(pos).starts_with("\xEF\xBC\x8B")) {  // U+FF0B
    pos += 3;
  } else {
    return std::string(trimmed(text));
  }
  return std::string(trimmed(text.substr(pos)));
}

void _markOxfordVerbFormAncestors(Node* table) {
  for (Node* node = table->parentElement(); node != nullptr; node = node->parentElement()) {
    if (node->hasClass("body")) node->addClass("korvale-verbforms-body");
    if (const auto unbox = attributeOf(node, "unbox")) {
      if (lowerCased(trimmed(*unbox)) == "verbforms") node->addClass("korvale-verbforms-collapse");
    }
  }
}

bool _shouldIndentOxfordCollapse(const Node* box) {
  const Node* parent = box->parentElement();
  if (parent != nullptr && (parent->name() == "ol" || parent->hasClass("senses_multiple") ||
                            parent->hasClass("sense_single"))) {
    return true;
  }
  const Node* previous = box->previousElementSibling();
  if (previous != nullptr && previous->name() == "li") return true;
  for (; previous != nullptr; previous = previous->previousElementSibling()) {
    if (previous->name() == "ol" || previous->hasClass("sense") ||
        previous->hasClass("sense_single") || previous->hasClass("senses_multiple") ||
        previous->hasClass("korvale-oxford-indented-collapse")) {
      return true;
    }
  }
  return false;
}

Node* _wrapOxfordImplicitCollapseBody(Node* title) {
  if (title == nullptr) return nullptr;
  Node* parent = title->parentElement();
  if (parent == nullptr || parent->lastChild() == title) return nullptr;
  bool allWhite = true;
  for (Node* node = title->nextSibling(); node != nullptr; node = node->nextSibling()) {
    allWhite = allWhite && isWhiteText(node);
  }
  if (allWhite) return nullptr;
  Node* body = parent->document().createElement("span");
  body->setAttribute("class", "body");
  while (title->nextSibling() != nullptr) body->appendChild(title->nextSibling());
  parent->appendChild(body);
  return body;
}

void _normalizeOxfordCollocationBody(Node* body) {
  static const Selector kLists("ul, ol");
  static const Selector kAny("*");
  Document& document = body->document();
  for (Node* list : querySelectorAll(body, kLists)) {
    Node* inline_ = document.createElement("span");
    inline_->setAttribute("class", "korvale-oxford-inline-list");
    for (Node* item : list->elementChildren()) {
      if (item->name() != "li") continue;
      Node* span = document.createElement("span");
      span->setAttribute("class", "korvale-oxford-inline-item");
      std::string text = item->textContent();
      if (!trimmed(text).starts_with("\xE2\x80\xA2")) {  // "•"
        span->appendChild(document.createText("\xE2\x80\xA2 "));
      }
      item->moveChildrenTo(span);
      inline_->appendChild(span);
      inline_->appendChild(document.createText(" "));
    }
    list->replaceWith(inline_);
  }
  for (Node* element : querySelectorAll(body, kAny)) {
    if (element->parent() == nullptr) continue;
    if (lowerCased(trimmedText(element)) == "see full entry") element->remove();
  }
}

}  // namespace

// --- Picture predicates -------------------------------------------------------------------------

bool _isOxfordFullsizeImage(const Node* element) {
  return _hasClass(element, "fullsize");
}

bool _isOxfordPrimaryThumbnail(Node* element) {
  return _hasClass(element, "thumb") && _closestElementWithId(element) != nullptr;
}

bool _isOxfordThumbnailImage(Node* element) {
  return _isOxfordPrimaryThumbnail(element) ||
         _closestElementWithClassFamily(element, "pic_thumb") != nullptr;
}

bool _hasOxfordWordPicture(Node* scope) {
  if (scope == nullptr) return false;
  for (Node* node = scope->firstChild(); node != nullptr; node = node->nextInTree(scope)) {
    if (!node->isElement()) continue;
    if (!_hasClassFamily(node, "pic_thumb") && !_hasClassFamily(node, "big_pic")) continue;
    for (Node* inner = node->firstChild(); inner != nullptr; inner = inner->nextInTree(node)) {
      if (inner->is("img") ||
          (inner->isElement() && inner->hasClass("korvale-image-placeholder"))) {
        return true;
      }
    }
  }
  return false;
}

bool _hasOxfordPrimaryThumbnail(Node* element) {
  static const Selector kPrimary("#ox-enlarge img.thumb, #ox-enlarge .korvale-image-placeholder");
  return querySelector(element, kPrimary) != nullptr;
}

Node* _closestOxfordImageScope(Node* element) {
  for (const auto name : {"sense", "idm-g", "pv-g", "subsense", "entry"}) {
    if (Node* scope = _closestElementWithClass(element, name)) return scope;
  }
  return element->parentElement();
}

bool _isOxfordZoomControlImage(Node* image) {
  std::string joined;
  for (const auto name : {"src", "alt", "title", "id", "class"}) appendPresent(joined, image, name);
  if (const Node* parent = image->parentElement()) appendPresent(joined, parent, "class");
  const std::string lower = lowerCased(joined);
  if (lower.empty() || !containsZoomWord(lower)) return false;
  if (_isOxfordFullsizeImage(image)) return false;
  return !_isOxfordThumbnailImage(image);
}

bool _isOxfordZoomControlElement(Node* element) {
  if (element->is("img")) return false;
  // Every condition must hold; the cheap one on the ancestry goes first.
  if (!hasPictureAncestry(element)) return false;
  bool hasImages = false;
  bool allZoom = true;
  for (Node* node = element->firstChild(); node != nullptr; node = node->nextInTree(element)) {
    if (!node->isElement()) continue;
    if (node->hasClass("korvale-image-placeholder")) return false;
    if (node->is("img")) {
      hasImages = true;
      allZoom = allZoom && _isOxfordZoomControlImage(node);
    }
  }
  if (hasImages && !allZoom) return false;
  const bool allZoomImages = hasImages && allZoom;
  if (!allZoomImages) {
    std::string joined;
    for (const auto name : {"id", "class", "title", "aria-label", "href"}) {
      appendPresent(joined, element, name);
    }
    const std::string text = element->textContent();
    if (!text.empty()) {
      if (!joined.empty()) joined.push_back(' ');
      joined += text;
    }
    const std::string lower = lowerCased(joined);
    if (lower.empty() || !containsZoomWord(lower)) return false;
  }
  return true;
}

bool _shouldSuppressOxfordImage(Node* image) {
  if (_isOxfordZoomControlImage(image) || _isOxfordFullsizeImage(image)) return true;
  if (_isOxfordPrimaryThumbnail(image) && _hasOxfordWordPicture(_closestOxfordImageScope(image))) {
    return true;
  }
  if (_closestElementWithClassFamily(image, "big_pic") != nullptr) return true;
  if (_closestElementWithClassFamily(image, "pic_thumb") == nullptr) return false;
  Node* sense = _closestElementWithClass(image, "sense");
  if (sense != nullptr && _hasOxfordPrimaryThumbnail(sense)) return !_hasOxfordWordPicture(sense);
  return false;
}

std::optional<std::string> _firstOxfordBigPicResourceKey(Node* element) {
  if (element == nullptr) return std::nullopt;
  for (Node* node = element->firstChild(); node != nullptr; node = node->nextInTree(element)) {
    if (!node->is("img") || _closestElementWithClassFamily(node, "big_pic") == nullptr) continue;
    if (auto key = _imageResourceKey(attributeOf(node, "src"))) return key;
  }
  return std::nullopt;
}

std::optional<std::string> _pairedOxfordExpandedImageResourceKey(Node* image,
                                                                 std::string_view ownKey) {
  if (_isOxfordPrimaryThumbnail(image)) {
    if (Node* sense = _closestElementWithClass(image, "sense")) {
      auto key = _firstOxfordBigPicResourceKey(sense);
      if (key && *key != ownKey) return key;
    }
  }
  if (Node* family = _closestElementWithClassFamily(image, "pic_thumb")) {
    Node* picture = _closestElementWithClass(family, "pic");
    if (picture == nullptr) picture = family->parentElement();
    auto key = _firstOxfordBigPicResourceKey(picture);
    if (key && *key != ownKey) return key;
  }
  return std::nullopt;
}

void _linkFollowingOxfordThumbnailToFullsize(Node* image, std::string_view key) {
  static const Selector kThumb("img.thumb");
  if (image->parentElement() == nullptr) return;
  for (Node* sibling = image->nextSibling(); sibling != nullptr; sibling = sibling->nextSibling()) {
    if (!sibling->isElement()) continue;
    Node* thumbnail = nullptr;
    if (_hasClass(sibling, "thumb") && _closestElementWithId(sibling) != nullptr) {
      thumbnail = sibling;
    } else {
      thumbnail = querySelector(sibling, kThumb);
    }
    if (thumbnail != nullptr) {
      thumbnail->setAttribute("data-korvale-expanded-resource-key", std::string(key));
      return;
    }
    if (!_isOxfordImageGroupNoise(sibling)) return;
  }
}

void _removeOxfordImageCaptionNoiseAround(Node* element) {
  if (element->parentElement() == nullptr) return;
  const auto captionIn = [](Node* start, bool forward) -> Node* {
    for (Node* node = start; node != nullptr;
         node = forward ? node->nextSibling() : node->previousSibling()) {
      const std::string text = trimmedText(node);
      if (text.empty()) continue;
      return lowerCased(text) == "enlarge image" ? node : nullptr;
    }
    return nullptr;
  };
  Node* before = captionIn(element->previousSibling(), false);
  Node* after = captionIn(element->nextSibling(), true);
  if (before != nullptr) before->remove();
  if (after != nullptr) after->remove();
}

bool _isOxfordImageGroupNoise(const Node* node) {
  const std::string text =
      collapsedWhitespace(node->isComment() ? node->data() : node->textContent());
  if (text.empty() || equalsIgnoringAsciiCase(text, "enlarge image")) return true;
  if (utf16Length(text) > 80) return false;
  static constexpr std::array<std::string_view, 6> kEnds = {".", "!", "?", "。", "！", "？"};
  for (const auto end : kEnds) {
    if (text.find(end) != std::string::npos) return false;
  }
  return true;
}

// --- Tree normalisers ---------------------------------------------------------------------------

void _normalizeOxfordVerbForms(Node* fragment) {
  static const Selector kTables("table.verb_forms_table");
  static const Selector kRows("tr.verb_form");
  Document& document = fragment->document();
  for (Node* table : querySelectorAll(fragment, kTables)) {
    const auto rows = querySelectorAll(table, kRows);
    if (rows.empty()) continue;
    Node* forms = document.createElement("div");
    forms->setAttribute("class", "korvale-verb-forms");
    bool received = false;
    for (Node* row : rows) {
      std::vector<Node*> cells;
      for (Node* child : row->elementChildren()) {
        if (lowerCased(child->name()) == "td") cells.push_back(child);
      }
      if (cells.empty()) continue;
      Node* formRow = document.createElement("div");
      formRow->setAttribute("class", "korvale-verb-form-row");
      Node* word = document.createElement("div");
      word->setAttribute("class", "korvale-verb-form-word");
      cells[0]->moveChildrenTo(word);
      formRow->appendChild(word);
      if (cells.size() > 1) {
        Node* pronunciations = document.createElement("div");
        pronunciations->setAttribute("class", "korvale-verb-form-pronunciations");
        cells[1]->moveChildrenTo(pronunciations);
        formRow->appendChild(pronunciations);
      }
      forms->appendChild(formRow);
      received = true;
    }
    if (!received) continue;
    _markOxfordVerbFormAncestors(table);
    table->replaceWith(forms);
  }
}

void _normalizeOxfordCollapseHeaders(Node* fragment) {
  static const Selector kBoxes(".collapse");
  static const Selector kTitle(".box_title");
  std::vector<const Node*> candidates;
  bool senseSeen = false;
  for (Node* node = fragment->firstChild(); node != nullptr; node = node->nextInTree(fragment)) {
    if (!node->isElement()) continue;
    if (senseSeen && node->hasClass("collapse")) candidates.push_back(node);
    if (node->hasClass("sense") || node->hasClass("sense_single") ||
        node->hasClass("senses_multiple")) {
      senseSeen = true;
    }
  }
  size_t marked = 0;
  for (Node* box : querySelectorAll(fragment, kBoxes)) {
    const Node* title = querySelector(box, kTitle);
    if (title == nullptr || isBlank(title->textContent())) continue;
    box->addClass("korvale-collapsible");
    const bool candidate = std::find(candidates.begin(), candidates.end(), box) != candidates.end();
    if (candidate || _shouldIndentOxfordCollapse(box)) {
      box->addClass("korvale-oxford-indented-collapse");
    }
    box->setAttribute("data-korvale-collapse-id", "c" + std::to_string(marked++));
  }
}

void _normalizeOxfordCollapseBodies(Node* fragment) {
  static const Selector kCollapsible(".korvale-collapsible");
  static const Selector kTitle(".box_title");
  static const Selector kBody(".body");
  for (Node* box : querySelectorAll(fragment, kCollapsible)) {
    Node* title = querySelector(box, kTitle);
    const std::string heading =
        title != nullptr ? lowerCased(withoutLeadingPlus(title->textContent())) : std::string();
    Node* body = querySelector(box, kBody);
    if (body == nullptr) body = _wrapOxfordImplicitCollapseBody(title);
    if (body == nullptr) continue;
    body->addClass("korvale-oxford-collapse-body");
    if (heading.find("collocation") != std::string::npos) {
      body->addClass("korvale-oxford-collocations-body");
      _normalizeOxfordCollocationBody(body);
    } else if (heading.find("extra example") != std::string::npos) {
      body->addClass("korvale-oxford-examples-body");
    } else if (heading.find("word origin") != std::string::npos) {
      body->addClass("korvale-oxford-origin-body");
    }
  }
}

}  // namespace korvale::app
