// The cue manifest of a subtitle track: a SHA-256 digest over a canonical JSON text of its cues,
// stored with the track so that stored cues can later be checked against what was parsed.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "error/core_error.hpp"

namespace korvale::library::subtitle {

// One parsed cue; ordinals count from 1 in list order.
struct SubtitleCue {
  std::string text;
  uint64_t start_ms = 0;
  uint64_t end_ms = 0;
  uint32_t ordinal = 0;
  bool operator==(const SubtitleCue&) const = default;
};

// The canonical text: a compact JSON array with one object per cue, in the order given, each with
// the members endMs, ordinal, startMs and text in that order.
std::string cue_manifest_text(std::span<const SubtitleCue> cues);

// SHA-256 of `cue_manifest_text`, as 64 lower-case hexadecimal digits.
Result<std::string> cue_manifest(std::span<const SubtitleCue> cues);

}  // namespace korvale::library::subtitle
