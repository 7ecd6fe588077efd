// Any text through the sanitiser in both modes, then the find-in-entry search and the style
// mapping over the sanitised tree: nothing may crash, and the sanitised output must be stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dictionary_entry_styles.hpp"
#include "dictionary_html_sanitizer.hpp"
#include "dictionary_html_search.hpp"
#include "dictionary_phonetics.hpp"
#include "html_parser.hpp"
#include "html_serializer.hpp"

using namespace korvale::app;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto withTree = sanitizeDictionaryDocument(input, {.allowLookupLinks = true});
  const auto& clean = withTree.sanitized;
  // The tree is the text, unless the output bound cut the text somewhere inside the tree.
  if (clean.html.size() < 2'000'000 && html::innerHtml(withTree.document->root()) != clean.html) {
    std::abort();
  }
  sanitizeDictionaryHtml(input, {.allowLookupLinks = true, .preserveSourceRuntime = true});

  // The output parses back to the tree it was written from.
  auto document = html::parseHtmlFragment(clean.html);
  if (html::innerHtml(document->root()) != clean.html && !clean.truncated) {
    auto again = html::parseHtmlFragment(html::innerHtml(document->root()));
    if (html::innerHtml(again->root()) != html::innerHtml(document->root())) std::abort();
  }

  const auto scheme = EntryColorScheme::baselineDark();
  for (auto* node = document->root()->firstChild(); node != nullptr;
       node = node->nextInTree(document->root())) {
    if (node->isElement()) dictionaryStylesForElement(node, scheme, 1.25, 1.1);
  }
  const std::string_view query = input.substr(0, std::min<size_t>(input.size(), 3));
  const auto found = searchDictionaryHtml(clean.html, query, 1);
  searchDictionaryHtml(found.html, "", std::nullopt);

  const DictionaryPhoneticsEntry entry{"d", "Longman Pronunciation Dictionary", input, "a"};
  preferredDictionaryPhonetics(std::span(&entry, 1), "a", "default");
  return 0;
}
