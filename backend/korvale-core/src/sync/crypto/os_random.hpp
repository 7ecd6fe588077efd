// Cryptographic random bytes from the operating system (getrandom(2) here; ProcessPrng on
// Windows). Unlike libsodium's randombytes_buf, which ends the process when the source fails, a
// failure is reported, and the sync store turns it into RANDOM_GENERATION_FAILED.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "ids/uuid.hpp"

namespace korvale::sync::crypto {

// Fills `out` completely, or wipes it and returns false.
[[nodiscard]] bool os_random_bytes(std::span<uint8_t> out);

// A version-7 UUID of the given Unix time whose random bits come from os_random_bytes; none when
// the source fails.
std::optional<ids::UuidBytes> random_uuid_v7(int64_t unix_ms);
// The same at the system clock's current time.
std::optional<ids::UuidBytes> random_uuid_v7_now();

}  // namespace korvale::sync::crypto
