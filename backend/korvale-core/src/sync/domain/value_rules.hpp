// The small value rules every applier of received events shares: the protocol's time bound, the
// accepted UUID texts, lower-case hex digests and blank texts. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "digest/digest.hpp"
#include "ids/uuid.hpp"
#include "text/unicode.hpp"

namespace korvale::sync::domain {

// The last millisecond of the year 9999; every time of the protocol lies in 0..kLatestTimeMs.
inline constexpr int64_t kLatestTimeMs = 253'402'300'799'999;
inline constexpr int64_t kTimeBoundMs = kLatestTimeMs + 1;

inline bool time_in_range(int64_t ms) {
  return ms >= 0 && ms <= kLatestTimeMs;
}
inline bool time_in_range(uint64_t ms) {
  return ms <= static_cast<uint64_t>(kLatestTimeMs);
}

// Any of the four standard UUID texts (32 digits, hyphenated, braced, "urn:uuid:").
inline bool is_uuid_text(std::string_view text) {
  return ids::parse_uuid(text).has_value();
}
inline bool is_uuid_v7_text(std::string_view text) {
  const auto parsed = ids::parse_uuid(text);
  return parsed && ids::uuid_version(*parsed) == 7;
}

inline bool is_lower_hex_digest(std::string_view text) {
  return digest::is_lower_hex64(text);
}

// Empty or only Unicode white space.
inline bool is_blank(std::string_view text) {
  return text::trim(text).empty();
}

// A payload integer that the database can hold.
inline bool fits_i64(uint64_t value) {
  return value <= static_cast<uint64_t>(INT64_MAX);
}
inline bool fits_i64(const std::optional<uint64_t>& value) {
  return !value || fits_i64(*value);
}

}  // namespace korvale::sync::domain
