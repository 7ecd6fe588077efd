#include "library/subtitle_parsers.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "text/unicode.hpp"

namespace korvale::library::subtitle {
namespace {

constexpr std::string_view kArrow = "-->";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

// ---- errors ---------------------------------------------------------------------------------

CoreError srt_parse_error(uint64_t block, std::string_view reason) {
  return CoreError::make(ErrorKind::InvalidArgument, "无法解析 SRT 字幕")
      .with_details({{"block", block}, {"reason", std::string(reason)}});
}

// The WebVTT and LRC errors share one message pattern and name their format.
CoreError parse_error(std::string_view format, uint64_t block, std::string_view reason) {
  return CoreError::make(ErrorKind::InvalidArgument, "无法解析 " + std::string(format) + " 字幕")
      .with_details(
          {{"block", block}, {"format", std::string(format)}, {"reason", std::string(reason)}});
}

// Errors below carry only their reason; each parser wraps it with its own message and number.
using Reason = std::string_view;
template <class T>
using Parsed = std::expected<T, Reason>;

constexpr Reason kTooLarge = "字幕文件超过 16 MiB 安全上限";
constexpr Reason kTooManyCues = "字幕条目超过 100,000 条安全上限";
constexpr Reason kNoTiming = "字幕条目缺少时间轴";
constexpr Reason kEndNotAfterStart = "字幕结束时间必须晚于开始时间";
constexpr Reason kEmptyText = "字幕正文不能为空";
constexpr Reason kNoCues = "字幕文件不包含任何条目";
constexpr Reason kNoMilliseconds = "字幕时间必须包含毫秒";
constexpr Reason kBadMilliseconds = "字幕毫秒必须是三位数字";
constexpr Reason kBadTimeForm = "字幕时间格式无效";
constexpr Reason kBadTimeNumber = "字幕时间数字无效";
constexpr Reason kTimeOutOfRange = "字幕时间超过支持范围";

// ---- text ----------------------------------------------------------------------------------

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Unicode trimming: ASCII white space is stripped directly, and the rest of the Unicode white
// space is looked at only when the text starts or ends with a non-ASCII character.
std::string_view trim(std::string_view text) {
  const auto ascii_white = [](char c) { return (c >= 0x09 && c <= 0x0D) || c == ' '; };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && ascii_white(text[begin])) ++begin;
  while (end > begin && ascii_white(text[end - 1])) --end;
  text = text.substr(begin, end - begin);
  const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  if (text.empty() || (ascii(text.front()) && ascii(text.back()))) return text;
  return text::trim(text);
}

// The text after a byte-order mark, with CRLF and lone CR turned into LF. The input is kept as it
// is when it holds no carriage return, which is the common case.
class NormalizedText {
 public:
  explicit NormalizedText(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    input_ = text;
    if (text.find('\r') == std::string_view::npos) return;
    owned_ = true;
    storage_.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\r') {
        storage_.push_back(text[i]);
        continue;
      }
      storage_.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  std::string_view view() const { return owned_ ? std::string_view(storage_) : input_; }

 private:
  std::string_view input_;
  std::string storage_;
  bool owned_ = false;
};

// Lines of a block: pieces between line feeds; a final line feed adds no empty line.
class Lines {
 public:
  explicit Lines(std::string_view text) : rest_(text) {}
  // The next line, or nullopt at the end.
  std::optional<std::string_view> next() {
    if (done_ || rest_.empty()) return std::nullopt;
    const size_t end = rest_.find('\n');
    const auto line = rest_.substr(0, end);
    if (end == std::string_view::npos) {
      done_ = true;
    } else {
      rest_.remove_prefix(end + 1);
    }
    return line;
  }
  // Everything after the lines taken so far.
  std::string_view rest() const { return done_ ? std::string_view() : rest_; }

