// HTML5 fragment serialisation of our tree: text that parses back to the same tree.
#pragma once

#include <string>

#include "html_document.hpp"

namespace korvale::app::html {

// The node's children, serialised in order (the "inner HTML").
std::string innerHtml(const Node* node);
// The node itself: an element with its subtree, a text node escaped, a comment.
std::string outerHtml(const Node* node);

// Attribute value escaping of the serialiser: & " < > and U+00A0.
void appendEscapedAttribute(std::string& out, std::string_view value);

}  // namespace korvale::app::html
