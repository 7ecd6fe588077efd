#include "dictionary_resource_payload.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "html_text.hpp"

namespace korvale::app {

namespace {

constexpr int64_t kMaxImageSide = 8192;
constexpr int64_t kMaxImagePixels = 33'554'432;
constexpr size_t kMaxOggFirstPacket = 256;

bool oneOf(std::string_view value, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool isImageType(std::string_view t) {
  return oneOf(t, {"image/png", "image/jpeg", "image/gif", "image/webp"});
}
bool isAudioType(std::string_view t) {
  return oneOf(t, {"audio/mpeg", "audio/mp3", "audio/wav", "audio/x-wav", "audio/wave", "audio/ogg",
                   "audio/aac", "audio/speex"});
}
bool isStylesheetType(std::string_view t) {
  return t == "text/css";
}
bool isScriptType(std::string_view t) {
  return oneOf(t, {"application/ecmascript", "application/javascript", "application/x-javascript",
                   "text/ecmascript", "text/javascript"});
}
bool isFontType(std::string_view t) {
  return oneOf(t, {"font/otf", "font/ttf", "font/woff", "font/woff2"});
}

// Bounds-checked readers over the payload.
class Reader {
 public:
  explicit Reader(PayloadBytes bytes) : _bytes(bytes) {}
  size_t size() const { return _bytes.size(); }
  bool has(size_t offset, size_t count) const {
    return offset <= _bytes.size() && count <= _bytes.size() - offset;
  }
  uint8_t u8(size_t at) const { return _bytes[at]; }
  uint32_t be16(size_t at) const { return (uint32_t{_bytes[at]} << 8) | _bytes[at + 1]; }
  uint32_t be32(size_t at) const { return (be16(at) << 16) | be16(at + 2); }
  uint32_t le16(size_t at) const { return uint32_t{_bytes[at]} | (uint32_t{_bytes[at + 1]} << 8); }
  uint32_t le24(size_t at) const { return le16(at) | (uint32_t{_bytes[at + 2]} << 16); }
  uint32_t le32(size_t at) const { return le16(at) | (le16(at + 2) << 16); }
  bool is(size_t at, std::string_view text) const {
    return has(at, text.size()) && std::memcmp(_bytes.data() + at, text.data(), text.size()) == 0;
  }
  PayloadBytes slice(size_t at, size_t count) const { return _bytes.subspan(at, count); }

 private:
  PayloadBytes _bytes;
};

bool noZeroByte(PayloadBytes bytes) {
  return std::find(bytes.begin(), bytes.end(), uint8_t{0}) == bytes.end();
}

// --- MP3 ----------------------------------------------------------------------------------------

std::optional<size_t> _mp3FrameLength(const Reader& r, size_t at) {
  if (!r.has(at, 4)) return std::nullopt;
  const uint32_t header = r.be32(at);
  if ((header & 0xFFE00000u) != 0xFFE00000u) return std::nullopt;
  const uint32_t version = (header >> 19) & 3;  // 0: MPEG-2.5, 2: MPEG-2, 3: MPEG-1
  const uint32_t layer = (header >> 17) & 3;    // 1: III, 2: II, 3: I
  const uint32_t bitrateIndex = (header >> 12) & 15;
  const uint32_t rateIndex = (header >> 10) & 3;
  if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
    return std::nullopt;
  }
  static constexpr std::array<std::array<int, 15>, 3> kMpeg1 = {{
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // layer I
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // layer II
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // layer III
  }};
  static constexpr std::array<std::array<int, 15>, 2> kMpeg2 = {{
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},  // layer I
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},       // layers II and III
  }};
  static constexpr std::array<std::array<int, 3>, 3> kRates = {
      {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}}};
  const bool mpeg1 = version == 3;
  const int layerNumber = 4 - static_cast<int>(layer);  // 1, 2 or 3
  const int64_t bitrate = mpeg1 ? kMpeg1[layerNumber - 1][bitrateIndex]
                                : kMpeg2[layerNumber == 1 ? 0 : 1][bitrateIndex];
  const int64_t rate =
      mpeg1 ? std::array{44100, 48000, 32000}[rateIndex] : kRates[version][rateIndex];
  const int64_t padding = (header >> 9) & 1;
  int64_t length = 0;
  if (layerNumber == 1) {
    length = (12 * bitrate * 1000 / rate + padding) * 4;
  } else {
    const int64_t factor = (layerNumber == 3 && !mpeg1) ? 72 : 144;
    length = factor * bitrate * 1000 / rate + padding;
  }
  if (length <= 0) return std::nullopt;
  return static_cast<size_t>(length);
}

