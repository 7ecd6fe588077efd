#include "library/subtitle_parsers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/subtitle_cue_manifest.hpp"

namespace korvale::library::subtitle {
namespace {

struct Cue {
  uint64_t start;
  uint64_t end;
  std::string text;
  bool operator==(const Cue&) const = default;
};

std::vector<Cue> cues_of(const ParsedSubtitle& parsed) {
  std::vector<Cue> cues;
  for (size_t i = 0; i < parsed.cues.size(); ++i) {
    EXPECT_EQ(parsed.cues[i].ordinal, i + 1);
    cues.push_back({parsed.cues[i].start_ms, parsed.cues[i].end_ms, parsed.cues[i].text});
  }
  return cues;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- cues of files as real tools write them -------------------------------------------------

struct FileCase {
  const char* name;
  Result<ParsedSubtitle> (*parse)(std::string_view);
  std::string text;
  std::vector<Cue> cues;
  std::vector<std::string> warnings;
};

class SubtitleFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(SubtitleFiles, GiveTheirCuesAndWarnings) {
  const auto& c = GetParam();
  auto parsed = c.parse(c.text);
  ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().details.dump();
  EXPECT_EQ(cues_of(*parsed), c.cues) << c.name;
  EXPECT_EQ(parsed->warnings, c.warnings) << c.name;
}

const std::vector<Cue> kTwoCues = {{1000, 2500, "Hello there"}, {3000, 4000, "Second\nline"}};

INSTANTIATE_TEST_SUITE_P(
    Library, SubtitleFiles,
    ::testing::Values(
        FileCase{"srt unix",
                 parse_srt,
                 "1\n00:00:01,000 --> 00:00:02,500\nHello there\n\n2\n00:00:03,000 --> "
                 "00:00:04,000\nSecond\nline\n",
                 kTwoCues,
                 {}},
        FileCase{"srt crlf with bom",
                 parse_srt,
                 "\xEF\xBB\xBF"
                 "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello there\r\n\r\n2\r\n"
                 "00:00:03,000 --> 00:00:04,000\r\nSecond\r\nline\r\n",
                 kTwoCues,
                 {}},
        FileCase{"srt cr only",
                 parse_srt,
                 "1\r00:00:01,000 --> 00:00:02,500\rHello there\r\r2\r00:00:03,000 --> "
                 "00:00:04,000\rSecond\rline\r",
                 kTwoCues,
                 {}},
        FileCase{"srt index lines of any text and none",
                 parse_srt,
                 "cue one\n00:00:01.000 --> 00:00:02.500 X1:40 Y1:20\nHello there\n\n"
                 "00:00:03,000 --> 00:00:04,000\nSecond\nline",
                 kTwoCues,
                 {}},
        FileCase{"srt overlap",
                 parse_srt,
                 "1\n00:00:01,000 --> 00:00:05,000\nA\n\n2\n00:00:04,000 --> 00:00:06,000\nB\n\n"
                 "3\n00:00:00,500 --> 00:00:07,000\n<i>C</i>\n",
                 {{1000, 5000, "A"}, {4000, 6000, "B"}, {500, 7000, "<i>C</i>"}},
                 {"第 2 条字幕与上一条时间重叠", "第 3 条字幕与上一条时间重叠"}},
        FileCase{"webvtt header, notes, styles, regions, ids and settings",
                 parse_webvtt,
                 "\xEF\xBB\xBF\xEF\xBB\xBFWEBVTT - lesson one\nKind: captions\n\n"
                 "NOTE written by hand\n\nSTYLE\n::cue { color: red }\n\n"
                 "REGION\nid:fred width:40%\n\n"
                 "intro\n00:01.000 --> 00:02.500 align:start position:10%\nHello there\n\n"
                 "00:00:03.000 --> 00:00:04.000\nSecond\nline\n",
                 kTwoCues,
                 {}},
        FileCase{"webvtt long hours",
                 parse_webvtt,
                 "WEBVTT\n\n0005:07.250 --> 100:00:00.000\n<v Bob>Hi</v>",
                 {{307250, 360000000, "<v Bob>Hi</v>"}},
                 {}},
        FileCase{"lrc metadata, several tags, shared times",
                 parse_lrc,
                 "[ar:Someone]\n[ti:Song]\n[offset:+500]\n[00:01.5][00:05.00]Hello\n"
                 "[00:03.500] World\n[00:05.000]Again\n\nplain text line\n",
                 {{1500, 3500, "Hello"},
                  {3500, 5000, "World"},
                  {5000, 10000, "Hello"},
                  {5000, 10000, "Again"}},
                 {"LRC 第 6 行与另一条字幕使用相同时间"}},
        FileCase{"lrc hours and fractions",
                 parse_lrc,
                 "[01:00:00.00]One hour\n[00:01.50]b\n[00:01.500]c",
                 {{1500, 3600000, "b"}, {1500, 3600000, "c"}, {3600000, 3605000, "One hour"}},
                 {"LRC 第 3 行与另一条字幕使用相同时间"}}));

// ---- errors ---------------------------------------------------------------------------------

struct ErrorCase {
  const char* name;
  Result<ParsedSubtitle> (*parse)(std::string_view);
  std::string text;
  uint64_t block;
  std::string reason;
};

class SubtitleErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SubtitleErrors, NameBlockAndReason) {
  const auto& c = GetParam();
  auto parsed = c.parse(c.text);
  ASSERT_FALSE(parsed) << c.name;
  EXPECT_EQ(parsed.error().kind, ErrorKind::InvalidArgument);
  EXPECT_EQ(parsed.error().details["block"], c.block) << c.name;
  EXPECT_EQ(parsed.error().details["reason"], c.reason) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Library, SubtitleErrors,
    ::testing::Values(
        ErrorCase{"srt empty", parse_srt, "  \n\n ", 0, "字幕文件不包含任何条目"},
        ErrorCase{"srt one-digit hours", parse_srt, "1\n0:00:01,000 --> 0:00:02,000\nx", 1,
                  "字幕时间必须使用 HH:MM:SS,mmm"},
        ErrorCase{"srt no milliseconds", parse_srt, "00:00:01 --> 00:00:02,000\nx", 1,
                  "字幕时间必须包含毫秒"},
        ErrorCase{"srt two-digit millis", parse_srt, "00:00:01,00 --> 00:00:02,000\nx", 1,
                  "字幕毫秒必须是三位数字"},
        ErrorCase{"srt minute 60", parse_srt, "00:60:01,000 --> 01:00:02,000\nx", 1,
                  "字幕时间格式无效"},
        ErrorCase{"srt four fields", parse_srt, "00:00:00:01,000 --> 00:00:02,000\nx", 1,
                  "字幕时间格式无效"},
        ErrorCase{"srt end before start", parse_srt, "00:00:02,000 --> 00:00:02,000\nx", 1,
                  "字幕结束时间必须晚于开始时间"},
        ErrorCase{"srt empty text", parse_srt, "1\n00:00:01,000 --> 00:00:02,000\n  ", 1,
                  "字幕正文不能为空"},
        ErrorCase{"srt text across a blank line, one line", parse_srt,
                  "1\n00:00:01,000 --> 00:00:02,000\nA\n\nmore\n", 2, "字幕条目缺少时间轴"},
        ErrorCase{"srt text across a blank line, two lines", parse_srt,
                  "1\n00:00:01,000 --> 00:00:02,000\nA\n\nmore\nand more", 2, "字幕时间轴缺少 -->"},
        ErrorCase{"srt index after three line feeds", parse_srt,
                  "1\n00:00:01,000 --> 00:00:02,000\nA\n\n\n2\n00:00:03,000 --> 00:00:04,000\nB", 2,
                  "字幕时间轴缺少 -->"},
        ErrorCase{"webvtt no header", parse_webvtt, "00:01.000 --> 00:02.000\nx", 0,
                  "字幕必须以 WEBVTT 文件头开始"},
        ErrorCase{"webvtt lower-case header", parse_webvtt, "webvtt\n\n00:01.000 --> 00:02.000\nx",
                  0, "字幕必须以 WEBVTT 文件头开始"},
        ErrorCase{"webvtt blank", parse_webvtt, " \n\n\t", 0, "字幕文件为空"},
        ErrorCase{"webvtt header only", parse_webvtt, "WEBVTT\n\nNOTE x", 0,
                  "字幕文件不包含任何条目"},
        ErrorCase{"webvtt comma", parse_webvtt, "WEBVTT\n\n00:01,000 --> 00:02.000\nx", 1,
                  "字幕时间必须包含毫秒"},
        ErrorCase{"webvtt sign", parse_webvtt, "WEBVTT\n\n-1:01.000 --> 00:02.000\nx", 1,
                  "字幕时间数字无效"},
        ErrorCase{"webvtt two lines before timing", parse_webvtt,
                  "WEBVTT\n\nNOTE a\n\nid\nmore\n00:01.000 --> 00:02.000\nx", 2,
                  "字幕标识与时间轴之间包含无效内容"},
        ErrorCase{"webvtt identifier after three line feeds", parse_webvtt,
                  "WEBVTT\n\n\nid\n00:01.000 --> 00:02.000\nx", 1,
                  "字幕标识与时间轴之间包含无效内容"},
        ErrorCase{"webvtt hours overflow", parse_webvtt,
                  "WEBVTT\n\n99999999999999999:00:00.000 --> 99999999999999999:00:01.000\nx", 1,
                  "字幕时间超过支持范围"},
        ErrorCase{"lrc tag without text", parse_lrc, "[ti:x]\n[00:12.00]", 2, "字幕正文不能为空"},
        ErrorCase{"lrc four fraction digits", parse_lrc, "[00:01.5000]x", 1, "LRC 小数秒无效"},
        ErrorCase{"lrc sixty minutes", parse_lrc, "\n[60:00.00]x", 2, "LRC 时间标签无效"},
        ErrorCase{"lrc unclosed tag", parse_lrc, "[00:01.00]a\n[00:02.00", 2,
                  "时间标签缺少右方括号"},
        ErrorCase{"lrc no timed line", parse_lrc, "[ar:x]\nplain", 0,
                  "字幕文件不包含任何时间条目"}));

TEST(SubtitleErrorDetails, SrtHasNoFormatWhileWebVttAndLrcNameTheirs) {
  auto srt = parse_srt("");
  EXPECT_EQ(srt.error().message, "无法解析 SRT 字幕");
  EXPECT_FALSE(srt.error().details.contains("format"));
  auto vtt = parse_webvtt("");
  EXPECT_EQ(vtt.error().message, "无法解析 WebVTT 字幕");
  EXPECT_EQ(vtt.error().details["format"], "WebVTT");
  auto lrc = parse_lrc("");
  EXPECT_EQ(lrc.error().message, "无法解析 LRC 字幕");
  EXPECT_EQ(lrc.error().details["format"], "LRC");
}

// ---- limits ---------------------------------------------------------------------------------

std::string srt_of(size_t cues) {
  std::string text;
  for (size_t i = 0; i < cues; ++i) {
    text += "00:00:01,000 --> 00:00:02,000\nx\n\n";
  }
  return text;
}

TEST(SubtitleLimits, CueCountAndSize) {
  EXPECT_TRUE(parse_srt(srt_of(kMaxCuesPerFile)));
  auto over = parse_srt(srt_of(kMaxCuesPerFile + 1));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().details["block"], kMaxCuesPerFile + 1);
  EXPECT_EQ(over.error().details["reason"], "字幕条目超过 100,000 条安全上限");

