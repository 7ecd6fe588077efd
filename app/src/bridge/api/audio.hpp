// Noise suppression of echo recordings: 48 kHz mono 16-bit little-endian PCM in, the same out.
// Failures arrive as the backend's error record (ApiErrorException).
#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/local_services.hpp"

namespace korvale::app::api::audio {

QCoro::Task<std::vector<uint8_t>> denoiseEchoPcm48K(std::vector<uint8_t> pcm);

}  // namespace korvale::app::api::audio
