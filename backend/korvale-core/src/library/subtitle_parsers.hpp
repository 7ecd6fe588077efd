// The three subtitle formats the library reads: SubRip (SRT), WebVTT and LRC lyrics.
//
// The parsers are pure functions over the decoded text of a whole file. They return every cue in
// the order the format gives it, with ordinals 1, 2, 3 ..., or the first error met: nothing partial
// is ever returned. Errors are INVALID_ARGUMENT with the block (SRT, WebVTT) or line (LRC) number
// and the reason in their details; warnings (overlapping cues, LRC lines sharing a time) never
// fail a parse.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error/core_error.hpp"
#include "library/library_enums.hpp"
#include "library/subtitle_cue_manifest.hpp"

namespace korvale::library::subtitle {

inline constexpr size_t kMaxSubtitleBytes = 16 * 1024 * 1024;
inline constexpr size_t kMaxCuesPerFile = 100'000;

struct ParsedSubtitle {
  std::vector<SubtitleCue> cues;  // at least one
  std::vector<std::string> warnings;
  StoredSubtitleFormat format = StoredSubtitleFormat::Srt;
};

Result<ParsedSubtitle> parse_srt(std::string_view text);
Result<ParsedSubtitle> parse_webvtt(std::string_view text);
Result<ParsedSubtitle> parse_lrc(std::string_view text);

// The parser of a stored format.
Result<ParsedSubtitle> parse_subtitle(StoredSubtitleFormat format, std::string_view text);

}  // namespace korvale::library::subtitle
