// Byte fixtures of every container the payload checks know, built here from their formats:
// MP3 frames with ID3 tags, WAVE, Ogg streams with real page checksums, ADTS, PNG, JPEG, GIF,
// WebP. Shared by the payload, session and benchmark code and the fuzz seeds.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dictionary_resource_payload.hpp"

namespace korvale::app::payload_fixtures {

using Bytes = std::vector<uint8_t>;

inline void put(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}
inline void putLe16(Bytes& out, uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}
inline void putLe32(Bytes& out, uint32_t v) {
  putLe16(out, v & 0xFFFF);
  putLe16(out, v >> 16);
}
inline void putBe16(Bytes& out, uint32_t v) {
  out.push_back((v >> 8) & 0xFF);
  out.push_back(v & 0xFF);
}
inline void putBe32(Bytes& out, uint32_t v) {
  putBe16(out, v >> 16);
  putBe16(out, v & 0xFFFF);
}

inline Bytes text(std::string_view value) {
  return Bytes(value.begin(), value.end());
}

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz: frames of 417 bytes.
inline Bytes mp3Frames(int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    const size_t start = out.size();
    out.insert(out.end(), {0xFF, 0xFB, 0x90, 0x00});
    out.resize(start + 417, 0);
  }
  return out;
}

// MPEG-2 layer III, 64 kbit/s, 22.05 kHz: 72 * 64000 / 22050 = 208 bytes.
inline Bytes mpeg2Frames(int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    const size_t start = out.size();
    out.insert(out.end(), {0xFF, 0xF3, 0x80, 0x00});
    out.resize(start + 208, 0);
  }
  return out;
}

inline Bytes id3v1Tag() {
  Bytes out = text("TAG");
  out.resize(128, ' ');
  return out;
}

inline Bytes id3v2Tag(uint32_t size, bool footer) {
  Bytes out = text("ID3");
  out.insert(out.end(), {3, 0, static_cast<uint8_t>(footer ? 0x10 : 0)});
  out.insert(out.end(),
             {static_cast<uint8_t>((size >> 21) & 0x7F), static_cast<uint8_t>((size >> 14) & 0x7F),
              static_cast<uint8_t>((size >> 7) & 0x7F), static_cast<uint8_t>(size & 0x7F)});
  out.resize(out.size() + size, 0);
  return out;
}

inline Bytes wave(uint32_t dataSize, uint32_t formatTag) {
  Bytes out = text("RIFF");
  putLe32(out, 0);
  put(out, "WAVEfmt ");
  putLe32(out, 16);
  putLe16(out, formatTag);
  putLe16(out, 1);
  putLe32(out, 8000);
  putLe32(out, 16000);
  putLe16(out, 2);
  putLe16(out, 16);
  put(out, "data");
  putLe32(out, dataSize);
  out.resize(out.size() + dataSize + (dataSize & 1), 0x11);
  const uint32_t riff = static_cast<uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = (riff >> (8 * i)) & 0xFF;
  return out;
}

inline Bytes oggPage(uint8_t flags, uint32_t sequence, const Bytes& body) {
  Bytes page = text("OggS");
  page.push_back(0);
  page.push_back(flags);
  for (int i = 0; i < 8; ++i) page.push_back(0);  // granule position
  putLe32(page, 0x1234);                          // serial
  putLe32(page, sequence);
  putLe32(page, 0);  // checksum, filled below
  Bytes lacing;
  size_t rest = body.size();
  while (rest >= 255) {
    lacing.push_back(255);
    rest -= 255;
  }
  lacing.push_back(static_cast<uint8_t>(rest));
  page.push_back(static_cast<uint8_t>(lacing.size()));
  page.insert(page.end(), lacing.begin(), lacing.end());
  page.insert(page.end(), body.begin(), body.end());
  const uint32_t crc = oggCrc32(page);
  for (int i = 0; i < 4; ++i) page[22 + i] = (crc >> (8 * i)) & 0xFF;
  return page;
}

// Identification page, one audio page, the last flagged when asked.
inline Bytes oggStream(const Bytes& identification, bool lastFlag) {
  Bytes out = oggPage(0x02, 0, identification);
  const Bytes audio = oggPage(lastFlag ? 0x04 : 0x00, 1, Bytes(40, 0x55));
  out.insert(out.end(), audio.begin(), audio.end());
  return out;
}

inline Bytes vorbisPacket() {
  Bytes packet = text("\x01vorbis");
  packet.resize(30, 0);
  packet[29] = 1;
  return packet;
}

inline Bytes opusPacket() {
  Bytes packet = text("OpusHead");
  packet.push_back(1);  // version
  packet.push_back(2);  // channels
  packet.resize(19, 0);
  return packet;
}