// --- Ogg ----------------------------------------------------------------------------------------

std::optional<OggCodec> _knownOggIdentificationPacket(const std::vector<uint8_t>& packet) {
  const Reader r(packet);
  if (r.is(0, "\x01vorbis")) {
    if (packet.size() >= 30 && (packet[29] & 1) != 0) return OggCodec::vorbis;
    return std::nullopt;
  }
  if (r.is(0, "OpusHead")) {
    if (packet.size() >= 19 && packet[8] > 0 && packet[9] >= 1 && packet[9] <= 8) {
      return OggCodec::opus;
    }
    return std::nullopt;
  }
  if (r.is(0, "Speex   ")) {
    if (packet.size() >= 80 && r.le32(32) == 80 && r.le32(36) >= 8000 && r.le32(48) >= 1 &&
        r.le32(48) <= 8) {
      return OggCodec::speex;
    }
    return std::nullopt;
  }
  if (r.is(0,
           "\x7F"
           "FLAC")) {
    if (packet.size() >= 13 && packet[5] == 1) return OggCodec::flac;
    return std::nullopt;
  }
  return std::nullopt;
}

// --- WebP ---------------------------------------------------------------------------------------

std::optional<DictionaryImageDimensions> _webpLosslessDimensions(const Reader& r, size_t start,
                                                                 size_t end) {
  if (end < start || end - start < 5 || r.u8(start) != 0x2F) return std::nullopt;
  const uint32_t b1 = r.u8(start + 1), b2 = r.u8(start + 2), b3 = r.u8(start + 3),
                 b4 = r.u8(start + 4);
  return DictionaryImageDimensions{1 + (b1 | (b2 & 0x3F) << 8),
                                   1 + ((b2 >> 6) | b3 << 2 | (b4 & 0x0F) << 10)};
}

bool hasVp8StartCode(const Reader& r, size_t data, size_t size) {
  return size >= 10 && r.u8(data + 3) == 0x9D && r.u8(data + 4) == 0x01 && r.u8(data + 5) == 0x2A;
}

bool _webpAnimationFrameHasBitstream(const Reader& r, size_t start, size_t end) {
  size_t pos = start;
  while (pos + 8 <= end) {
    const size_t size = r.le32(pos + 4);
    const size_t data = pos + 8;
    if (size > end - data) return false;
    if (r.is(pos, "VP8L") && _webpLosslessDimensions(r, data, data + size)) return true;
    if (r.is(pos, "VP8 ") && hasVp8StartCode(r, data, size)) return true;
    pos = data + size + (size & 1);
  }
  return false;
}

}  // namespace

std::string _baseMimeType(std::string_view mediaType) {
  return html::lowerCased(html::trimmed(mediaType.substr(0, mediaType.find(';'))));
}

uint32_t pngCrc32(PayloadBytes bytes) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (const uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

uint32_t oggCrc32Update(uint32_t crc, PayloadBytes bytes) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      t[n] = c;
    }
    return t;
  }();
  for (const uint8_t b : bytes) crc = (crc << 8) ^ table[((crc >> 24) ^ b) & 0xFF];
  return crc;
}

uint32_t oggCrc32(PayloadBytes bytes) {
  return oggCrc32Update(0, bytes);
}

bool _hasConsecutiveMp3Frames(PayloadBytes bytes) {
  const Reader r(bytes);
  size_t pos = 0;
  if (r.is(0, "ID3")) {
    if (r.size() < 10 || r.u8(3) == 0xFF || r.u8(4) == 0xFF) return false;
    for (size_t i = 6; i < 10; ++i) {
      if (r.u8(i) >= 0x80) return false;
    }
    const size_t tag =
        (size_t{r.u8(6)} << 21) | (size_t{r.u8(7)} << 14) | (size_t{r.u8(8)} << 7) | r.u8(9);
    pos = 10 + tag + ((r.u8(5) & 0x10) ? 10 : 0);
  }
  size_t frames = 0;
  while (pos < r.size()) {
    if (r.size() - pos == 128 && r.is(pos, "TAG")) {
      pos = r.size();
      break;
    }
    const auto length = _mp3FrameLength(r, pos);
    if (!length || *length > r.size() - pos) return false;
    pos += *length;
    ++frames;
  }
  return frames >= 2 && pos == r.size();
}

