// The dictionary's text operations on arbitrary bytes: entry HTML from an imported file, typed
// full-text queries and wildcard patterns, ECDICT records. None may crash, loop or grow without
// bound, whatever the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dictionary/content/ecdict_layout.hpp"
#include "dictionary/content/full_text_query.hpp"
#include "dictionary/content/plain_text.hpp"
#include "dictionary/content/wildcard.hpp"
#include "dictionary/text/normalize_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvale::dictionary;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto plain = full_text::plain_text(text);
  if (plain.size() > full_text::kMaximumPlainTextBytes) __builtin_trap();
  (void)full_text::parse_query(text.substr(0, 2048));
  // The first line is a pattern, the rest a candidate.
  const auto split = text.find('\n');
  const auto pattern = wildcard::compile(text::normalize_text(text.substr(0, split)));
  (void)wildcard::matches(pattern, split == std::string_view::npos ? "" : text.substr(split + 1));
  ecdict_layout::StandardPronunciationIndex index;
  index["apple"] = {"\\pronunciation\\uk\\apple.mp3", std::nullopt};
  (void)ecdict_layout::render_entry({data, size}, &index);
  return 0;
}
