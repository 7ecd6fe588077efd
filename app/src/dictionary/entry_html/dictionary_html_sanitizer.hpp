// Turns the HTML of one MDict entry, as its publisher wrote it for a desktop browser, into bounded
// markup free of active and hidden content: images and sounds become resource placeholders,
// look-up links take one form, stylesheets and scripts are lifted out into lists, and the
// publisher layouts are normalised. A pure function: no I/O, no state, safe on any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary_entry_sources.hpp"
#include "html_document.hpp"

namespace korvale::app {

enum class DictionaryMediaKind { audio, image };

// "audio" or "image", as placeholders carry it in `data-korvale-resource-kind`.
std::string_view dictionaryMediaKindName(DictionaryMediaKind kind);

struct DictionaryMediaReference {
  DictionaryMediaKind kind;
  std::string resourceKey;
  std::string label;

  bool operator==(const DictionaryMediaReference&) const = default;
};

struct SanitizedDictionaryHtml {
  std::string html;
  bool truncated = false;
  std::vector<DictionaryMediaReference> mediaReferences;
  std::vector<DictionaryStylesheetSource> stylesheets;
  std::vector<DictionaryScriptSource> scripts;
};

struct DictionarySanitizeOptions {
  bool allowLookupLinks = false;
  // Keep the entry's markup for a surface that runs the dictionary's own stylesheets.
  bool preserveSourceRuntime = false;
};

SanitizedDictionaryHtml sanitizeDictionaryHtml(std::string_view html,
                                               DictionarySanitizeOptions options = {});

// The same, with the tree the sanitised HTML was written from, so that a renderer that works on
// the tree does not parse the text again.
struct SanitizedDictionaryDocument {
  SanitizedDictionaryHtml sanitized;
  std::unique_ptr<html::Document> document;
};
SanitizedDictionaryDocument sanitizeDictionaryDocument(std::string_view html,
                                                       DictionarySanitizeOptions options = {});

bool usesEstablishedDictionaryPresentation(std::optional<std::string_view> dictionaryId,
                                           std::optional<std::string_view> title);

// The safe declarations of an inline style joined by ";", or none.
std::optional<std::string> sanitizeDictionaryInlineStyle(std::optional<std::string_view> style);

// The notices appended to a cut entry.
inline constexpr std::string_view kSourceTruncatedNotice =
    "词条原始内容或结构超过安全上限，已显示可处理部分。";
inline constexpr std::string_view kOutputTruncatedNotice =
    "词条清理后仍超过 2 MB，已安全显示前部分。";

// Bounds, in UTF-16 code units.
inline constexpr size_t kMaxSourceCharacters = 8'388'608;
inline constexpr size_t kMaxSourceTags = 131'072;
inline constexpr size_t kMaxOpenElements = 128;
inline constexpr size_t kTagEndWindow = 16'384;
inline constexpr size_t kMaxOutputCharacters = 2'097'152;

struct BoundedDictionaryHtmlSource {
  std::string text;
  bool truncated = false;
};
BoundedDictionaryHtmlSource _boundedDictionaryHtmlSource(std::string_view source);

// The index of the first ">" outside quotes from `start`, scanning at most `limit` UTF-16 units
// and never past `end` (byte offsets).
std::optional<size_t> _dictionaryHtmlTagEnd(std::string_view text, size_t start, size_t end,
                                            size_t limit);

}  // namespace korvale::app