bool _hasConsecutiveAdtsFrames(PayloadBytes bytes) {
  const Reader r(bytes);
  size_t pos = 0;
  size_t frames = 0;
  while (pos < r.size()) {
    if (!r.has(pos, 7)) return false;
    if (r.u8(pos) != 0xFF || (r.u8(pos + 1) & 0xF6) != 0xF0) return false;
    if (((r.u8(pos + 2) >> 2) & 0x0F) == 15) return false;
    const uint32_t channels = ((r.u8(pos + 2) & 1) << 2) | (r.u8(pos + 3) >> 6);
    if (channels == 0) return false;
    const size_t length =
        (size_t{r.u8(pos + 3) & 3u} << 11) | (size_t{r.u8(pos + 4)} << 3) | (r.u8(pos + 5) >> 5);
    const size_t header = (r.u8(pos + 1) & 1) ? 7 : 9;
    if (length <= header || length > r.size() - pos) return false;
    pos += length;
    ++frames;
  }
  return frames >= 2;
}

bool _hasCompleteWave(PayloadBytes bytes) {
  const Reader r(bytes);
  if (r.size() < 44 || !r.is(0, "RIFF") || !r.is(8, "WAVE")) return false;
  if (uint64_t{r.le32(4)} + 8 != r.size()) return false;
  enum class Format { unknown, valid, invalid } format = Format::unknown;
  bool audioData = false;
  size_t pos = 12;
  while (r.has(pos, 8)) {
    const size_t size = r.le32(pos + 4);
    const size_t data = pos + 8;
    if (size > r.size() - data) return false;
    if (r.is(pos, "fmt ") && size >= 16) {
      const uint32_t tag = r.le16(data);
      const uint32_t channels = r.le16(data + 2);
      const uint32_t rate = r.le32(data + 4);
      const uint32_t byteRate = r.le32(data + 8);
      const uint32_t align = r.le16(data + 12);
      const uint32_t bits = r.le16(data + 14);
      const bool validTag =
          tag == 1 || tag == 3 || tag == 6 || tag == 7 || tag == 17 || tag == 85 || tag == 65534;
      format = validTag && channels >= 1 && channels <= 8 && rate >= 8000 && rate <= 384000 &&
                       byteRate >= 1 && align >= 1 && bits >= 1 && bits <= 64
                   ? Format::valid
                   : Format::invalid;
    } else if (r.is(pos, "data") && size > 0) {
      audioData = true;
    }
    pos = data + size + (size & 1);
  }
  return pos == r.size() && format == Format::valid && audioData;
}

std::optional<OggCodec> _knownOggCodec(PayloadBytes bytes) {
  const Reader r(bytes);
  size_t pos = 0;
  uint32_t serial = 0;
  uint32_t sequence = 0;
  bool lastSeen = false;
  bool packetComplete = false;
  std::vector<uint8_t> packet;
  while (pos < r.size()) {
    if (lastSeen || !r.has(pos, 27) || !r.is(pos, "OggS") || r.u8(pos + 4) != 0)
      return std::nullopt;
    const uint8_t flags = r.u8(pos + 5);
    if ((flags & ~0x07) != 0) return std::nullopt;
    if (sequence == 0) {
      if ((flags & 0x02) == 0 || (flags & 0x01) != 0) return std::nullopt;
      serial = r.le32(pos + 14);
    } else if (r.le32(pos + 14) != serial) {
      return std::nullopt;
    }
    if (r.le32(pos + 18) != sequence) return std::nullopt;
    const size_t segments = r.u8(pos + 26);
    if (!r.has(pos + 27, segments)) return std::nullopt;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += r.u8(pos + 27 + i);
    const size_t bodyStart = pos + 27 + segments;
    if (!r.has(bodyStart, body)) return std::nullopt;
    const size_t pageLength = 27 + segments + body;
    // The checksum covers the page with its own field read as zero.
    static constexpr std::array<uint8_t, 4> kZero{};
    uint32_t crc = oggCrc32Update(0, r.slice(pos, 22));
    crc = oggCrc32Update(crc, kZero);
    crc = oggCrc32Update(crc, r.slice(pos + 26, pageLength - 26));
    if (crc != r.le32(pos + 22)) return std::nullopt;
    size_t offset = bodyStart;
    for (size_t i = 0; i < segments && !packetComplete; ++i) {
      const size_t lacing = r.u8(pos + 27 + i);
      if (packet.size() + lacing > kMaxOggFirstPacket) return std::nullopt;
      packet.insert(packet.end(), bytes.begin() + static_cast<long>(offset),
                    bytes.begin() + static_cast<long>(offset + lacing));
      offset += lacing;
      packetComplete = lacing < 255;
    }
    lastSeen = (flags & 0x04) != 0;
    pos += pageLength;
    ++sequence;
  }
  if (sequence == 0 || !packetComplete || !lastSeen) return std::nullopt;
  return _knownOggIdentificationPacket(packet);
}

