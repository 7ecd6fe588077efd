#include "bridge/api/audio.hpp"

#include "bridge/api/initialized_call.hpp"
#include "wire/calls.hpp"

namespace korvale::app::api::audio {

namespace calls = bridge::calls;

QCoro::Task<std::vector<uint8_t>> denoiseEchoPcm48K(std::vector<uint8_t> pcm) {
  return callInitialized<calls::DenoiseEchoPcm48k>(std::move(pcm));
}

}  // namespace korvale::app::api::audio
