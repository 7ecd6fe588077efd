#include "dictionary/content/media_types.hpp"

#include <algorithm>
#include <array>

namespace korvale::dictionary::resource {

namespace {

struct MediaType {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array<MediaType, 20> kMediaTypes = {{
    {"js", "application/javascript"},
    {"mjs", "application/javascript"},
    {"aac", "audio/aac"},
    {"m4a", "audio/mp4"},
    {"mp3", "audio/mpeg"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"spx", "audio/ogg"},
    {"wav", "audio/wav"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"gif", "image/gif"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"css", "text/css"},
}};

}  // namespace

std::string_view mime_type_for_key(std::string_view key) {
  constexpr std::string_view kUnknown = "application/octet-stream";
  const auto slash = key.find_last_of("/\\");
  const auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return kUnknown;
  std::string lowered(name.substr(dot + 1));
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  if (lowered.empty()) return kUnknown;
  const auto found = std::find_if(kMediaTypes.begin(), kMediaTypes.end(),
                                  [&](const MediaType& m) { return m.extension == lowered; });
  return found == kMediaTypes.end() ? kUnknown : found->type;
}

}  // namespace korvale::dictionary::resource
