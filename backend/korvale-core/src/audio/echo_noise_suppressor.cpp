#include "audio/echo_noise_suppressor.hpp"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace korvale::audio {
namespace {

// Speex's preprocessor cleans a frame in place by overlap-add over two frames, so what it returns
// is the previous frame, cleaned: exactly the one-frame lag the callers compensate.
class SpeexNoiseSuppressor final : public EchoNoiseSuppressor {
 public:
  SpeexNoiseSuppressor() : state_(speex_preprocess_state_init(kSuppressorFrame, 48'000)) {
    // Voice detection is off by default; setting it at all makes the library print a warning.
    int on = 1, off = 0;
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DEREVERB, &off);
  }
  ~SpeexNoiseSuppressor() override { speex_preprocess_state_destroy(state_); }
  SpeexNoiseSuppressor(const SpeexNoiseSuppressor&) = delete;
  SpeexNoiseSuppressor& operator=(const SpeexNoiseSuppressor&) = delete;

  void process(std::span<const float, kSuppressorFrame> in,
               std::span<float, kSuppressorFrame> out) override {
    for (size_t i = 0; i < kSuppressorFrame; ++i) {
      // The input comes from 16-bit samples, so this is exact for every caller in practice.
      frame_[i] = static_cast<spx_int16_t>(std::lround(std::clamp(in[i], -32768.0f, 32767.0f)));
    }
    speex_preprocess_run(state_, frame_.data());
    std::copy(frame_.begin(), frame_.end(), out.begin());
  }

 private:
  SpeexPreprocessState* state_;
  std::array<spx_int16_t, kSuppressorFrame> frame_{};
};

}  // namespace

std::unique_ptr<EchoNoiseSuppressor> make_echo_noise_suppressor() {
  return std::make_unique<SpeexNoiseSuppressor>();
}

}  // namespace korvale::audio
