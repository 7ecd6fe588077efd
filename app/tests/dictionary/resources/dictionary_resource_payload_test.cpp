#include "dictionary_resource_payload.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "payload_fixtures.hpp"

namespace korvale::app {
namespace {

using namespace payload_fixtures;

TEST(PayloadChecksums, MatchTheStandardCheckValues) {
  const std::string text = "123456789";
  const Bytes bytes(text.begin(), text.end());
  EXPECT_EQ(pngCrc32(bytes), 0xCBF43926u);
  EXPECT_EQ(oggCrc32(bytes), 0x89A1897Fu);
}

struct PayloadCase {
  std::string name;
  std::string mediaType;
  std::function<Bytes()> bytes;
  bool supported;
  bool playable;
  std::optional<DictionaryImageDimensions> dimensions = std::nullopt;
};

void PrintTo(const PayloadCase& c, std::ostream* os) {
  *os << c.name;
}

class PayloadInspection : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(PayloadInspection, ChecksTheContainer) {
  const auto& c = GetParam();
  const Bytes bytes = c.bytes();
  const auto payload = _inspectDictionaryResourcePayload(c.mediaType, bytes);
  EXPECT_EQ(payload.supported, c.supported) << c.name;
  EXPECT_EQ(payload.playableAudio, c.playable) << c.name;
  EXPECT_EQ(payload.dimensions, c.dimensions) << c.name;
}

Bytes withByte(Bytes bytes, size_t at, uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}

Bytes flipped(Bytes bytes, size_t at) {
  bytes.at(at) ^= 0xFF;
  return bytes;
}

Bytes appended(Bytes bytes, const Bytes& more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Resources, PayloadInspection,
    ::testing::Values(
        PayloadCase{"one mp3 frame alone", "audio/mpeg", [] { return mp3Frames(1); }, false, false},
        PayloadCase{"two mp3 frames", "audio/mpeg; charset=x", [] { return mp3Frames(2); }, true,
                    true},
        PayloadCase{"two mp3 frames and a stray byte", "audio/mp3",
                    [] { return appended(mp3Frames(2), {0}); }, false, false},
        PayloadCase{"two mp3 frames and an ID3v1 tag", "audio/mpeg",
                    [] { return appended(mp3Frames(2), id3v1Tag()); }, true, true},
        PayloadCase{"ID3v2 tag before the frames", "audio/mpeg",
                    [] { return appended(id3v2Tag(20, false), mp3Frames(2)); }, true, true},
        PayloadCase{
            "ID3v2 tag with a footer", "audio/mpeg",
            [] { return appended(appended(id3v2Tag(20, true), Bytes(10, 0)), mp3Frames(2)); }, true,
            true},
        PayloadCase{"ID3v2 size byte with bit 7 set", "audio/mpeg",
                    [] { return withByte(appended(id3v2Tag(20, false), mp3Frames(2)), 9, 0x94); },
                    false, false},
        PayloadCase{"mpeg-2 layer III frames", "audio/mpeg", [] { return mpeg2Frames(3); }, true,
                    true},
        PayloadCase{"complete wave", "audio/wav", [] { return wave(100, 1); }, true, true},
        PayloadCase{"wave with odd data and its pad byte", "audio/x-wav",
                    [] { return wave(101, 1); }, true, true},
        PayloadCase{"wave whose riff size is one short", "audio/wave",
                    [] { return withByte(wave(100, 1), 4, wave(100, 1)[4] - 1); }, false, false},
        PayloadCase{"wave with empty data", "audio/wav", [] { return wave(0, 1); }, false, false},
        PayloadCase{"wave of ADPCM", "audio/wav", [] { return wave(100, 2); }, false, false},
        PayloadCase{"ogg vorbis stream", "audio/ogg",
                    [] { return oggStream(vorbisPacket(), true); }, true, true},
        PayloadCase{"ogg vorbis without the last-page flag", "audio/ogg",
                    [] { return oggStream(vorbisPacket(), false); }, false, false},
        PayloadCase{"ogg vorbis with a changed checksum", "audio/ogg",
                    [] { return flipped(oggStream(vorbisPacket(), true), 22); }, false, false},
        PayloadCase{"ogg opus stream", "audio/ogg", [] { return oggStream(opusPacket(), true); },
                    true, true},
        PayloadCase{"ogg speex is supported but not playable", "audio/speex",
                    [] { return oggStream(speexPacket(), true); }, true, false},
        PayloadCase{"adts frames", "audio/aac", [] { return adtsFrames(2); }, true, true},
        PayloadCase{"one adts frame", "audio/aac", [] { return adtsFrames(1); }, false, false},
        PayloadCase{"png", "image/png", [] { return png(3, 2); }, true, false,
                    DictionaryImageDimensions{3, 2}},
        PayloadCase{"png too wide carries its size", "image/png", [] { return png(8193, 1); },
                    false, false, DictionaryImageDimensions{8193, 1}},
        PayloadCase{"png with a wrong IHDR checksum", "image/png",
                    [] { return flipped(png(3, 2), 29); }, false, false},
        PayloadCase{"png with bytes after IEND", "image/png",
                    [] { return appended(png(3, 2), {0}); }, false, false},
        PayloadCase{"jpeg", "image/jpeg", [] { return jpeg(640, 480, false); }, true, false,
                    DictionaryImageDimensions{640, 480}},
        PayloadCase{"jpeg with scan before frame", "image/jpeg",
                    [] { return jpeg(640, 480, true); }, false, false},
        PayloadCase{"jpeg with bytes after the end", "image/jpeg",
                    [] {
                      return appended(jpeg(640, 480, false), {0xFF, 0xD9});
                    },
                    false, false},
        PayloadCase{"gif89a", "image/gif", [] { return gif(5, 7, false); }, true, false,
                    DictionaryImageDimensions{5, 7}},
        PayloadCase{"gif with a byte after the trailer", "image/gif",
                    [] { return gif(5, 7, true); }, false, false},
        PayloadCase{"lossless webp of one pixel", "image/webp", [] { return webpLossless(1, 1); },
                    true, false, DictionaryImageDimensions{1, 1}},
        PayloadCase{"animated webp without VP8X", "image/webp", [] { return webpAnimationOnly(); },
                    false, false},
        PayloadCase{"stylesheet", "text/css", [] { return text("p{color:red}"); }, true, false},
        PayloadCase{"stylesheet with a zero byte", "text/css",
                    [] { return appended(text("p{}"), {0}); }, false, false},
        PayloadCase{"script", "application/javascript", [] { return text("x()"); }, true, false},
        PayloadCase{"truetype font", "font/ttf", [] { return Bytes{0, 1, 0, 0, 9}; }, true, false},
        PayloadCase{"woff2 claimed but woff given", "font/woff2", [] { return text("wOFFxxxx"); },
                    false, false},
        PayloadCase{"unknown type", "application/octet-stream", [] { return text("data"); }, false,
                    false},
        PayloadCase{"empty image", "image/png", [] { return Bytes{}; }, false, false}));

TEST(ResourceIdentity, ComparesNormalisedKeys) {
  EXPECT_TRUE(_sameDictionaryResourceIdentity("Img\\a.png", "/img//A.PNG"));
  EXPECT_FALSE(_sameDictionaryResourceIdentity("img/../a.png", "img/../a.png"));
  EXPECT_FALSE(_sameDictionaryResourceIdentity("", ""));
  EXPECT_FALSE(_sameDictionaryResourceIdentity("a.png", "b.png"));
  EXPECT_EQ(_normalizedDictionaryResourceIdentity(" \\Uk\\Apple.MP3 "), "uk/apple.mp3");
  EXPECT_FALSE(_normalizedDictionaryResourceIdentity("a/"));
}

}  // namespace
}  // namespace korvale::app
