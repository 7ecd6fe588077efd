// A small mutable HTML tree of our own: a document fragment of elements, text and comments that
// the entry code rewrites in place. Nodes live in the document's arena and keep their address
// for the document's life; a removed node is only unlinked, so pointers held by a caller stay
// valid. Not thread-safe per document; separate documents may be used on separate threads.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace korvale::app::html {

enum class NodeKind : uint8_t { Fragment, Element, Text, Comment };
enum class Namespace : uint8_t { Html, Svg, MathMl };

struct Attribute {
  std::string name;
  std::string value;
};

class Document;

class Node {
 public:
  NodeKind kind() const { return _kind; }
  bool isElement() const { return _kind == NodeKind::Element; }
  bool isText() const { return _kind == NodeKind::Text; }
  bool isComment() const { return _kind == NodeKind::Comment; }
  Document& document() const { return *_document; }

  // Elements: local name (lower case for HTML elements) and namespace.
  const std::string& name() const { return _name; }
  bool is(std::string_view name) const { return isElement() && _name == name; }
  Namespace elementNamespace() const { return _namespace; }

  // Elements: attributes in source order. Names are compared exactly (the parser lower-cases
  // HTML attribute names).
  const std::vector<Attribute>& attributes() const { return _attributes; }
  std::vector<Attribute>& mutableAttributes() { return _attributes; }
  const std::string* attribute(std::string_view name) const;
  bool hasAttribute(std::string_view name) const { return attribute(name) != nullptr; }
  void setAttribute(std::string_view name, std::string value);
  void removeAttribute(std::string_view name);

  // Class tokens: the class attribute split at ASCII white space, in attribute order.
  std::vector<std::string_view> classTokens() const;
  bool hasClass(std::string_view token) const;  // exact case, as CSS selectors match
  bool hasClassIgnoringCase(std::string_view token) const;
  void addClass(std::string_view token);  // appended unless already present

  // Text and comments: their data.
  const std::string& data() const { return _data; }
  void setData(std::string data) { _data = std::move(data); }

  Node* parent() const { return _parent; }
  Node* parentElement() const;
  Node* firstChild() const { return _firstChild; }
  Node* lastChild() const { return _lastChild; }
  Node* previousSibling() const { return _previousSibling; }
  Node* nextSibling() const { return _nextSibling; }
  Node* firstElementChild() const;
  Node* previousElementSibling() const;
  Node* nextElementSibling() const;
  bool hasChildNodes() const { return _firstChild != nullptr; }
  bool hasElementChildren() const { return firstElementChild() != nullptr; }
  std::vector<Node*> childNodes() const;
  std::vector<Node*> elementChildren() const;
  // True when `ancestor` is a proper ancestor of this node.
  bool isDescendantOf(const Node* ancestor) const;

  // The next node in document order below `scope`, or null past the end of `scope`.
  Node* nextInTree(const Node* scope) const;
  // Like nextInTree, but skips this node's own subtree.
  Node* nextSkippingChildren(const Node* scope) const;

  // The concatenated data of every text node at or below this node.
  std::string textContent() const;
  // Replaces every child by one text node (none for empty text).
  void setTextContent(std::string text);

  void appendChild(Node* child);
  void prependChild(Node* child);
  void insertBefore(Node* child, Node* reference);  // reference null: append
  void insertAfter(Node* child, Node* reference);
  void remove();  // unlinks this node (with its subtree) from its parent
  void replaceWith(Node* replacement);
  // Replaces this node by its own children, at its place.
  void unwrap();
  // Moves every child of this node to the end of `target`.
  void moveChildrenTo(Node* target);

 private:
  friend class Document;
  Node(Document* document, NodeKind kind) : _kind(kind), _document(document) {}

  NodeKind _kind;
  Namespace _namespace = Namespace::Html;
  Document* _document;
  std::string _name;
  std::string _data;
  std::vector<Attribute> _attributes;
  Node* _parent = nullptr;
  Node* _firstChild = nullptr;
  Node* _lastChild = nullptr;
  Node* _previousSibling = nullptr;
  Node* _nextSibling = nullptr;
};

class Document {
 public:
  Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The fragment that holds the parsed nodes.
  Node* root() const { return _root; }

  Node* createElement(std::string name, Namespace ns = Namespace::Html);
  Node* createText(std::string data);
  Node* createComment(std::string data);
  // A copy of `node` (an element, text or comment) without its children.
  Node* shallowCopy(const Node* node);
  Node* deepCopy(const Node* node);

 private:
  Node* allocate(NodeKind kind);

  std::deque<Node> _nodes;
  Node* _root;
};

// True for the void elements of HTML, which have neither children nor an end tag.
bool isVoidElement(std::string_view name);

}  // namespace korvale::app::html
