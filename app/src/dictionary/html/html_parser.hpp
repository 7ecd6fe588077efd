// HTML5 fragment (context element `div`) and document parsing into our own tree, through gumbo.
#pragma once

#include <memory>
#include <string_view>

#include "html_document.hpp"

namespace korvale::app::html {

// Parses any text; malformed UTF-8 becomes U+FFFD. Never fails.
std::unique_ptr<Document> parseHtmlFragment(std::string_view html);
// A whole document: the root holds the `html` element gumbo builds (with head and body) and any
// comments around it. Never fails.
std::unique_ptr<Document> parseHtmlDocument(std::string_view html);

}  // namespace korvale::app::html
