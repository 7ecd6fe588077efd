#include "dictionary_entry_sources.hpp"

#include <initializer_list>

#include "dictionary_links.hpp"
#include "entry_markup.hpp"
#include "html_selector.hpp"
#include "html_text.hpp"
#include "uri.hpp"

namespace korvale::app {

using namespace html;

namespace {

constexpr size_t kMaxStylesheets = 16;
constexpr size_t kMaxScripts = 64;
constexpr size_t kMaxStylesheetText = 524'288;
constexpr size_t kMaxScriptText = 2'097'152;

std::string attributesHtmlWithout(const Node* element,
                                  std::initializer_list<std::string_view> skip) {
  std::string out;
  for (const auto& attribute : element->attributes()) {
    const std::string_view name = trimmed(attribute.name);
    if (name.empty()) continue;
    const std::string lower = lowerCased(name);
    bool skipped = false;
    for (const auto s : skip) skipped = skipped || lower == s;
    if (skipped) continue;
    out.push_back(' ');
    out += name;
    out += "=\"";
    appendHtmlEscaped(out, attribute.value, HtmlEscape::doubleQuotedAttribute);
    out.push_back('"');
  }
  return out;
}

std::string cutText(std::string text, size_t maximum, bool preserving) {
  if (preserving) return text;
  return std::string(utf16Prefix(text, maximum));
}

}  // namespace

DictionaryScriptSource DictionaryScriptSource::withAttributesHtml(std::string attributes) const {
  DictionaryScriptSource copy;
  if (resourceKey) {
    copy.resourceKey = resourceKey;
  } else if (inlineText) {
    copy.inlineText = inlineText;
  } else {
    copy.externalUrl = externalUrl;
  }
  copy.attributesHtml = std::move(attributes);
  return copy;
}

std::optional<std::string> _stylesheetResourceKey(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  const std::string_view text = trimmed(*value);
  if (text.empty()) return std::nullopt;
  if (startsWithIgnoringAsciiCase(text, "file:")) {
    const auto uri = parseUri(text);
    if (!uri || uri->scheme != "file") return std::nullopt;
    const auto segments = uri->pathSegments();
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
      if (!it->empty()) return _normalizeDictionaryResourceKey(*it);
    }
    return std::nullopt;
  }
  return _imageResourceKey(text);
}

std::string _sourceStylesheetAttributesHtml(const Node* element) {
  return attributesHtmlWithout(element, {"href", "rel"});
}

std::string _sourceScriptAttributesHtml(const Node* element) {
  return attributesHtmlWithout(element, {"src"});
}

std::vector<DictionaryStylesheetSource> _extractDictionaryStylesheets(const Node* fragment,
                                                                      bool preserving) {
  static const Selector kSheets("link, style");
  std::vector<DictionaryStylesheetSource> sheets;
  for (const Node* element : querySelectorAll(fragment, kSheets)) {
    if (!preserving && sheets.size() >= kMaxStylesheets) break;
    if (element->name() == "link") {
      if (!relListsStylesheet(element)) continue;
      const auto href = attributeOf(element, "href");
      if (auto key = _stylesheetResourceKey(href)) {
        sheets.push_back(
            {std::move(key), std::nullopt, std::nullopt, _sourceStylesheetAttributesHtml(element)});
      } else if (auto url = _externalWebResourceUrl(href)) {
        sheets.push_back(
            {std::nullopt, std::nullopt, std::move(url), _sourceStylesheetAttributesHtml(element)});
      }
      continue;
    }
    const std::string* type = element->attribute("type");
    if (type != nullptr) {
      const std::string lower = lowerCased(trimmed(*type));
      if (!lower.empty() && lower != "text/css") continue;
    }
    std::string text = element->textContent();
    if (isBlank(text)) continue;
    sheets.push_back({std::nullopt, cutText(std::move(text), kMaxStylesheetText, preserving),
                      std::nullopt, _sourceStylesheetAttributesHtml(element)});
  }
  return sheets;
}

std::vector<DictionaryScriptSource> _extractDictionaryScripts(const Node* fragment,
                                                              bool preserving) {
  static const Selector kScripts("script");
  std::vector<DictionaryScriptSource> scripts;
  for (const Node* element : querySelectorAll(fragment, kScripts)) {
    if (!preserving && scripts.size() >= kMaxScripts) break;
    const auto src = attributeOf(element, "src");
    if (src && !isBlank(*src)) {
      if (auto key = _stylesheetResourceKey(src)) {
        scripts.push_back(
            {std::move(key), std::nullopt, std::nullopt, _sourceScriptAttributesHtml(element)});
      } else if (auto url = _externalWebResourceUrl(src)) {
        scripts.push_back(
            {std::nullopt, std::nullopt, std::move(url), _sourceScriptAttributesHtml(element)});
      }
      continue;
    }
    std::string text = element->textContent();
    if (isBlank(text)) continue;
    scripts.push_back({std::nullopt, cutText(std::move(text), kMaxScriptText, preserving),
                       std::nullopt, _sourceScriptAttributesHtml(element)});
  }
  return scripts;
}

}  // namespace korvale::app
