// A point in time as the reading records store it: microseconds since the Unix epoch plus whether
// the text named UTC. Local times are written back without an offset, as they were read, so records
// made on another device keep their form (their order across time zones is not corrected).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvale::app::reading {

struct ReadingTime {
  int64_t microsSinceEpoch = 0;
  bool utc = false;

  static ReadingTime epoch() { return {0, true}; }
  static ReadingTime fromMicros(int64_t micros, bool utc = false) { return {micros, utc}; }

  // ISO 8601 date with optional time (after T or a space), fraction and zone (Z or +hh[:mm]).
  static std::optional<ReadingTime> parse(std::string_view text);
  // yyyy-MM-ddTHH:mm:ss.mmm, microseconds appended when not zero, Z for UTC times.
  std::string toIso8601() const;

  ReadingTime plusMicros(int64_t micros) const { return {microsSinceEpoch + micros, utc}; }

  // Times compare as instants; the zone flag only decides how they are written.
  friend bool operator==(const ReadingTime& a, const ReadingTime& b) {
    return a.microsSinceEpoch == b.microsSinceEpoch;
  }
  friend auto operator<=>(const ReadingTime& a, const ReadingTime& b) {
    return a.microsSinceEpoch <=> b.microsSinceEpoch;
  }
};

// The wall clock of the store; tests give their own.
using ReadingClock = ReadingTime (*)();
ReadingTime readingNow();

}  // namespace korvale::app::reading
