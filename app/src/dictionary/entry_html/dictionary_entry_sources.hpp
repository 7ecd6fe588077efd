// The stylesheets and scripts of a dictionary entry, lifted out of its parsed tree as small
// descriptors: where the content lives (an MDD resource key, an outside URL, or inline text) and
// the source element's other attributes as ready-made HTML.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "html_document.hpp"

namespace korvale::app {

struct DictionaryStylesheetSource {
  std::optional<std::string> resourceKey;
  std::optional<std::string> inlineText;
  std::optional<std::string> externalUrl;
  std::string attributesHtml;

  bool operator==(const DictionaryStylesheetSource&) const = default;
};

struct DictionaryScriptSource {
  std::optional<std::string> resourceKey;
  std::optional<std::string> inlineText;
  std::optional<std::string> externalUrl;
  std::string attributesHtml;

  // The same single source with other attributes.
  DictionaryScriptSource withAttributesHtml(std::string attributes) const;
  bool operator==(const DictionaryScriptSource&) const = default;
};

std::vector<DictionaryStylesheetSource> _extractDictionaryStylesheets(const html::Node* fragment,
                                                                      bool preserving);
std::vector<DictionaryScriptSource> _extractDictionaryScripts(const html::Node* fragment,
                                                              bool preserving);
std::optional<std::string> _stylesheetResourceKey(std::optional<std::string_view> value);
std::string _sourceStylesheetAttributesHtml(const html::Node* element);
std::string _sourceScriptAttributesHtml(const html::Node* element);

}  // namespace korvale::app
