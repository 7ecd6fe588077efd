#include "library/subtitle_cue_manifest.hpp"

#include "digest/digest.hpp"

namespace korvale::library::subtitle {
namespace {

// Escapes only what JSON requires; every other byte (the solidus, DEL, all non-ASCII text) is
// written as it stands, so the digest does not depend on a serialiser's escaping choices.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
          out.push_back(kHex[static_cast<unsigned char>(c) & 0x0F]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

}  // namespace

std::string cue_manifest_text(std::span<const SubtitleCue> cues) {
  std::string out;
  out.reserve(128);
  out.push_back('[');
  for (size_t i = 0; i < cues.size(); ++i) {
    const auto& cue = cues[i];
    if (i > 0) out.push_back(',');
    out += "{\"endMs\":";
    out += std::to_string(cue.end_ms);
    out += ",\"ordinal\":";
    out += std::to_string(cue.ordinal);
    out += ",\"startMs\":";
    out += std::to_string(cue.start_ms);
    out += ",\"text\":";
    append_json_string(out, cue.text);
    out.push_back('}');
  }
  out.push_back(']');
  return out;
}

Result<std::string> cue_manifest(std::span<const SubtitleCue> cues) {
  return digest::sha256_hex(cue_manifest_text(cues));
}

}  // namespace korvale::library::subtitle
