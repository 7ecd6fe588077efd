// Checks that the bytes of an MDD resource really are a complete, well-formed file of the media
// type the backend derived from its file name, and learns an image's pixel size, from the
// container structure alone (headers, chunk and frame lengths, checksums): no pixel or sample is
// ever decoded. Pure functions of their input; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvale::app {

struct DictionaryImageDimensions {
  int64_t width = 0;
  int64_t height = 0;
  bool operator==(const DictionaryImageDimensions&) const = default;
};

struct DictionaryResourcePayload {
  std::optional<DictionaryImageDimensions> dimensions;
  bool playableAudio = false;
  bool supported = false;
};

enum class OggCodec { vorbis, opus, speex, flac };

using PayloadBytes = std::span<const uint8_t>;

// The media type up to its first ";", trimmed, in lower case.
std::string _baseMimeType(std::string_view mediaType);

DictionaryResourcePayload _inspectDictionaryResourcePayload(std::string_view mediaType,
                                                            PayloadBytes bytes);
bool isSupportedDictionaryStylesheetResource(std::string_view mediaType, PayloadBytes bytes);
bool isSupportedDictionaryScriptResource(std::string_view mediaType, PayloadBytes bytes);
bool isSupportedDictionaryImageMimeType(std::string_view mediaType);

std::optional<std::string> _normalizedDictionaryResourceIdentity(std::string_view key);
bool _sameDictionaryResourceIdentity(std::string_view a, std::string_view b);

std::optional<DictionaryImageDimensions> _dictionaryImageDimensions(std::string_view baseType,
                                                                    PayloadBytes bytes);

// The container checks, exposed for their tests.
bool _hasConsecutiveMp3Frames(PayloadBytes bytes);
bool _hasConsecutiveAdtsFrames(PayloadBytes bytes);
bool _hasCompleteWave(PayloadBytes bytes);
std::optional<OggCodec> _knownOggCodec(PayloadBytes bytes);
bool _hasDictionaryFontSignature(std::string_view baseType, PayloadBytes bytes);
std::optional<DictionaryImageDimensions> _pngDimensions(PayloadBytes bytes);
std::optional<DictionaryImageDimensions> _jpegDimensions(PayloadBytes bytes);
std::optional<DictionaryImageDimensions> _gifDimensions(PayloadBytes bytes);
std::optional<DictionaryImageDimensions> _webpDimensions(PayloadBytes bytes);

// Checksums the containers use.
uint32_t pngCrc32(PayloadBytes bytes);
uint32_t oggCrc32(PayloadBytes bytes);
uint32_t oggCrc32Update(uint32_t crc, PayloadBytes bytes);

}  // namespace korvale::app