 private:
  std::string_view rest_;
  bool done_ = false;
};

// Calls `visit(piece)` for each piece between "\n\n" separators; stops at the first error.
template <class Visit>
Status for_each_piece(std::string_view text, Visit&& visit) {
  size_t position = 0;
  for (;;) {
    const size_t next = text.find("\n\n", position);
    const auto piece = text.substr(
        position, next == std::string_view::npos ? std::string_view::npos : next - position);
    if (auto visited = visit(piece); !visited) return visited;
    if (next == std::string_view::npos) return {};
    position = next + 2;
  }
}

// The first run after "-->" that holds no ASCII white space (cue settings follow it).
std::string_view end_time_text(std::string_view after_arrow) {
  size_t begin = 0;
  while (begin < after_arrow.size() && is_ascii_space(after_arrow[begin])) ++begin;
  size_t end = begin;
  while (end < after_arrow.size() && !is_ascii_space(after_arrow[end])) ++end;
  return after_arrow.substr(begin, end - begin);
}

// ---- times ---------------------------------------------------------------------------------

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_ascii_digit);
}

uint64_t small_number(std::string_view digits) {
  uint64_t value = 0;
  for (const char c : digits) value = value * 10 + static_cast<uint64_t>(c - '0');
  return value;
}

// One or more ASCII digits within the unsigned 64-bit range.
Parsed<uint64_t> parse_time_number(std::string_view text) {
  if (text.empty() || !all_digits(text)) return std::unexpected(kBadTimeNumber);
  uint64_t value = 0;
  for (const char c : text) {
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (kU64Max - digit) / 10) return std::unexpected(kBadTimeNumber);
    value = value * 10 + digit;
  }
  return value;
}

Parsed<uint64_t> total_millis(uint64_t hours, uint64_t minutes, uint64_t seconds, uint64_t millis) {
  constexpr uint64_t kHour = 3'600'000;
  if (hours > kU64Max / kHour) return std::unexpected(kTimeOutOfRange);
  uint64_t total = hours * kHour;
  const uint64_t rest = minutes * 60'000 + seconds * 1'000 + millis;  // at most 3,599,999
  if (total > kU64Max - rest) return std::unexpected(kTimeOutOfRange);
  return total + rest;
}