inline Bytes speexPacket() {
  Bytes packet = text("Speex   ");
  packet.resize(80, 0);
  const auto le32At = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) packet[at + i] = (v >> (8 * i)) & 0xFF;
  };
  le32At(32, 80);
  le32At(36, 16000);
  le32At(48, 1);
  return packet;
}

inline Bytes adtsFrames(int count) {
  Bytes out;
  const uint32_t length = 7 + 20;
  for (int i = 0; i < count; ++i) {
    out.insert(out.end(), {0xFF, 0xF1, 0x50, static_cast<uint8_t>(0x80 | ((length >> 11) & 3)),
                           static_cast<uint8_t>((length >> 3) & 0xFF),
                           static_cast<uint8_t>(((length & 7) << 5) | 0x1F), 0xFC});
    out.resize(out.size() + 20, 0);
  }
  return out;
}

inline void pngChunk(Bytes& out, std::string_view type, const Bytes& data) {
  putBe32(out, static_cast<uint32_t>(data.size()));
  Bytes typed = text(type);
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  putBe32(out, pngCrc32(typed));
}

// A PNG whose IDAT holds placeholder bytes: the checks never decode pixels.
inline Bytes png(uint32_t width, uint32_t height) {
  Bytes out = text("\x89PNG\r\n\x1A\n");
  Bytes header;
  putBe32(header, width);
  putBe32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  pngChunk(out, "IHDR", header);
  pngChunk(out, "IDAT", Bytes{0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
  pngChunk(out, "IEND", {});
  return out;
}

inline Bytes jpeg(uint32_t width, uint32_t height, bool scanFirst) {
  Bytes out{0xFF, 0xD8};
  const Bytes frame{0xFF,
                    0xC0,
                    0x00,
                    0x0B,
                    0x08,
                    static_cast<uint8_t>(height >> 8),
                    static_cast<uint8_t>(height),
                    static_cast<uint8_t>(width >> 8),
                    static_cast<uint8_t>(width),
                    0x01,
                    0x01,
                    0x11,
                    0x00};
  const Bytes scan{0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F,
                   0x00, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56};
  if (!scanFirst) out.insert(out.end(), frame.begin(), frame.end());
  out.insert(out.end(), scan.begin(), scan.end());
  if (scanFirst) out.insert(out.end(), frame.begin(), frame.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

inline Bytes gif(uint32_t width, uint32_t height, bool extraByte) {
  Bytes out = text("GIF89a");
  putLe16(out, width);
  putLe16(out, height);
  out.insert(out.end(), {0x80, 0, 0});  // global table of 2 colours
  out.insert(out.end(), {0, 0, 0, 255, 255, 255});
  out.insert(out.end(), {0x21, 0xF9, 4, 0, 0, 0, 0, 0});  // graphic control extension
  out.push_back(0x2C);
  putLe16(out, 0);
  putLe16(out, 0);
  putLe16(out, width);
  putLe16(out, height);
  out.push_back(0);
  out.insert(out.end(), {2, 2, 0x44, 0x01, 0});  // LZW size, one sub-block of 2 bytes
  out.push_back(0x3B);
  if (extraByte) out.push_back(0);
  return out;
}

inline Bytes riffWebp(const Bytes& chunks) {
  Bytes out = text("RIFF");
  putLe32(out, static_cast<uint32_t>(chunks.size() + 4));
  put(out, "WEBP");
  out.insert(out.end(), chunks.begin(), chunks.end());
  return out;
}

inline Bytes webpLossless(uint32_t width, uint32_t height) {
  const uint32_t w = width - 1, h = height - 1;
  Bytes data{0x2F,
             static_cast<uint8_t>(w & 0xFF),
             static_cast<uint8_t>(((w >> 8) & 0x3F) | ((h & 3) << 6)),
             static_cast<uint8_t>((h >> 2) & 0xFF),
             static_cast<uint8_t>((h >> 10) & 0x0F),
             0};
  Bytes chunks = text("VP8L");
  putLe32(chunks, static_cast<uint32_t>(data.size()));
  chunks.insert(chunks.end(), data.begin(), data.end());
  return riffWebp(chunks);
}

inline Bytes webpAnimationOnly() {
  Bytes frame(16, 0);
  put(frame, "VP8L");
  putLe32(frame, 6);
  frame.insert(frame.end(), {0x2F, 0, 0, 0, 0, 0});
  Bytes chunks = text("ANMF");
  putLe32(chunks, static_cast<uint32_t>(frame.size()));
  chunks.insert(chunks.end(), frame.begin(), frame.end());
  return riffWebp(chunks);
}

}  // namespace korvale::app::payload_fixtures
