#include "audio/echo_denoise.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <thread>

#include "audio/echo_noise_suppressor.hpp"

namespace korvale::audio {
namespace {

std::vector<uint8_t> to_pcm(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> pcm;
  for (const auto s : samples) {
    pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF));
    pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
  }
  return pcm;
}

std::vector<int16_t> to_samples(const std::vector<uint8_t>& pcm) {
  std::vector<int16_t> samples;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    samples.push_back(static_cast<int16_t>(static_cast<uint16_t>(pcm[i] | pcm[i + 1] << 8)));
  }
  return samples;
}

std::vector<int16_t> white_noise(size_t count, double amplitude, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0.0, amplitude);
  std::vector<int16_t> samples(count);
  for (auto& s : samples) s = static_cast<int16_t>(std::clamp(normal(random), -32768.0, 32767.0));
  return samples;
}

double rms(const std::vector<int16_t>& samples, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
  return std::sqrt(sum / double(to - from));
}

TEST(EchoDenoise, LengthsOutsideTheRuleAreInvalidAudio) {
  for (const size_t bytes : {size_t{0}, size_t{1}, size_t{3}, size_t{961}, kMaxEchoPcmBytes + 2}) {
    EXPECT_FALSE(denoise_echo_pcm_48k(std::vector<uint8_t>(bytes, 0))) << bytes;
  }
}

TEST(EchoDenoise, OutputHasTheInputsLength) {
  for (const size_t bytes : {size_t{2}, size_t{960}, size_t{962}, size_t{1'922}, size_t{96'000}}) {
    auto out = denoise_echo_pcm_48k(to_pcm(white_noise(bytes / 2, 800, 1)));
    ASSERT_TRUE(out) << bytes;
    EXPECT_EQ(out->size(), bytes);
  }
}

TEST(EchoDenoise, SuppressorLagsOneFrame) {
  // A loud random frame stays recognisable through denoising, and comes out one call later.
  const auto noise = white_noise(kSuppressorFrame, 8'000, 5);
  auto suppressor = make_echo_noise_suppressor();
  std::array<float, kSuppressorFrame> frame{}, first{}, second{};
  std::copy(noise.begin(), noise.end(), frame.begin());
  suppressor->process(frame, first);
  frame.fill(0);
  suppressor->process(frame, second);
  const auto correlation = [&](const std::array<float, kSuppressorFrame>& out) {
    double sum = 0;
    for (size_t i = 0; i < kSuppressorFrame; ++i) sum += double(out[i]) * noise[i];
    return sum / (rms(noise, 0, kSuppressorFrame) * kSuppressorFrame);
  };
  EXPECT_GT(correlation(second), 1'000);
  EXPECT_LT(std::abs(correlation(first)), 0.1 * correlation(second));
}

TEST(EchoDenoise, LargestInputIsProcessed) {
  auto out = denoise_echo_pcm_48k(std::vector<uint8_t>(kMaxEchoPcmBytes, 0));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), kMaxEchoPcmBytes);
}

TEST(EchoDenoise, ShortInputsComeFromTheFlushingFrame) {
  // Two bytes: the first sample of the zero frame run after the data; 960 bytes: all of it.
  for (const size_t samples : {size_t{1}, size_t{480}}) {
    const auto input = white_noise(samples, 3'000, 7);
    auto suppressor = make_echo_noise_suppressor();
    std::array<float, kSuppressorFrame> frame{}, out{};
    for (size_t i = 0; i < samples; ++i) frame[i] = input[i];
    suppressor->process(frame, out);
    frame.fill(0);
    suppressor->process(frame, out);
    auto denoised = to_samples(denoise_echo_pcm_48k(to_pcm(input)).value());
    ASSERT_EQ(denoised.size(), samples);
    for (size_t i = 0; i < samples; ++i) {
      EXPECT_EQ(denoised[i], static_cast<int16_t>(std::lround(out[i]))) << i;
    }
  }
}

TEST(EchoDenoise, VoicedOnsetKeepsItsPlace) {
  auto samples = white_noise(72'000, 150, 3);
  for (size_t i = 24'000; i < samples.size(); ++i) {
    const double t = double(i) / 48'000;
    double voice = 0;
    for (int h = 1; h <= 6; ++h) voice += std::sin(2 * std::numbers::pi * 180 * h * t) / h;
    samples[i] = static_cast<int16_t>(std::clamp(samples[i] + 6'000 * voice, -32768.0, 32767.0));
  }
  const auto denoised = to_samples(denoise_echo_pcm_48k(to_pcm(samples)).value());
  const auto onset = std::find_if(denoised.begin(), denoised.end(),
                                  [](int16_t s) { return std::abs(s) > 2'000; }) -
                     denoised.begin();
  EXPECT_NEAR(static_cast<double>(onset), 24'000.0, 240.0);
}

TEST(EchoDenoise, StationaryNoiseComesOutAtLeastSixDecibelsQuieter) {
  const auto noise = white_noise(96'000, 1'000, 11);
  const auto denoised = to_samples(denoise_echo_pcm_48k(to_pcm(noise)).value());
  // After the first half second, once the noise estimate has settled.
  const double gain_db =
      20 * std::log10(rms(denoised, 24'000, 96'000) / rms(noise, 24'000, 96'000));
  EXPECT_LE(gain_db, -6.0);
}

TEST(EchoDenoise, ConcurrentCallsAreIndependent) {
  const auto a = to_pcm(white_noise(48'000, 1'000, 21));
  const auto b = to_pcm(white_noise(48'000, 4'000, 22));
  const auto expected_a = denoise_echo_pcm_48k(a).value();
  const auto expected_b = denoise_echo_pcm_48k(b).value();
  std::vector<std::thread> threads;
  std::atomic<int> mismatches = 0;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        const bool first = (t + round) % 2 == 0;
        if (denoise_echo_pcm_48k(first ? a : b).value() != (first ? expected_a : expected_b))
          ++mismatches;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace korvale::audio
