// Helpers of the entry HTML tests: outputs are compared as parsed trees, so that attribute
// order, quoting and entity spelling do not matter.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "dictionary_html_sanitizer.hpp"
#include "html_parser.hpp"
#include "html_serializer.hpp"

namespace korvale::app::testing {

// The tree serialised with every element's attributes in name order.
inline std::string canonicalHtml(std::string_view html) {
  auto document = html::parseHtmlFragment(html);
  html::Node* root = document->root();
  for (html::Node* node = root->firstChild(); node != nullptr; node = node->nextInTree(root)) {
    if (!node->isElement()) continue;
    auto& attributes = node->mutableAttributes();
    std::sort(attributes.begin(), attributes.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
  }
  return html::innerHtml(root);
}

inline std::string sanitized(std::string_view html, bool allowLookupLinks = true) {
  return sanitizeDictionaryHtml(html, {.allowLookupLinks = allowLookupLinks}).html;
}

inline std::string describe(const std::vector<DictionaryMediaReference>& references) {
  std::string out;
  for (const auto& reference : references) {
    if (!out.empty()) out += " | ";
    out += std::string(dictionaryMediaKindName(reference.kind)) + ":" + reference.resourceKey +
           ":" + reference.label;
  }
  return out;
}

// One row of a sanitiser table: input, expected output (compared as trees) and, when given, the
// expected media references written as "kind:key:label | ...".
struct SanitizeCase {
  const char* name;
  const char* input;
  const char* expected;
  const char* references = nullptr;
};

inline void expectSanitized(const SanitizeCase& c) {
  const auto withTree = sanitizeDictionaryDocument(c.input, {.allowLookupLinks = true});
  const auto& result = withTree.sanitized;
  EXPECT_EQ(canonicalHtml(result.html), canonicalHtml(c.expected)) << c.name;
  // The tree handed to a renderer is the entry the text holds.
  EXPECT_EQ(html::innerHtml(withTree.document->root()), result.html) << c.name;
  if (c.references != nullptr) {
    EXPECT_EQ(describe(result.mediaReferences), c.references) << c.name;
  }
  // The output is stable: sanitising it again changes nothing.
  EXPECT_EQ(canonicalHtml(sanitized(result.html)), canonicalHtml(result.html)) << c.name;
}

inline void PrintTo(const SanitizeCase& c, std::ostream* os) {
  *os << c.name;
}

}  // namespace korvale::app::testing