  std::string lrc;
  for (size_t i = 0; i < kMaxCuesPerFile / 2; ++i) lrc += "[00:01.00][00:02.00]x\n";
  EXPECT_TRUE(parse_lrc(lrc));
  lrc += "[00:03.00]y\n";
  auto lrc_over = parse_lrc(lrc);
  ASSERT_FALSE(lrc_over);
  EXPECT_EQ(lrc_over.error().details["block"], kMaxCuesPerFile / 2 + 1);

  std::string large = "00:00:01,000 --> 00:00:02,000\nx\n\n";
  large.resize(kMaxSubtitleBytes, ' ');
  EXPECT_TRUE(parse_srt(large));
  large.push_back(' ');
  auto too_large = parse_srt(large);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().details["reason"], "字幕文件超过 16 MiB 安全上限");
  EXPECT_EQ(too_large.error().details["block"], 0);
}

// ---- the cue manifest ----------------------------------------------------------------------

TEST(CueManifest, DependsOnTheCuesOnly) {
  const std::string unix_text =
      "1\n00:00:01,000 --> 00:00:02,500\nHello there\n\n2\n00:00:03,000 --> 00:00:04,000\nHi\n";
  const std::string windows_text =
      "\xEF\xBB\xBF"
      "7\r\n00:00:01.000 --> 00:00:02.500\r\nHello there\r\n\r\n"
      "00:00:03,000 --> 00:00:04,000\r\nHi";
  const std::string vtt_text =
      "WEBVTT\n\nNOTE x\n\n00:01.000 --> 00:02.500\nHello there\n\n00:03.000 --> 00:04.000\nHi";
  const auto a = cue_manifest(parse_srt(unix_text)->cues);
  EXPECT_EQ(a, cue_manifest(parse_srt(windows_text)->cues));
  EXPECT_EQ(a, cue_manifest(parse_webvtt(vtt_text)->cues));
  std::string changed = unix_text;
  changed.replace(changed.find("Hi\n"), 2, "Ho");
  EXPECT_NE(a, cue_manifest(parse_srt(changed)->cues));
}