bool _hasDictionaryFontSignature(std::string_view baseType, PayloadBytes bytes) {
  const Reader r(bytes);
  if (r.size() < 4) return false;
  if (baseType == "font/woff") return r.is(0, "wOFF");
  if (baseType == "font/woff2") return r.is(0, "wOF2");
  if (baseType == "font/otf") return r.is(0, "OTTO");
  if (baseType == "font/ttf") {
    return r.is(0, std::string_view("\x00\x01\x00\x00", 4)) || r.is(0, "true") || r.is(0, "typ1");
  }
  return false;
}

std::optional<DictionaryImageDimensions> _pngDimensions(PayloadBytes bytes) {
  const Reader r(bytes);
  if (r.size() < 45 || !r.is(0, "\x89PNG\r\n\x1A\n")) return std::nullopt;
  std::optional<DictionaryImageDimensions> header;
  bool imageData = false;
  size_t pos = 8;
  while (r.has(pos, 12)) {
    const size_t length = r.be32(pos);
    if (length > r.size() - pos - 12) return std::nullopt;
    if (pngCrc32(r.slice(pos + 4, length + 4)) != r.be32(pos + 8 + length)) return std::nullopt;
    const size_t data = pos + 8;
    const bool first = pos == 8;
    if (r.is(pos + 4, "IHDR")) {
      if (!first || length != 13) return std::nullopt;
      const uint8_t depth = r.u8(data + 8), colour = r.u8(data + 9);
      const bool depthOk =
          (colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
          ((colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16)) ||
          (colour == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8));
      if (!depthOk || r.u8(data + 10) != 0 || r.u8(data + 11) != 0 || r.u8(data + 12) > 1) {
        return std::nullopt;
      }
      header = DictionaryImageDimensions{r.be32(data), r.be32(data + 4)};
    } else if (first) {
      return std::nullopt;
    } else if (r.is(pos + 4, "IDAT")) {
      imageData = imageData || length > 0;
    } else if (r.is(pos + 4, "IEND")) {
      if (length != 0 || pos + 12 != r.size() || !imageData) return std::nullopt;
      return header;
    }
    pos += 12 + length;
  }
  return std::nullopt;
}

std::optional<DictionaryImageDimensions> _jpegDimensions(PayloadBytes bytes) {
  const Reader r(bytes);
  const size_t n = r.size();
  if (n < 4 || r.u8(0) != 0xFF || r.u8(1) != 0xD8 || r.u8(n - 2) != 0xFF || r.u8(n - 1) != 0xD9) {
    return std::nullopt;
  }
  std::optional<DictionaryImageDimensions> frame;
  bool scanSeen = false;
  size_t pos = 2;
  while (true) {
    if (pos >= n || r.u8(pos) != 0xFF) return std::nullopt;
    while (pos < n && r.u8(pos) == 0xFF) ++pos;
    if (pos >= n) return std::nullopt;
    const uint8_t marker = r.u8(pos++);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xD9) {
      if (frame && scanSeen && pos == n) return frame;
      return std::nullopt;
    }
    if (marker == 0xD8 || !r.has(pos, 2)) return std::nullopt;
    const size_t length = r.be16(pos);
    if (length < 2 || !r.has(pos, length)) return std::nullopt;
    const size_t end = pos + length;
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (length < 8) return std::nullopt;
      const uint32_t height = r.be16(pos + 3);
      const uint32_t width = r.be16(pos + 5);
      const uint32_t components = r.u8(pos + 7);
      if (height == 0 || width == 0 || components < 1 || components > 4 ||
          length != 8 + 3 * components) {
        return std::nullopt;
      }
      if (!frame) frame = DictionaryImageDimensions{width, height};
      pos = end;
    } else if (marker == 0xDA) {
      if (!frame || length <= 5) return std::nullopt;
      pos = end;
      // Entropy-coded data runs to the next marker other than stuffing and restarts.
      while (pos < n) {
        if (r.u8(pos) != 0xFF) {
          ++pos;
          continue;
        }
        size_t next = pos + 1;
        while (next < n && r.u8(next) == 0xFF) ++next;
        if (next >= n) return std::nullopt;
        const uint8_t following = r.u8(next);
        if (following == 0x00 || (following >= 0xD0 && following <= 0xD7)) {
          pos = next + 1;
          continue;
        }
        pos = next - 1;
        break;
      }
      scanSeen = true;
    } else {
      pos = end;
    }
  }
}

