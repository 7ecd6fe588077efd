#include "entry_markup.hpp"

#include "dictionary_links.hpp"
#include "html_text.hpp"

namespace korvale::app {

using namespace html;

bool _hasClass(const Node* element, std::string_view name) {
  return element != nullptr && element->isElement() && element->hasClassIgnoringCase(name);
}

bool _hasAncestorClass(const Node* element) {
  for (const Node* node = element->parentElement(); node != nullptr; node = node->parentElement()) {
    if (_hasClass(node, "entry")) return true;
  }
  return false;
}

bool _hasClassFamily(const Node* element, std::string_view family) {
  if (element == nullptr || !element->isElement()) return false;
  const std::string lowerFamily = lowerCased(family);
  for (const auto token : element->classTokens()) {
    const std::string lower = lowerCased(token);
    if (lower == lowerFamily) return true;
    if (lower.size() > lowerFamily.size() && lower.starts_with(lowerFamily) &&
        lower[lowerFamily.size()] == '_') {
      return true;
    }
  }
  return false;
}

Node* _closestElementWithClassFamily(Node* element, std::string_view family) {
  for (Node* node = element; node != nullptr && node->isElement(); node = node->parentElement()) {
    if (_hasClassFamily(node, family)) return node;
  }
  return nullptr;
}

Node* _closestElementWithClass(Node* element, std::string_view name) {
  for (Node* node = element; node != nullptr && node->isElement(); node = node->parentElement()) {
    if (_hasClass(node, name)) return node;
  }
  return nullptr;
}

Node* _closestElementWithId(Node* element) {
  for (Node* node = element; node != nullptr && node->isElement(); node = node->parentElement()) {
    const std::string* id = node->attribute("id");
    if (id != nullptr && equalsIgnoringAsciiCase(*id, "ox-enlarge")) return node;
  }
  return nullptr;
}

Node* _previousElementSibling(const Node* node) {
  if (node->parentElement() == nullptr) return nullptr;
  return node->previousElementSibling();
}

Node* _nextElementSibling(const Node* element) {
  if (element->parentElement() == nullptr) return nullptr;
  return element->nextElementSibling();
}

bool relListsStylesheet(const Node* link) {
  const std::string* rel = link->attribute("rel");
  if (rel == nullptr) return false;
  const std::string lower = lowerCased(*rel);
  size_t pos = 0;
  while (pos < lower.size()) {
    size_t next = pos;
    if (isRegexSpace(nextCodePoint(lower, next))) {
      pos = next;
      continue;
    }
    const size_t start = pos;
    while (pos < lower.size()) {
      next = pos;
      if (isRegexSpace(nextCodePoint(lower, next))) break;
      pos = next;
    }
    if (std::string_view(lower).substr(start, pos - start) == "stylesheet") return true;
  }
  return false;
}

bool hasLocalName(const Node* node, std::string_view name) {
  return node != nullptr && node->isElement() && node->name() == name;
}

std::optional<std::string_view> attributeOf(const Node* element, std::string_view name) {
  const std::string* value = element->attribute(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(*value);
}

std::string trimmedText(const Node* node) {
  if (node == nullptr) return {};
  return std::string(trimmed(node->textContent()));
}

std::optional<std::string> _normalizeDictionaryResourceKey(std::string_view raw) {
  auto decoded = percentDecoded(raw);
  if (!decoded) return std::nullopt;
  std::string_view text = trimmed(*decoded);
  if (text.starts_with("//") || text.starts_with("\\\\") || startsWithUriScheme(text)) {
    return std::nullopt;
  }
  std::string key;
  key.reserve(text.size());
  for (const char c : text) {
    const char normalized = c == '\\' ? '/' : c;
    if (normalized == '/' && !key.empty() && key.back() == '/') continue;
    key.push_back(normalized);
  }
  if (key.starts_with("./")) {
    size_t cut = 2;
    while (cut < key.size() && key[cut] == '/') ++cut;
    key.erase(0, cut);
  }
  key = std::string(trimmed(key));
  const size_t length = utf16Length(key);
  if (length < 1 || length > 512 || key.find_first_of("?#") != std::string::npos ||
      key.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  size_t start = 0;
  while (true) {
    const size_t slash = key.find('/', start);
    const std::string_view segment(key.data() + start,
                                   (slash == std::string::npos ? key.size() : slash) - start);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return key;
}

std::optional<std::string> _imageResourceKey(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string_view text = trimmed(*value);
  if (text.empty() || text.starts_with("//") || text.starts_with("\\\\") ||
      startsWithUriScheme(text)) {
    return std::nullopt;
  }
  if (text.size() >= 3 && isAsciiLetter(text[0]) && text[1] == ':' &&
      (text[2] == '/' || text[2] == '\\')) {
    return std::nullopt;
  }
  while (!text.empty() && (text[0] == '/' || text[0] == '\\')) text.remove_prefix(1);
  return _normalizeDictionaryResourceKey(text);
}

std::optional<std::string> _soundResourceKey(std::optional<std::string_view> href) {
  if (!href) return std::nullopt;
  std::string_view text = trimmed(*href);
  if (!startsWithIgnoringAsciiCase(text, "sound:")) return std::nullopt;
  text.remove_prefix(6);
  if (text.starts_with("\\\\")) return std::nullopt;
  while (!text.empty() && (text[0] == '/' || text[0] == '\\')) text.remove_prefix(1);
  return _normalizeDictionaryResourceKey(text);
}

std::optional<std::string> _boundedAttribute(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string text(*value);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) <= 0x1F || c == 0x7F) c = ' ';
  }
  const std::string_view kept = trimmed(text);
  if (kept.empty()) return std::nullopt;
  return std::string(utf16Prefix(kept, 512));
}

bool containsRoradeVoruPrivateGlossMarker(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0xE0) {
      ++pos;
      continue;
    }
    const char32_t c = nextCodePoint(text, pos);
    if ((c >= 0xE000 && c <= 0xF8FF) || c == 0xFFFD) return true;
  }
  return false;
}

std::string withoutRoradeVoruPrivateGlossMarkers(std::string_view text) {
  if (!containsRoradeVoruPrivateGlossMarker(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t c = nextCodePoint(text, pos);
    if ((c >= 0xE000 && c <= 0xF8FF) || c == 0xFFFD) continue;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

void _removeRoradeVoruPrivateGlossMarkers(Node* node) {
  if (node->isText()) {
    node->setData(withoutRoradeVoruPrivateGlossMarkers(node->data()));
    return;
  }
  for (Node* child = node->firstChild(); child != nullptr; child = child->nextInTree(node)) {
    if (child->isText()) child->setData(withoutRoradeVoruPrivateGlossMarkers(child->data()));
  }
}

std::optional<std::string> oxfordLevelOfClass(std::string_view token) {
  if (token.size() != 10 || !token.starts_with("ox3ksym_")) return std::nullopt;
  const char level = token[8];
  const char grade = token[9];
  if ((level != 'a' && level != 'b' && level != 'c') || (grade != '1' && grade != '2')) {
    return std::nullopt;
  }
  return std::string{static_cast<char>(level - 'a' + 'A'), grade};
}

}  // namespace korvale::app
