// Any bytes under every media type the payload checks know: no read may leave the payload.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dictionary_resource_payload.hpp"

using namespace korvale::app;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr std::array<std::string_view, 16> kTypes = {
      "image/png",  "image/jpeg", "image/gif", "image/webp",  "audio/mpeg",
      "audio/wav",  "audio/ogg",  "audio/aac", "audio/speex", "text/css",
      "font/ttf",   "font/woff2", "font/otf",  "font/woff",   "application/javascript",
      "audio/x-wav"};
  if (size == 0) return 0;
  const std::string_view type = kTypes[data[0] % kTypes.size()];
  const PayloadBytes bytes(data + 1, size - 1);
  _inspectDictionaryResourcePayload(type, bytes);
  // Every check also runs on the bytes whatever the first byte chose.
  _hasConsecutiveMp3Frames(bytes);
  _hasConsecutiveAdtsFrames(bytes);
  _hasCompleteWave(bytes);
  _knownOggCodec(bytes);
  _pngDimensions(bytes);
  _jpegDimensions(bytes);
  _gifDimensions(bytes);
  _webpDimensions(bytes);
  return 0;
}
