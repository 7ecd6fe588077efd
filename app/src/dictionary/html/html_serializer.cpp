#include "html_serializer.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "html_text.hpp"

namespace korvale::app::html {

namespace {

constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

// Elements whose text the parser reads raw, so the serialiser writes it unescaped.
bool hasRawTextContent(const Node* element) {
  static constexpr std::array<std::string_view, 8> kRaw = {
      "style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext", "noscript"};
  return element != nullptr && element->isElement() &&
         element->elementNamespace() == Namespace::Html &&
         std::find(kRaw.begin(), kRaw.end(), element->name()) != kRaw.end();
}

void appendEscapedText(std::string& out, std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (text.substr(pos, 2) == kNoBreakSpace) {
      out += "&nbsp;";
      ++pos;
    } else {
      out.push_back(c);
    }
    ++pos;
  }
}

// Raw text is written as it stands, except that a closing tag of its own element (which only
// code, never the parser, could have put there) is defused so that nothing escapes the element.
void appendRawText(std::string& out, std::string_view text, std::string_view elementName) {
  const std::string closing = "</" + std::string(elementName);
  if (!containsIgnoringAsciiCase(text, closing)) {
    out += text;
    return;
  }
  for (const char c : text) {
    if (c == '<') {
      out += "&lt;";
    } else {
      out.push_back(c);
    }
  }
}

void appendStartTag(std::string& out, const Node* element) {
  out.push_back('<');
  out += element->name();
  for (const auto& attribute : element->attributes()) {
    out.push_back(' ');
    out += attribute.name;
    out += "=\"";
    appendEscapedAttribute(out, attribute.value);
    out.push_back('"');
  }
  out.push_back('>');
}

bool dropsLeadingNewline(const Node* element) {
  return element->elementNamespace() == Namespace::Html &&
         (element->name() == "pre" || element->name() == "textarea" ||
          element->name() == "listing");
}

void appendLeaf(std::string& out, const Node* node) {
  if (node->isText()) {
    const Node* parent = node->parent();
    if (hasRawTextContent(parent)) {
      appendRawText(out, node->data(), parent->name());
    } else {
      appendEscapedText(out, node->data());
    }
  } else if (node->isComment()) {
    out += "<!--";
    out += node->data();
    out += "-->";
  }
}

// Serialises the children of `scope` without recursion.
void appendChildren(std::string& out, const Node* scope) {
  const Node* node = scope->firstChild();
  while (node != nullptr) {
    if (node->isElement()) {
      appendStartTag(out, node);
      const bool isVoid =
          node->elementNamespace() == Namespace::Html && isVoidElement(node->name());
      if (!isVoid && node->firstChild() != nullptr) {
        if (dropsLeadingNewline(node) && node->firstChild()->isText() &&
            node->firstChild()->data().starts_with('\n')) {
          out.push_back('\n');
        }
        node = node->firstChild();
        continue;
      }
      if (!isVoid) {
        out += "</";
        out += node->name();
        out.push_back('>');
      }
    } else {
      appendLeaf(out, node);
    }
    // Close every element whose last child was just written.
    while (node != scope && node->nextSibling() == nullptr) {
      node = node->parent();
      if (node == scope || node == nullptr) return;
      out += "</";
      out += node->name();
      out.push_back('>');
    }
    node = node->nextSibling();
  }
}

}  // namespace

void appendEscapedAttribute(std::string& out, std::string_view value) {
  size_t pos = 0;
  while (pos < value.size()) {
    const char c = value[pos];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (value.substr(pos, 2) == kNoBreakSpace) {
      out += "&nbsp;";
      ++pos;
    } else {
      out.push_back(c);
    }
    ++pos;
  }
}

std::string innerHtml(const Node* node) {
  std::string out;
  appendChildren(out, node);
  return out;
}

std::string outerHtml(const Node* node) {
  std::string out;
  if (!node->isElement()) {
    appendLeaf(out, node);
    return out;
  }
  appendStartTag(out, node);
  if (node->elementNamespace() == Namespace::Html && isVoidElement(node->name())) return out;
  if (dropsLeadingNewline(node) && node->firstChild() != nullptr && node->firstChild()->isText() &&
      node->firstChild()->data().starts_with('\n')) {
    out.push_back('\n');
  }
  appendChildren(out, node);
  out += "</";
  out += node->name();
  out.push_back('>');
  return out;
}

}  // namespace korvale::app::html
