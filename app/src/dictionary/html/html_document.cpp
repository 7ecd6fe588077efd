#include "html_document.hpp"

#include <algorithm>
#include <array>

#include "html_text.hpp"

namespace korvale::app::html {

namespace {

bool isAsciiWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Calls `visit` for every class token in order; stops when it returns true.
template <typename Visit>
bool forEachClassToken(const std::string* classes, Visit&& visit) {
  if (classes == nullptr) return false;
  const std::string_view text(*classes);
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && isAsciiWhitespace(text[pos])) ++pos;
    const size_t start = pos;
    while (pos < text.size() && !isAsciiWhitespace(text[pos])) ++pos;
    if (pos > start && visit(text.substr(start, pos - start))) return true;
  }
  return false;
}

}  // namespace

const std::string* Node::attribute(std::string_view name) const {
  for (const auto& attribute : _attributes) {
    if (attribute.name == name) return &attribute.value;
  }
  return nullptr;
}

void Node::setAttribute(std::string_view name, std::string value) {
  for (auto& attribute : _attributes) {
    if (attribute.name == name) {
      attribute.value = std::move(value);
      return;
    }
  }
  _attributes.push_back({std::string(name), std::move(value)});
}

void Node::removeAttribute(std::string_view name) {
  std::erase_if(_attributes, [&](const Attribute& a) { return a.name == name; });
}

std::vector<std::string_view> Node::classTokens() const {
  std::vector<std::string_view> tokens;
  forEachClassToken(attribute("class"), [&](std::string_view token) {
    tokens.push_back(token);
    return false;
  });
  return tokens;
}

bool Node::hasClass(std::string_view token) const {
  return forEachClassToken(attribute("class"), [&](std::string_view t) { return t == token; });
}

bool Node::hasClassIgnoringCase(std::string_view token) const {
  return forEachClassToken(attribute("class"), [&](std::string_view t) {
    if (equalsIgnoringAsciiCase(t, token)) return true;
    // Class names of the markup are ASCII in practice; others fall back to full lower-casing.
    const auto nonAscii = [](std::string_view s) {
      return std::any_of(s.begin(), s.end(), [](char c) { return (c & 0x80) != 0; });
    };
    return (nonAscii(t) || nonAscii(token)) && lowerCased(t) == lowerCased(token);
  });
}

void Node::addClass(std::string_view token) {
  if (hasClass(token)) return;
  const std::string* classes = attribute("class");
  if (classes == nullptr || isBlank(*classes)) {
    setAttribute("class", std::string(token));
    return;
  }
  std::string joined = *classes;
  if (!isAsciiWhitespace(joined.back())) joined.push_back(' ');
  joined.append(token);
  setAttribute("class", std::move(joined));
}

Node* Node::parentElement() const {
  return _parent != nullptr && _parent->isElement() ? _parent : nullptr;
}

Node* Node::firstElementChild() const {
  for (Node* child = _firstChild; child != nullptr; child = child->_nextSibling) {
    if (child->isElement()) return child;
  }
  return nullptr;
}

Node* Node::previousElementSibling() const {
  for (Node* sibling = _previousSibling; sibling != nullptr; sibling = sibling->_previousSibling) {
    if (sibling->isElement()) return sibling;
  }
  return nullptr;
}

Node* Node::nextElementSibling() const {
  for (Node* sibling = _nextSibling; sibling != nullptr; sibling = sibling->_nextSibling) {
    if (sibling->isElement()) return sibling;
  }
  return nullptr;
}

std::vector<Node*> Node::childNodes() const {
  std::vector<Node*> nodes;
  for (Node* child = _firstChild; child != nullptr; child = child->_nextSibling) {
    nodes.push_back(child);
  }
  return nodes;
}

std::vector<Node*> Node::elementChildren() const {
  std::vector<Node*> nodes;
  for (Node* child = _firstChild; child != nullptr; child = child->_nextSibling) {
    if (child->isElement()) nodes.push_back(child);
  }
  return nodes;
}

bool Node::isDescendantOf(const Node* ancestor) const {
  for (const Node* node = _parent; node != nullptr; node = node->_parent) {
    if (node == ancestor) return true;
  }
  return false;
}

Node* Node::nextInTree(const Node* scope) const {
  if (_firstChild != nullptr) return _firstChild;
  return nextSkippingChildren(scope);
}

