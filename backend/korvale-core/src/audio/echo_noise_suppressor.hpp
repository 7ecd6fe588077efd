// The noise suppressor behind echo denoising: 10 ms frames of 480 samples at 48 kHz, as floats on
// the 16-bit scale. Its output lags its input by exactly one frame: the frame returned by a call
// is the cleaned frame handed to the call before, and the first call returns silence.
#pragma once

#include <memory>
#include <span>

namespace korvale::audio {

inline constexpr size_t kSuppressorFrame = 480;

class EchoNoiseSuppressor {
 public:
  virtual ~EchoNoiseSuppressor() = default;
  virtual void process(std::span<const float, kSuppressorFrame> in,
                       std::span<float, kSuppressorFrame> out) = 0;
};

// A fresh state: denoising on; gain control, voice detection and dereverberation off.
std::unique_ptr<EchoNoiseSuppressor> make_echo_noise_suppressor();

}  // namespace korvale::audio
