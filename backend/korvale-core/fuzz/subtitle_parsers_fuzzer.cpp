// The three subtitle parsers and the cue manifest on arbitrary text. None may crash or loop; a
// parse that succeeds gives cues the store can take: ordinals 1, 2, 3 ..., non-empty trimmed texts,
// end after start (SRT, WebVTT) or not before it (LRC), and a 64-digit manifest.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/subtitle_cue_manifest.hpp"
#include "library/subtitle_parsers.hpp"

namespace {

using korvale::library::subtitle::ParsedSubtitle;

void check(const korvale::Result<ParsedSubtitle>& parsed, bool strictly_after) {
  if (!parsed) return;
  if (parsed->cues.empty()) __builtin_trap();
  for (size_t i = 0; i < parsed->cues.size(); ++i) {
    const auto& cue = parsed->cues[i];
    if (cue.ordinal != i + 1 || cue.text.empty()) __builtin_trap();
    if (strictly_after ? cue.end_ms <= cue.start_ms : cue.end_ms < cue.start_ms) __builtin_trap();
  }
  const auto manifest = korvale::library::subtitle::cue_manifest(parsed->cues);
  if (!manifest || manifest->size() != 64) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvale::library::subtitle;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(parse_srt(text), true);
  check(parse_webvtt(text), true);
  check(parse_lrc(text), false);
  return 0;
}