// HH:MM:SS,mmm with a comma or a full stop before the milliseconds.
Parsed<uint64_t> parse_srt_timestamp(std::string_view text) {
  const size_t comma = text.find_first_of(",.");
  if (comma == std::string_view::npos) return std::unexpected(kNoMilliseconds);
  const auto millis = text.substr(comma + 1);
  if (millis.size() != 3 || !all_digits(millis)) return std::unexpected(kBadMilliseconds);

  constexpr Reason kBadClock = "字幕时间必须使用 HH:MM:SS,mmm";
  const std::string_view clock = text.substr(0, comma);
  std::string_view pieces[3];
  size_t start = 0;
  for (auto& piece : pieces) {
    if (start == std::string_view::npos) return std::unexpected(kBadClock);  // a missing piece
    const size_t colon = clock.find(':', start);
    piece = clock.substr(start,
                         colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (piece.size() != 2 || !all_digits(piece)) return std::unexpected(kBadClock);
    start = colon == std::string_view::npos ? std::string_view::npos : colon + 1;
  }
  if (start != std::string_view::npos) return std::unexpected(kBadTimeForm);  // a fourth piece
  const uint64_t minutes = small_number(pieces[1]);
  const uint64_t seconds = small_number(pieces[2]);
  if (minutes > 59 || seconds > 59) return std::unexpected(kBadTimeForm);
  return total_millis(small_number(pieces[0]), minutes, seconds, small_number(millis));
}

// [HH:]MM:SS.mmm with any number of digits in each field.
Parsed<uint64_t> parse_webvtt_timestamp(std::string_view text) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::unexpected(kNoMilliseconds);
  const auto millis = text.substr(dot + 1);
  if (millis.size() != 3 || !all_digits(millis)) return std::unexpected(kBadMilliseconds);

  const auto clock = text.substr(0, dot);
  const size_t pieces = static_cast<size_t>(std::count(clock.begin(), clock.end(), ':')) + 1;
  if (pieces != 2 && pieces != 3) return std::unexpected(kBadTimeForm);
  uint64_t fields[3] = {0, 0, 0};
  size_t start = 0;
  for (size_t i = 3 - pieces; i < 3; ++i) {
    const size_t colon = clock.find(':', start);
    auto number = parse_time_number(clock.substr(
        start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (!number) return std::unexpected(number.error());
    fields[i] = *number;
    start = colon + 1;
  }
  if (fields[1] > 59 || fields[2] > 59) return std::unexpected(kBadTimeForm);
  return total_millis(fields[0], fields[1], fields[2], small_number(millis));
}

// The content of an LRC time tag: [HH:]MM:SS[.f], one to three fraction digits.
Parsed<uint64_t> parse_lrc_time(std::string_view text) {
  constexpr Reason kBadTag = "LRC 时间标签无效";
  const size_t pieces = static_cast<size_t>(std::count(text.begin(), text.end(), ':')) + 1;
  if (pieces != 2 && pieces != 3) return std::unexpected(kBadTag);
  std::string_view parts[3];
  size_t start = 0;
  for (size_t i = 3 - pieces; i < 3; ++i) {
    const size_t colon = text.find(':', start);
    parts[i] = text.substr(
        start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    start = colon + 1;
  }
  uint64_t hours = 0;
  if (pieces == 3) {
    auto parsed = parse_time_number(parts[0]);
    if (!parsed) return std::unexpected(parsed.error());
    hours = *parsed;
  }
  auto minutes = parse_time_number(parts[1]);
  if (!minutes) return std::unexpected(minutes.error());

  std::string_view whole = parts[2];
  uint64_t fraction = 0;
  if (const size_t dot = whole.find('.'); dot != std::string_view::npos) {
    const auto digits = whole.substr(dot + 1);
    if (digits.empty() || digits.size() > 3 || !all_digits(digits)) {
      return std::unexpected("LRC 小数秒无效");
    }
    static constexpr uint64_t kScale[] = {0, 100, 10, 1};
    fraction = small_number(digits) * kScale[digits.size()];
    whole = whole.substr(0, dot);
  }
  auto seconds = parse_time_number(whole);
  if (!seconds) return std::unexpected(seconds.error());
  if (*minutes > 59 || *seconds > 59) return std::unexpected(kBadTag);
  return total_millis(hours, *minutes, *seconds, fraction);
}

// ---- cue blocks ----------------------------------------------------------------------------

std::string overlap_warning(uint64_t block) {
  return "第 " + std::to_string(block) + " 条字幕与上一条时间重叠";
}

// Appends a cue (SRT and WebVTT): a start before the previous cue's end adds a warning.
void append_cue(ParsedSubtitle& parsed, uint64_t block, uint64_t start, uint64_t end,
                std::string_view text) {
  if (!parsed.cues.empty() && start < parsed.cues.back().end_ms) {
    parsed.warnings.push_back(overlap_warning(block));
  }
  const auto ordinal = static_cast<uint32_t>(parsed.cues.size() + 1);
  parsed.cues.push_back(SubtitleCue{std::string(text), start, end, ordinal});
}

// The timing line of a cue and the text below it, shared by SRT and WebVTT.
template <class TimeParser>
Parsed<std::pair<uint64_t, uint64_t>> read_timing(std::string_view timing_line,
                                                  TimeParser&& parse_time) {
  const size_t arrow = timing_line.find(kArrow);
  auto start = parse_time(trim(timing_line.substr(0, arrow)));
  if (!start) return std::unexpected(start.error());
  auto end = parse_time(end_time_text(timing_line.substr(arrow + kArrow.size())));
  if (!end) return std::unexpected(end.error());
  if (*end <= *start) return std::unexpected(kEndNotAfterStart);
  return std::pair{*start, *end};
}

Parsed<void> read_srt_block(std::string_view block_text, uint64_t block, ParsedSubtitle& parsed) {
  if (parsed.cues.size() >= kMaxCuesPerFile) return std::unexpected(kTooManyCues);
  Lines lines(block_text);
  std::string_view timing = trim(lines.next().value_or(std::string_view()));
  if (timing.find(kArrow) == std::string_view::npos) {
    // The first line is an index line of any content; the timing line follows it.
    const auto second = lines.next();
    if (!second) return std::unexpected(kNoTiming);
    timing = trim(*second);
    if (timing.find(kArrow) == std::string_view::npos) return std::unexpected("字幕时间轴缺少 -->");
  }
  auto times = read_timing(timing, parse_srt_timestamp);
  if (!times) return std::unexpected(times.error());
  const auto text = trim(lines.rest());
  if (text.empty()) return std::unexpected(kEmptyText);
  append_cue(parsed, block, times->first, times->second, text);
  return {};
}

Parsed<void> read_webvtt_block(std::string_view block_text, uint64_t block,
                               ParsedSubtitle& parsed) {
  const auto trimmed = trim(block_text);
  if (trimmed.starts_with("NOTE") || trimmed.starts_with("STYLE") ||
      trimmed.starts_with("REGION")) {
    return {};
  }
  if (parsed.cues.size() >= kMaxCuesPerFile) return std::unexpected(kTooManyCues);
  Lines lines(block_text);
  size_t index = 0;
  std::optional<std::string_view> timing;
  while (auto line = lines.next()) {
    if (line->find(kArrow) != std::string_view::npos) {
      timing = *line;
      break;
    }
    ++index;
  }
  if (!timing) return std::unexpected(kNoTiming);
  // Only one identifier line may stand before the timing line.
  if (index >= 2) return std::unexpected("字幕标识与时间轴之间包含无效内容");
  auto times = read_timing(*timing, parse_webvtt_timestamp);
  if (!times) return std::unexpected(times.error());
  const auto text = trim(lines.rest());
  if (text.empty()) return std::unexpected(kEmptyText);
  append_cue(parsed, block, times->first, times->second, text);
  return {};
}

bool is_webvtt_header(std::string_view header_block) {
  std::string_view first = Lines(header_block).next().value_or(std::string_view());
  while (first.starts_with(kByteOrderMark)) first.remove_prefix(kByteOrderMark.size());
  first = trim(first);
  return first.size() >= 6 && first.starts_with("WEBVTT");
}

// One timed LRC entry before sorting.
struct LrcEntry {
  std::string_view text;
  uint64_t time = 0;
  uint64_t line = 0;
};

// Reads the time tags and the lyric of one line into `entries`; lines without a time tag add
// nothing.
Parsed<void> read_lrc_line(std::string_view raw_line, uint64_t line_number,
                           std::vector<uint64_t>& times, std::vector<LrcEntry>& entries) {
  std::string_view rest = trim(raw_line);
  if (rest.empty()) return {};
  times.clear();
  while (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']', 1);
    if (close == std::string_view::npos) return std::unexpected("时间标签缺少右方括号");
    const auto content = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    if (content.empty() || !is_ascii_digit(content.front())) continue;  // metadata or offset
    auto time = parse_lrc_time(content);
    if (!time) return std::unexpected(time.error());
    times.push_back(*time);
  }
  if (times.empty()) return {};
  const auto text = trim(rest);
  if (text.empty()) return std::unexpected(kEmptyText);
  for (const uint64_t time : times) {
    if (entries.size() >= kMaxCuesPerFile) return std::unexpected(kTooManyCues);
    entries.push_back(LrcEntry{text, time, line_number});
  }
  return {};
}

}  // namespace

Result<ParsedSubtitle> parse_srt(std::string_view text) {
  if (text.size() > kMaxSubtitleBytes) return fail(srt_parse_error(0, kTooLarge));
  const NormalizedText normalized(text);
  ParsedSubtitle parsed;
  parsed.format = StoredSubtitleFormat::Srt;
  uint64_t block = 0;
  auto read = for_each_piece(normalized.view(), [&](std::string_view piece) -> Status {
    if (trim(piece).empty()) return {};
    ++block;
    if (auto cue = read_srt_block(piece, block, parsed); !cue) {
      return fail(srt_parse_error(block, cue.error()));
    }
    return {};
  });
  if (!read) return fail(std::move(read.error()));
  if (parsed.cues.empty()) return fail(srt_parse_error(0, kNoCues));
  return parsed;
}

Result<ParsedSubtitle> parse_webvtt(std::string_view text) {
  constexpr std::string_view kFormat = "WebVTT";
  if (text.size() > kMaxSubtitleBytes) return fail(parse_error(kFormat, 0, kTooLarge));
  const NormalizedText normalized(text);
  ParsedSubtitle parsed;
  parsed.format = StoredSubtitleFormat::WebVtt;
  bool header_seen = false;
  uint64_t block = 0;
  auto read = for_each_piece(normalized.view(), [&](std::string_view piece) -> Status {
    if (trim(piece).empty()) return {};
    if (!header_seen) {
      header_seen = true;
      if (!is_webvtt_header(piece)) {
        return fail(parse_error(kFormat, 0, "字幕必须以 WEBVTT 文件头开始"));
      }
      return {};
    }
    ++block;
    if (auto cue = read_webvtt_block(piece, block, parsed); !cue) {
      return fail(parse_error(kFormat, block, cue.error()));
    }
    return {};
  });
  if (!read) return fail(std::move(read.error()));
  if (!header_seen) return fail(parse_error(kFormat, 0, "字幕文件为空"));
  if (parsed.cues.empty()) return fail(parse_error(kFormat, 0, kNoCues));
  return parsed;
}

Result<ParsedSubtitle> parse_lrc(std::string_view text) {
  constexpr std::string_view kFormat = "LRC";
  if (text.size() > kMaxSubtitleBytes) return fail(parse_error(kFormat, 0, kTooLarge));
  const NormalizedText normalized(text);
  std::vector<LrcEntry> entries;
  std::vector<uint64_t> line_times;
  std::string_view rest = normalized.view();
  for (uint64_t line_number = 1;; ++line_number) {
    const size_t end = rest.find('\n');
    if (auto read = read_lrc_line(rest.substr(0, end), line_number, line_times, entries); !read) {
      return fail(parse_error(kFormat, line_number, read.error()));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (entries.empty()) return fail(parse_error(kFormat, 0, "字幕文件不包含任何时间条目"));

  // Entries were gathered in line order, so a stable sort by time keeps (time, line, written).
  std::stable_sort(entries.begin(), entries.end(),
                   [](const LrcEntry& a, const LrcEntry& b) { return a.time < b.time; });
  ParsedSubtitle parsed;
  parsed.format = StoredSubtitleFormat::Lrc;
  parsed.cues.reserve(entries.size());
  size_t next_later = 0;  // index of the first entry with a strictly greater time
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    if (next_later <= i) next_later = i + 1;
    while (next_later < entries.size() && entries[next_later].time <= entry.time) ++next_later;
    const uint64_t end = next_later < entries.size()
                             ? entries[next_later].time
                             : (entry.time > kU64Max - 5'000 ? kU64Max : entry.time + 5'000);
    if (i > 0 && entries[i - 1].time == entry.time) {
      parsed.warnings.push_back("LRC 第 " + std::to_string(entry.line) +
                                " 行与另一条字幕使用相同时间");
    }
    parsed.cues.push_back(
        SubtitleCue{std::string(entry.text), entry.time, end, static_cast<uint32_t>(i + 1)});
  }
  return parsed;
}

Result<ParsedSubtitle> parse_subtitle(StoredSubtitleFormat format, std::string_view text) {
  switch (format) {
    case StoredSubtitleFormat::Srt:
      return parse_srt(text);
    case StoredSubtitleFormat::WebVtt:
      return parse_webvtt(text);
    case StoredSubtitleFormat::Lrc:
      return parse_lrc(text);
  }
  return parse_lrc(text);
}

}  // namespace korvale::library::subtitle
