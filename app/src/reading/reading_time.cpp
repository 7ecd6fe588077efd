#include "reading_time.hpp"

#include <QRegularExpression>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace korvale::app::reading {
namespace {

int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (Howard Hinnant's algorithms).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = floorDiv(y, 400);
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

std::tm civilFromSeconds(int64_t seconds) {
  const int64_t days = floorDiv(seconds, 86400);
  const int64_t rest = seconds - days * 86400;
  const int64_t z = days + 719468;
  const int64_t era = floorDiv(z, 146097);
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  std::tm civil{};
  civil.tm_mday = int(doy - (153 * mp + 2) / 5 + 1);
  civil.tm_mon = int(mp < 10 ? mp + 3 : mp - 9) - 1;
  civil.tm_year = int(int64_t(yoe) + era * 400 + (civil.tm_mon < 2)) - 1900;
  civil.tm_hour = int(rest / 3600);
  civil.tm_min = int(rest / 60 % 60);
  civil.tm_sec = int(rest % 60);
  return civil;
}

bool isValidDate(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap);
}

struct TimeFields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int64_t micros = 0;
  bool utc = false;
  int64_t offsetSeconds = 0;
};

// The form the records are written in ("2024-01-02T03:04:05.000", 3 or 6 fraction digits, an
// optional Z), read without the general pattern: a shelf load reads thousands of these.
std::optional<TimeFields> writtenFormFields(std::string_view text) {
  const size_t length = text.size();
  const bool utc = length > 0 && text.back() == 'Z';
  const size_t fractionDigits = length - (utc ? 1 : 0) - 20;
  if (length < 23 || (fractionDigits != 3 && fractionDigits != 6)) return std::nullopt;
  const auto digits = [&](size_t from, size_t count) -> std::optional<int64_t> {
    int64_t value = 0;
    for (size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
      text[19] != '.')
    return std::nullopt;
  const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2), hour = digits(11, 2),
             minute = digits(14, 2), second = digits(17, 2), fraction = digits(20, fractionDigits);
  if (!year || !month || !day || !hour || !minute || !second || !fraction) return std::nullopt;
  TimeFields fields;
  fields.year = int(*year);
  fields.month = int(*month);
  fields.day = int(*day);
  fields.hour = int(*hour);
  fields.minute = int(*minute);
  fields.second = int(*second);
  fields.micros = fractionDigits == 3 ? *fraction * 1000 : *fraction;
  fields.utc = utc;
  return fields;
}

std::optional<TimeFields> patternFields(std::string_view text) {
  static const QRegularExpression pattern(QStringLiteral(
      R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
      R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
  const auto match = pattern.match(QString::fromUtf8(text.data(), qsizetype(text.size())));
  if (!match.hasMatch()) return std::nullopt;
  const auto number = [&](int group) {
    return match.captured(group).isEmpty() ? 0 : match.captured(group).toInt();
  };
  TimeFields fields;
  fields.year = number(1);
  fields.month = number(2);
  fields.day = number(3);
  fields.hour = number(4);
  fields.minute = number(5);
  fields.second = number(6);
  QString fraction = match.captured(7).left(6);
  while (fraction.size() < 6) fraction.append(u'0');
  fields.micros = fraction.toLongLong();
  fields.utc = !match.captured(8).isEmpty();
  if (fields.utc && !match.captured(9).isEmpty()) {
    fields.offsetSeconds = number(10) * 3600 + number(11) * 60;
    if (match.captured(9) == QStringLiteral("-")) fields.offsetSeconds = -fields.offsetSeconds;
  }
  return fields;
}

// The instant of a local wall-clock time (given as seconds as if it were UTC) when the zone's
// offset is the same for a day on either side, so the time has exactly one instant; none near a
// change, where mktime decides. mktime itself re-reads the zone file on every call, localtime_r
// does not, and a shelf load reads thousands of local times.
std::optional<int64_t> localInstantAwayFromZoneChanges(int64_t wall) {
  const auto offsetAt = [](int64_t seconds) -> std::optional<long> {
    const std::time_t time = std::time_t(seconds);
    std::tm civil{};
    if (!localtime_r(&time, &civil)) return std::nullopt;
    return civil.tm_gmtoff;
  };
  const auto offset = offsetAt(wall);
  if (!offset) return std::nullopt;
  const int64_t instant = wall - *offset;
  if (offsetAt(instant) != offset || offsetAt(instant - 86400) != offset ||
      offsetAt(instant + 86400) != offset)
    return std::nullopt;
  return instant;
}

}  // namespace

std::optional<ReadingTime> ReadingTime::parse(std::string_view text) {
  auto parsed = writtenFormFields(text);
  if (!parsed) parsed = patternFields(text);
  if (!parsed) return std::nullopt;
  const auto& [year, month, day, hour, minute, second, micros, utc, offsetSeconds] = *parsed;
  if (!isValidDate(year, month, day) || hour > 24 || minute > 59 || second > 59)
    return std::nullopt;
  const int64_t clock = int64_t(hour) * 3600 + minute * 60 + second;
  if (utc) {
    const int64_t seconds =
        daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + clock - offsetSeconds;
    return ReadingTime{seconds * 1'000'000 + micros, true};
  }
  // A local wall-clock time: the system's zone rules give its instant.
  const int64_t wall = daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + clock;
  if (const auto seconds = localInstantAwayFromZoneChanges(wall))
    return ReadingTime{*seconds * 1'000'000 + micros, false};
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  return ReadingTime{int64_t(seconds) * 1'000'000 + micros, false};
}

std::string ReadingTime::toIso8601() const {
  const int64_t seconds = floorDiv(microsSinceEpoch, 1'000'000);
  const int fraction = int(microsSinceEpoch - seconds * 1'000'000);
  std::tm civil{};
  if (utc) {
    civil = civilFromSeconds(seconds);
  } else {
    const std::time_t time = std::time_t(seconds);
    localtime_r(&time, &civil);
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", civil.tm_year + 1900,
                civil.tm_mon + 1, civil.tm_mday, civil.tm_hour, civil.tm_min, civil.tm_sec,
                fraction / 1000);
  std::string text = buffer;
  if (fraction % 1000 != 0) {
    std::snprintf(buffer, sizeof buffer, "%03d", fraction % 1000);
    text += buffer;
  }
  if (utc) text += 'Z';
  return text;
}

ReadingTime readingNow() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return ReadingTime{std::chrono::duration_cast<std::chrono::microseconds>(now).count(), false};
}

}  // namespace korvale::app::reading
