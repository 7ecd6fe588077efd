// Denoising of an echo recording: raw 48 kHz mono 16-bit little-endian PCM in, the same length out,
// sample for sample aligned with the input (the suppressor's one-frame lag is compensated).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace korvale::audio {

inline constexpr size_t kMaxEchoPcmBytes = 33'554'432;

// An empty or odd input, or one over 32 MiB; the call interface answers "INVALID_AUDIO".
struct InvalidAudio {
  bool operator==(const InvalidAudio&) const = default;
};

std::expected<std::vector<uint8_t>, InvalidAudio> denoise_echo_pcm_48k(
    std::span<const uint8_t> pcm);

}  // namespace korvale::audio
