// The built-in Darurid-Chinese dictionary stores its ECDICT records as compact HTML lines
// (headword, phonetic, senses, tense and tag lines separated by "</br>"). At import every record
// is rewritten into structured HTML with "korvale-ecdict-" classes, with links to the standard
// British and American recordings of the headword when the pronunciation pack has them. A record
// of another shape is kept byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvale::dictionary::ecdict_layout {

struct StandardPronunciationAudio {
  std::optional<std::string> british_key;
  std::optional<std::string> american_key;
};

// Normalised headword -> its recordings (built from the pronunciation manifest).
using StandardPronunciationIndex = std::unordered_map<std::string, StandardPronunciationAudio>;

struct WrappedSegment {
  std::string_view inner;
  std::string_view tail;
};

// The bytes to store as the entry's content: the layout, or the record unchanged.
std::string render_entry(std::span<const uint8_t> record,
                         const StandardPronunciationIndex* pronunciation_index);

// The text between `opening_tag` (which the segment must begin with) and the first "</font>"
// after it, and what follows that "</font>"; nullopt for a segment of another shape.
std::optional<WrappedSegment> strip_font_wrapper(std::string_view segment,
                                                 std::string_view opening_tag);

// Appends one "sound://" link to the recording under `resource_key`.
void write_pronunciation_link(std::string& out, std::string_view resource_key, bool british);

}  // namespace korvale::dictionary::ecdict_layout