Node* Node::nextSkippingChildren(const Node* scope) const {
  for (const Node* node = this; node != nullptr && node != scope; node = node->_parent) {
    if (node->_nextSibling != nullptr) return node->_nextSibling;
  }
  return nullptr;
}

std::string Node::textContent() const {
  if (isText()) return _data;
  std::string text;
  for (const Node* node = _firstChild; node != nullptr; node = node->nextInTree(this)) {
    if (node->isText()) text += node->_data;
  }
  return text;
}

void Node::setTextContent(std::string text) {
  while (_firstChild != nullptr) _firstChild->remove();
  if (!text.empty()) appendChild(_document->createText(std::move(text)));
}

void Node::appendChild(Node* child) {
  insertBefore(child, nullptr);
}

void Node::prependChild(Node* child) {
  insertBefore(child, _firstChild);
}

void Node::insertBefore(Node* child, Node* reference) {
  if (child == reference) return;
  child->remove();
  child->_parent = this;
  child->_nextSibling = reference;
  child->_previousSibling = reference != nullptr ? reference->_previousSibling : _lastChild;
  if (child->_previousSibling != nullptr) {
    child->_previousSibling->_nextSibling = child;
  } else {
    _firstChild = child;
  }
  if (reference != nullptr) {
    reference->_previousSibling = child;
  } else {
    _lastChild = child;
  }
}

void Node::insertAfter(Node* child, Node* reference) {
  if (child == reference) return;
  insertBefore(child, reference != nullptr ? reference->_nextSibling : _firstChild);
}

void Node::remove() {
  if (_parent == nullptr) return;
  if (_previousSibling != nullptr) {
    _previousSibling->_nextSibling = _nextSibling;
  } else {
    _parent->_firstChild = _nextSibling;
  }
  if (_nextSibling != nullptr) {
    _nextSibling->_previousSibling = _previousSibling;
  } else {
    _parent->_lastChild = _previousSibling;
  }
  _parent = nullptr;
  _previousSibling = nullptr;
  _nextSibling = nullptr;
}

void Node::replaceWith(Node* replacement) {
  if (_parent == nullptr || replacement == this) return;
  _parent->insertBefore(replacement, this);
  remove();
}

void Node::unwrap() {
  if (_parent == nullptr) return;
  while (_firstChild != nullptr) _parent->insertBefore(_firstChild, this);
  remove();
}

void Node::moveChildrenTo(Node* target) {
  while (_firstChild != nullptr) target->appendChild(_firstChild);
}

Document::Document() : _root(allocate(NodeKind::Fragment)) {}

Node* Document::allocate(NodeKind kind) {
  _nodes.push_back(Node(this, kind));
  return &_nodes.back();
}

Node* Document::createElement(std::string name, Namespace ns) {
  Node* node = allocate(NodeKind::Element);
  node->_name = std::move(name);
  node->_namespace = ns;
  return node;
}

Node* Document::createText(std::string data) {
  Node* node = allocate(NodeKind::Text);
  node->_data = std::move(data);
  return node;
}

Node* Document::createComment(std::string data) {
  Node* node = allocate(NodeKind::Comment);
  node->_data = std::move(data);
  return node;
}

Node* Document::shallowCopy(const Node* node) {
  Node* copy = allocate(node->_kind);
  copy->_name = node->_name;
  copy->_namespace = node->_namespace;
  copy->_data = node->_data;
  copy->_attributes = node->_attributes;
  return copy;
}

Node* Document::deepCopy(const Node* node) {
  Node* top = shallowCopy(node);
  // Walks the source subtree and mirrors each step in the copy, without recursion.
  Node* copyParent = top;
  const Node* source = node->_firstChild;
  while (source != nullptr) {
    Node* copy = shallowCopy(source);
    copyParent->appendChild(copy);
    if (source->_firstChild != nullptr) {
      copyParent = copy;
      source = source->_firstChild;
      continue;
    }
    while (source != node && source->_nextSibling == nullptr) {
      source = source->_parent;
      copyParent = copyParent->_parent;
    }
    if (source == node) break;
    source = source->_nextSibling;
  }
  return top;
}

bool isVoidElement(std::string_view name) {
  static constexpr std::array<std::string_view, 18> kVoid = {
      "area", "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame", "hr",
      "img",  "input", "keygen",   "link",    "meta", "param", "source", "track", "wbr"};
  return std::find(kVoid.begin(), kVoid.end(), name) != kVoid.end();
}

}  // namespace korvale::app::html
