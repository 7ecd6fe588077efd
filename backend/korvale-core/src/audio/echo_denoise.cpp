#include "audio/echo_denoise.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "audio/echo_noise_suppressor.hpp"

namespace korvale::audio {
namespace {

constexpr size_t kFrameBytes = kSuppressorFrame * 2;

int16_t to_sample(float value) {
  // lround rounds halves away from zero; clamping first keeps it in range.
  return static_cast<int16_t>(std::lround(std::clamp(value, -32768.0f, 32767.0f)));
}

// Appends as many output samples as still fit the input's length.
void append_frame(std::vector<uint8_t>& out, size_t length,
                  const std::array<float, kSuppressorFrame>& frame) {
  for (size_t i = 0; i < kSuppressorFrame && out.size() < length; ++i) {
    const auto sample = static_cast<uint16_t>(to_sample(frame[i]));
    out.push_back(static_cast<uint8_t>(sample & 0xFF));
    out.push_back(static_cast<uint8_t>(sample >> 8));
  }
}

}  // namespace

std::expected<std::vector<uint8_t>, InvalidAudio> denoise_echo_pcm_48k(
    std::span<const uint8_t> pcm) {
  if (pcm.empty() || pcm.size() % 2 != 0 || pcm.size() > kMaxEchoPcmBytes) {
    return std::unexpected(InvalidAudio{});
  }
  auto suppressor = make_echo_noise_suppressor();
  std::vector<uint8_t> out;
  out.reserve(pcm.size());
  std::array<float, kSuppressorFrame> in_frame{};
  std::array<float, kSuppressorFrame> out_frame{};
  bool first = true;
  for (size_t offset = 0; offset < pcm.size(); offset += kFrameBytes) {
    in_frame.fill(0.0f);
    const size_t chunk = std::min(kFrameBytes, pcm.size() - offset);
    for (size_t i = 0; i < chunk / 2; ++i) {
      const auto low = pcm[offset + 2 * i];
      const auto high = pcm[offset + 2 * i + 1];
      in_frame[i] =
          static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(low | high << 8)));
    }
    suppressor->process(in_frame, out_frame);
    if (!first) append_frame(out, pcm.size(), out_frame);  // the first output precedes the input
    first = false;
  }
  in_frame.fill(0.0f);
  suppressor->process(in_frame, out_frame);  // flushes the last input frame
  append_frame(out, pcm.size(), out_frame);
  return out;
}

}  // namespace korvale::audio