std::optional<DictionaryImageDimensions> _gifDimensions(PayloadBytes bytes) {
  const Reader r(bytes);
  const size_t n = r.size();
  if (n < 14 || !(r.is(0, "GIF87a") || r.is(0, "GIF89a"))) return std::nullopt;
  const DictionaryImageDimensions screen{r.le16(6), r.le16(8)};
  const uint8_t flags = r.u8(10);
  size_t pos = 13;
  if (flags & 0x80) pos += 3 * (size_t{1} << ((flags & 7) + 1));
  bool imageSeen = false;
  // Data sub-blocks: a size byte and that many bytes, until a size of 0.
  const auto skipSubBlocks = [&](size_t& at, size_t& total) {
    while (true) {
      if (at >= n) return false;
      const size_t size = r.u8(at++);
      if (size == 0) return true;
      if (size > n - at) return false;
      at += size;
      total += size;
    }
  };
  while (true) {
    if (pos >= n) return std::nullopt;
    const uint8_t block = r.u8(pos);
    if (block == 0x21) {
      pos += 2;
      size_t ignored = 0;
      if (!skipSubBlocks(pos, ignored)) return std::nullopt;
    } else if (block == 0x2C) {
      if (!r.has(pos, 10) || r.le16(pos + 5) == 0 || r.le16(pos + 7) == 0) return std::nullopt;
      const uint8_t local = r.u8(pos + 9);
      pos += 10;
      if (local & 0x80) pos += 3 * (size_t{1} << ((local & 7) + 1));
      if (pos >= n) return std::nullopt;
      const uint8_t codeSize = r.u8(pos++);
      if (codeSize < 2 || codeSize > 8) return std::nullopt;
      size_t data = 0;
      if (!skipSubBlocks(pos, data) || data == 0) return std::nullopt;
      imageSeen = true;
    } else if (block == 0x3B) {
      if (pos != n - 1 || !imageSeen) return std::nullopt;
      return screen;
    } else {
      return std::nullopt;
    }
  }
}

std::optional<DictionaryImageDimensions> _webpDimensions(PayloadBytes bytes) {
  const Reader r(bytes);
  if (r.size() < 20 || !r.is(0, "RIFF") || !r.is(8, "WEBP")) return std::nullopt;
  if (uint64_t{r.le32(4)} + 8 != r.size()) return std::nullopt;
  std::optional<DictionaryImageDimensions> result;
  bool extendedSeen = false;
  bool imageData = false;
  size_t pos = 12;
  while (r.has(pos, 8)) {
    const size_t size = r.le32(pos + 4);
    const size_t data = pos + 8;
    if (size > r.size() - data) return std::nullopt;
    if (r.is(pos, "VP8X")) {
      if (extendedSeen || imageData || size != 10) return std::nullopt;
      if ((r.u8(data) & 0xC1) != 0 || r.u8(data + 1) != 0 || r.u8(data + 2) != 0 ||
          r.u8(data + 3) != 0) {
        return std::nullopt;
      }
      extendedSeen = true;
      if (!result) result = DictionaryImageDimensions{r.le24(data + 4) + 1, r.le24(data + 7) + 1};
    } else if (r.is(pos, "VP8L")) {
      const auto dimensions = _webpLosslessDimensions(r, data, data + size);
      if (!dimensions) return std::nullopt;
      imageData = true;
      if (!result) result = dimensions;
    } else if (r.is(pos, "VP8 ")) {
      if (!hasVp8StartCode(r, data, size)) return std::nullopt;
      imageData = true;
      if (!result) {
        result = DictionaryImageDimensions{r.le16(data + 6) & 0x3FFF, r.le16(data + 8) & 0x3FFF};
      }
    } else if (r.is(pos, "ANMF")) {
      if (size < 24 || !_webpAnimationFrameHasBitstream(r, data + 16, data + size)) {
        return std::nullopt;
      }
      imageData = true;
    }
    pos = data + size + (size & 1);
  }
  if (pos != r.size() || !imageData) return std::nullopt;
  return result;
}

