// Version-7 UUIDs: time-ordered ids in 36-character lower-case hyphenated text. Within one process
// every new id is greater than the one before, also within one millisecond, so the text order of
// ids is their creation order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvale::ids {

using UuidBytes = std::array<uint8_t, 16>;

// A new version-7 UUID made from the current time.
std::string new_uuid_v7();
// The same, made from the given Unix time in ms; still increasing within the process.
std::string new_uuid_v7_at(int64_t unix_ms);

// Parses a UUID in any of its standard textual forms: hyphenated, 32 plain hex digits, braced
// "{...}" or "urn:uuid:..."; hex digits in either case.
std::optional<UuidBytes> parse_uuid(std::string_view text);
// Lower-case hyphenated text.
std::string format_uuid(const UuidBytes& bytes);
// The version number (bits 48-51) of a parsed UUID.
inline int uuid_version(const UuidBytes& bytes) {
  return bytes[6] >> 4;
}
// The Unix time in ms that a version-7 UUID carries in its first 48 bits.
int64_t uuid_v7_unix_ms(const UuidBytes& bytes);

}  // namespace korvale::ids