// ---- files written by real tools ------------------------------------------------------------

TEST(RealSubtitleFiles, DebianVimSubtitlesExample) {
  const std::filesystem::path example = "/usr/share/doc/vim-subtitles/examples/subtitle.srt";
  if (!std::filesystem::exists(example)) {
    GTEST_SKIP() << "vim-subtitles is not installed (scripts/bootstrap installs it)";
  }
  auto parsed = parse_srt(read_file(example));
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->cues.size(), 8u);
  EXPECT_EQ(parsed->cues[0].start_ms, 1500u);
  EXPECT_EQ(parsed->cues[0].end_ms, 9000u);
  EXPECT_EQ(parsed->cues[0].text,
            "This is an example subtitle file\nof the popular Subrip (srt) format");
  EXPECT_EQ(parsed->cues[3].text, "or email to\nsubmit@bugs.debian.org");
  EXPECT_EQ(parsed->cues[7].end_ms, 38000u);
  EXPECT_TRUE(parsed->warnings.empty());
}

TEST(RealSubtitleFiles, WebVttConvertedByFfmpegFromOurSrt) {
  const std::filesystem::path folder = KORVALE_LIBRARY_FIXTURES;
  auto srt = parse_srt(read_file(folder / "lesson.srt"));
  auto vtt = parse_webvtt(read_file(folder / "lesson.ffmpeg.vtt"));
  ASSERT_TRUE(srt);
  ASSERT_TRUE(vtt) << vtt.error().details.dump();
  EXPECT_EQ(cues_of(*vtt), cues_of(*srt));
}

}  // namespace
}  // namespace korvale::library::subtitle
