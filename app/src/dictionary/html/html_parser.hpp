// HTML5 fragment parsing (context element `div`) into our own tree, through gumbo.
#pragma once

#include <memory>
#include <string_view>

#include "html_document.hpp"

namespace korvale::app::html {

// Parses any text; malformed UTF-8 becomes U+FFFD. Never fails.
std::unique_ptr<Document> parseHtmlFragment(std::string_view html);

}  // namespace korvale::app::html