std::optional<DictionaryImageDimensions> _dictionaryImageDimensions(std::string_view baseType,
                                                                    PayloadBytes bytes) {
  if (baseType == "image/png") return _pngDimensions(bytes);
  if (baseType == "image/jpeg") return _jpegDimensions(bytes);
  if (baseType == "image/gif") return _gifDimensions(bytes);
  if (baseType == "image/webp") return _webpDimensions(bytes);
  return std::nullopt;
}

DictionaryResourcePayload _inspectDictionaryResourcePayload(std::string_view mediaType,
                                                            PayloadBytes bytes) {
  const std::string type = _baseMimeType(mediaType);
  DictionaryResourcePayload payload;
  if (isImageType(type)) {
    payload.dimensions = _dictionaryImageDimensions(type, bytes);
    const auto& d = payload.dimensions;
    payload.supported = d && d->width >= 1 && d->width <= kMaxImageSide && d->height >= 1 &&
                        d->height <= kMaxImageSide && d->width * d->height <= kMaxImagePixels;
  } else if (type == "audio/ogg" || type == "audio/speex") {
    const auto codec = _knownOggCodec(bytes);
    payload.supported = codec.has_value();
    payload.playableAudio = codec && *codec != OggCodec::speex;
  } else if (isAudioType(type)) {
    if (type == "audio/mpeg" || type == "audio/mp3") {
      payload.supported = _hasConsecutiveMp3Frames(bytes);
    } else if (type == "audio/aac") {
      payload.supported = _hasConsecutiveAdtsFrames(bytes);
    } else {
      payload.supported = _hasCompleteWave(bytes);
    }
    payload.playableAudio = payload.supported;
  } else if (isStylesheetType(type) || isScriptType(type)) {
    payload.supported = noZeroByte(bytes);
  } else if (isFontType(type)) {
    payload.supported = _hasDictionaryFontSignature(type, bytes);
  }
  return payload;
}

bool isSupportedDictionaryStylesheetResource(std::string_view mediaType, PayloadBytes bytes) {
  return isStylesheetType(_baseMimeType(mediaType)) && noZeroByte(bytes);
}

bool isSupportedDictionaryScriptResource(std::string_view mediaType, PayloadBytes bytes) {
  return isScriptType(_baseMimeType(mediaType)) && noZeroByte(bytes);
}

bool isSupportedDictionaryImageMimeType(std::string_view mediaType) {
  return isImageType(_baseMimeType(mediaType));
}

std::optional<std::string> _normalizedDictionaryResourceIdentity(std::string_view key) {
  std::string identity;
  for (const char c : html::trimmed(key)) {
    const char normalized = c == '\\' ? '/' : c;
    if (normalized == '/' && !identity.empty() && identity.back() == '/') continue;
    identity.push_back(normalized);
  }
  size_t leading = 0;
  while (leading < identity.size() && identity[leading] == '/') ++leading;
  identity = html::lowerCased(identity.substr(leading));
  const size_t length = html::utf16Length(identity);
  if (length < 1 || length > 512) return std::nullopt;
  size_t start = 0;
  while (true) {
    const size_t slash = identity.find('/', start);
    const std::string_view segment(identity.data() + start,
                                   (slash == std::string::npos ? identity.size() : slash) - start);
    if (segment.empty() || segment == "." || segment == ".." ||
        segment.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return identity;
}

bool _sameDictionaryResourceIdentity(std::string_view a, std::string_view b) {
  const auto left = _normalizedDictionaryResourceIdentity(a);
  return left && left == _normalizedDictionaryResourceIdentity(b);
}

}  // namespace korvale::app
