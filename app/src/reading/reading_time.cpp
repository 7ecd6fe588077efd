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

}  // namespace

std::optional<ReadingTime> ReadingTime::parse(std::string_view text) {
  static const QRegularExpression pattern(QStringLiteral(
      R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
      R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
  const auto match = pattern.match(QString::fromUtf8(text.data(), qsizetype(text.size())));
  if (!match.hasMatch()) return std::nullopt;
  const auto number = [&](int group) {
    return match.captured(group).isEmpty() ? 0 : match.captured(group).toInt();
  };
  const int year = number(1), month = number(2), day = number(3);
  const int hour = number(4), minute = number(5), second = number(6);
  QString fraction = match.captured(7).left(6);
  while (fraction.size() < 6) fraction.append(u'0');
  const int64_t micros = fraction.toLongLong();
  if (!isValidDate(year, month, day) || hour > 24 || minute > 59 || second > 59)
    return std::nullopt;
  const bool utc = !match.captured(8).isEmpty();
  const int64_t clock = int64_t(hour) * 3600 + minute * 60 + second;
  if (utc) {
    int64_t offsetSeconds = 0;
    if (!match.captured(9).isEmpty()) {
      offsetSeconds = number(10) * 3600 + number(11) * 60;
      if (match.captured(9) == QStringLiteral("-")) offsetSeconds = -offsetSeconds;
    }
    const int64_t seconds =
        daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + clock - offsetSeconds;
    return ReadingTime{seconds * 1'000'000 + micros, true};
  }
  // A local wall-clock time: the system's zone rules (mktime) give its instant.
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
