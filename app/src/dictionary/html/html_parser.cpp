#include "html_parser.hpp"

#include <gumbo.h>

#include <string>
#include <utility>

#include "html_text.hpp"

namespace korvale::app::html {

namespace {

Namespace namespaceOf(GumboNamespaceEnum ns) {
  switch (ns) {
    case GUMBO_NAMESPACE_SVG:
      return Namespace::Svg;
    case GUMBO_NAMESPACE_MATHML:
      return Namespace::MathMl;
    case GUMBO_NAMESPACE_HTML:
      break;
  }
  return Namespace::Html;
}

// The tag name as the tokenizer reads it from the element's source tag: after "<" (or "</" for
// an element an end tag created), up to white space, "/" or ">", ASCII lower-cased. gumbo's own
// helper keeps the whole text of an end tag, attributes included, which must never become a name.
std::string nameFromSourceTag(GumboStringPiece piece) {
  std::string_view text(piece.data, piece.length);
  if (text.starts_with('<')) text.remove_prefix(1);
  if (text.starts_with('/')) text.remove_prefix(1);
  size_t end = 0;
  while (end < text.size()) {
    const char c = text[end];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '/' || c == '>') break;
    ++end;
  }
  return asciiLowerCased(text.substr(0, end));
}

std::string elementName(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN && element.tag_namespace != GUMBO_NAMESPACE_SVG) {
    return gumbo_normalized_tagname(element.tag);
  }
  std::string name =
      element.original_tag.length > 0 ? nameFromSourceTag(element.original_tag) : std::string();
  if (element.tag_namespace == GUMBO_NAMESPACE_SVG && !name.empty()) {
    const GumboStringPiece piece{name.data(), name.size()};
    if (const char* svg = gumbo_normalize_svg_tagname(&piece)) return svg;
  }
  if (name.empty() && element.tag != GUMBO_TAG_UNKNOWN)
    return gumbo_normalized_tagname(element.tag);
  // An element the parser made without a source tag of its own has no usable name.
  return name.empty() ? std::string("span") : name;
}

std::string attributeName(const GumboAttribute& attribute) {
  switch (attribute.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK:
      return std::string("xlink:") + attribute.name;
    case GUMBO_ATTR_NAMESPACE_XML:
      return std::string("xml:") + attribute.name;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
      if (std::string_view(attribute.name) == "xmlns") return attribute.name;
      return std::string("xmlns:") + attribute.name;
    case GUMBO_ATTR_NAMESPACE_NONE:
      break;
  }
  return attribute.name;
}

Node* convertNode(Document& document, const GumboNode* source) {
  switch (source->type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
      const GumboElement& element = source->v.element;
      Node* node = document.createElement(elementName(element), namespaceOf(element.tag_namespace));
      auto& attributes = node->mutableAttributes();
      attributes.reserve(element.attributes.length);
      for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        attributes.push_back({attributeName(*attribute), attribute->value});
      }
      return node;
    }
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_CDATA:
    case GUMBO_NODE_WHITESPACE:
      return document.createText(source->v.text.text);
    case GUMBO_NODE_COMMENT:
      return document.createComment(source->v.text.text);
    case GUMBO_NODE_DOCUMENT:
      break;
  }
  return nullptr;
}

const GumboVector* childrenOf(const GumboNode* node) {
  if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
    return &node->v.element.children;
  }
  if (node->type == GUMBO_NODE_DOCUMENT) return &node->v.document.children;
  return nullptr;
}

// The element whose children are the fragment's nodes: gumbo roots a fragment in an `html`
// element.
const GumboNode* fragmentContainer(const GumboOutput* output) {
  return output->root;
}

// Mirrors gumbo's tree below `container` into `target`, iteratively (entries may nest deeply).
void convertChildren(Document& document, const GumboNode* container, Node* target) {
  struct Frame {
    const GumboVector* children;
    unsigned next;
    Node* parent;
  };
  std::vector<Frame> stack;
  stack.push_back({childrenOf(container), 0, target});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.children == nullptr || frame.next >= frame.children->length) {
      stack.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
    Node* node = convertNode(document, child);
    if (node == nullptr) continue;
    frame.parent->appendChild(node);
    if (node->isElement()) stack.push_back({childrenOf(child), 0, node});
  }
}

}  // namespace

std::unique_ptr<Document> parseHtmlFragment(std::string_view html) {
  auto document = std::make_unique<Document>();
  const std::string text = toValidUtf8(html);
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_DIV;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, text.data(), text.size());
  if (output == nullptr) return document;
  convertChildren(*document, fragmentContainer(output), document->root());
  gumbo_destroy_output(&options, output);
  return document;
}

std::unique_ptr<Document> parseHtmlDocument(std::string_view html) {
  auto document = std::make_unique<Document>();
  const std::string text = toValidUtf8(html);
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, text.data(), text.size());
  if (output == nullptr) return document;
  convertChildren(*document, output->document, document->root());
  gumbo_destroy_output(&options, output);
  return document;
}

}  // namespace korvale::app::html
