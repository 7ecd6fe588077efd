#include "reading_book.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "reading_library_text.hpp"
#include "reading_merge.hpp"
#include "reading_shelf_sort.hpp"

namespace korvale::app::reading {
namespace {

ReadingTime at(const char* text) {
  return *ReadingTime::parse(text);
}

ReadingBookmark bookmark(std::string id, int64_t chapter, int64_t page, const char* created) {
  return {std::move(id), chapter, page, at(created)};
}

ReadingThought thought(std::string id, const char* created, std::optional<const char*> updated,
                       bool highlighted) {
  ReadingThought t;
  t.id = std::move(id);
  t.createdAt = at(created);
  if (updated) t.updatedAt = at(*updated);
  t.highlighted = highlighted;
  t.content = highlighted ? "h" : "n";
  return t;
}

TEST(ReadingBookJson, EmptyObjectReadsAsDefaultsAndWritesOnlyRequiredKeys) {
  const auto book = ReadingBook::fromJson(Json::object());
  EXPECT_EQ(book.title, "未命名书籍");
  EXPECT_EQ(book.format, ReadingBookFormat::epub);
  EXPECT_EQ(book.importedAt.microsSinceEpoch, 0);
  EXPECT_EQ(book.progressPageCount, 1);
  const Json written = book.toJson();
  EXPECT_TRUE(written["thoughts"].is_array());
  EXPECT_FALSE(written.contains("deletedBookmarkIds"));
  EXPECT_FALSE(written.contains("bookmarkDeletionTimes"));
  EXPECT_FALSE(written.contains("deletedThoughtIds"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys.front(), "id");
  EXPECT_EQ(keys.back(), "chapterMetadataVersion");
}

TEST(ReadingBookJson, TolerantReadingRules) {
  const auto book = ReadingBook::fromJson(Json::parse(R"({
    "format": "MOBI", "progressPageIndex": 3.7, "groupName": "  g  ",
    "bookmarks": [1, {"id": ""}, {"id": "k", "createdAt": "2024-01-01T00:00:00Z"}],
    "deletedThoughtIds": ["b", "a", "", "b", 5],
    "deletedBookmarkIds": ["b", "a", "", "b", 5],
    "bookmarkDeletionTimes": {"1:2": "2024-01-01T00:00:00Z", "x": "2024-01-01T00:00:00Z", "3:4": "nope"},
    "readingPreferences": {"fontSize": "24", "lineHeight": "wide", "horizontalMargin": 99, "themeIndex": 2.9,
                           "backgroundIndex": "x", "justifyText": "false", "brightnessAdjusted": "true",
                           "pageTurnMode": "Simple"}
  })"));
  EXPECT_EQ(book.format, ReadingBookFormat::epub);
  EXPECT_EQ(book.progressPageIndex, 3);
  EXPECT_EQ(book.groupName, "g");
  ASSERT_EQ(book.bookmarks.size(), 1u);
  EXPECT_EQ(book.bookmarks[0].id, "k");
  EXPECT_EQ(book.deletedThoughtIds, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(book.deletedBookmarkIds, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(book.bookmarkDeletionTimes.size(), 1u);
  EXPECT_TRUE(book.bookmarkDeletionTimes.contains("1:2"));
  const auto& p = book.readingPreferences;
  EXPECT_EQ(p.fontSize, 24);
  EXPECT_EQ(p.lineHeight, 1.78);
  EXPECT_EQ(p.horizontalMargin, 52);
  EXPECT_EQ(p.themeIndex, 2);
  EXPECT_EQ(p.backgroundIndex, 0);
  EXPECT_TRUE(p.justifyText);
  EXPECT_FALSE(p.brightnessAdjusted);
  EXPECT_EQ(p.pageTurnMode, ReadingPageTurnMode::realistic);
}

TEST(ReadingBookJson, NumericTextInANumberFieldMakesTheRecordUnreadable) {
  EXPECT_THROW(ReadingBook::fromJson(Json::parse(R"({"progressPageIndex": "3"})")),
               ReadingRecordTypeError);
  EXPECT_THROW(ReadingBook::fromJson(Json::parse(R"({"chapters": {}})")), ReadingRecordTypeError);
}

TEST(ReadingBookJson, ThoughtWritesOnlyWhatIsSetAndRoundTrips) {
  ReadingThought t;
  t.id = "t";
  t.createdAt = at("2024-05-06T07:08:09.123456Z");
  Json written = t.toJson();
  for (const char* key :
       {"updatedAt", "note", "quote", "highlighted", "highlightStyle", "selectionStartPath"})
    EXPECT_FALSE(written.contains(key)) << key;
  EXPECT_EQ(written["createdAt"], "2024-05-06T07:08:09.123456Z");
  t.highlighted = true;
  t.selectionStartPath = {1, 2};
  t.note = false;
  const auto back = ReadingThought::fromJson(t.toJson());
  EXPECT_EQ(back.toJson(), t.toJson());
}

TEST(ReadingBookJson, LocalTimesKeepTheirFormAndTimesKeepMicroseconds) {
  for (const char* text :
       {"2024-01-02T03:04:05.000", "2024-01-02T03:04:05.000001", "1969-12-31T23:59:59.999999Z"}) {
    const auto time = ReadingTime::parse(text);
    ASSERT_TRUE(time) << text;
    EXPECT_EQ(time->toIso8601(), text);
  }
  EXPECT_EQ(at("2024-01-02 03:04:05+02:00"), at("2024-01-02T01:04:05Z"));
  // The written form and other spellings of one instant read alike.
  for (const auto& [written, other] : std::vector<std::pair<const char*, const char*>>{
           {"2024-01-02T03:04:05.123Z", "20240102T030405.123Z"},
           {"2024-01-02T03:04:05.000001Z", "2024-01-02 03:04:05.000001+00:00"},
           {"2024-01-02T03:04:05.120Z", "2024-01-02T03:04:05.12Z"},
           {"2024-02-29T24:00:00.000Z", "2024-03-01T00:00:00Z"},
           {"2024-01-02T03:04:05.123", "2024-01-02T03:04:05,123"}}) {
    const auto a = ReadingTime::parse(written), b = ReadingTime::parse(other);
    ASSERT_TRUE(a && b) << written;
    EXPECT_EQ(a->microsSinceEpoch, b->microsSinceEpoch) << written;
    EXPECT_EQ(a->utc, b->utc) << written;
  }
  for (const char* invalid : {"2023-02-29T00:00:00.000Z", "2024-01-02T03:60:05.000Z",
                              "2024-01-02T03:04:05.00aZ", "2024-01-02X03:04:05.000Z"})
    EXPECT_FALSE(ReadingTime::parse(invalid)) << invalid;
  EXPECT_FALSE(ReadingTime::parse("2024-13-01"));
  EXPECT_FALSE(ReadingTime::parse("yesterday"));
}

// The text library.json gets is the records' JSON objects dumped with two-space indentation; the
// direct writer must give the very same bytes (other devices read the file).
std::string dumpedLibrary(const std::vector<ReadingBook>& books) {
  Json array = Json::array();
  for (const auto& book : books) array.push_back(book.toJson());
  return array.dump(2);
}

std::vector<ReadingBook> variedRecords() {
  std::vector<ReadingBook> books(1);  // all defaults: no chapters, empty lists
  ReadingBook shelfLike;
  shelfLike.id = "book7";
  shelfLike.title = "Book 7";
  for (int c = 0; c < 30; ++c)
    shelfLike.chapters.push_back({"Chapter " + std::to_string(c), "chapters/c.html", 0});
  for (int b = 0; b < 5; ++b)
    shelfLike.bookmarks.push_back(
        {"b" + std::to_string(b), b, 1, ReadingTime::fromMicros(b, true)});
  books.push_back(shelfLike);

  ReadingBook full;
  full.id = "全部";
  full.title = std::string("q\"b\\s/t\tn\nr\rf\fb\b\x01\x1f\x7f") + std::string(1, '\0') + "end";
  full.format = ReadingBookFormat::pdf;
  full.sourceFileName = "书名 📚 é.pdf";
  full.sourceFilePath = "/路径/a b/书名 📚 é.pdf";
  full.directoryPath = "C:\\books\\x";
  full.chapters = {{"正文", "", -3}, {"", "chapters/chapter_0001.html", INT64_MAX}};
  full.importedAt = at("2024-01-02T03:04:05.000");
  full.updatedAt = at("1969-12-31T23:59:59.999999Z");
  full.progressChapterIndex = INT64_MIN;
  full.progressPageIndex = -1;
  full.progressPageCount = 0;
  full.pinned = true;
  full.groupName = "组 \"1\"";
  full.bookmarks = {bookmark("k", 1, 2, "2024-01-01T00:00:00.000001")};
  full.deletedBookmarkIds = {"a", "\\b"};
  full.bookmarkDeletionTimes = {{"1:2", at("2024-01-01T00:00:00Z")},
                                {"10:0", at("2025-06-01T12:00:00")}};
  ReadingThought bare = thought("t1", "2024-05-06T07:08:09.123456Z", std::nullopt, false);
  ReadingThought everything = thought("t2", "2024-05-06T07:08:09Z", "2024-05-07T00:00:00", true);
  everything.note = false;
  everything.quote = "“引文”\n";
  everything.highlightStyle = ReadingHighlightStyle::wavy;
  everything.highlightColor = ReadingHighlightColor::yellow;
  everything.selectionStartPath = {0, -1, INT64_MAX};
  everything.selectionStartOffset = 7;
  everything.selectionEndPath = {2};
  everything.selectionEndOffset = -8;
  ReadingThought noteOnly = thought("t3", "2024-05-06T07:08:09Z", std::nullopt, false);
  noteOnly.note = true;
  noteOnly.selectionEndPath = {1};
  full.thoughts = {bare, everything, noteOnly};
  full.deletedThoughtIds = {"z", "a"};
  auto& p = full.readingPreferences;
  p.fontSize = 16.5;
  p.lineHeight = 1.0 / 3.0;
  p.horizontalMargin = 1e300;
  p.brightness = std::nan("");
  p.justifyText = false;
  p.eyeCareEnabled = true;
  p.pageTurnMode = ReadingPageTurnMode::none;
  p.lockScreenDuration = ReadingLockScreenDuration::alwaysOn;
  p.themeIndex = -2;
  p.fontFamilyIndex = INT64_MIN;
  full.chapterMetadataVersion = 1;
  books.push_back(full);
  ReadingPreferences small;
  small.fontSize = 1e-7;
  small.lineHeight = -0.0;
  small.horizontalMargin = 123456789012345678.0;
  small.brightness = std::numeric_limits<double>::infinity();
  shelfLike.readingPreferences = small;
  books.push_back(shelfLike);
  return books;
}

TEST(ReadingLibraryText, IsByteForByteTheIndentedDumpOfTheRecords) {
  EXPECT_EQ(readingLibraryText({}), dumpedLibrary({}));
  const auto varied = variedRecords();
  for (size_t i = 0; i < varied.size(); ++i)
    EXPECT_EQ(readingLibraryText({varied[i]}), dumpedLibrary({varied[i]})) << "record " << i;
  EXPECT_EQ(readingLibraryText(varied), dumpedLibrary(varied));

  // The benchmark's shelf: 500 books of 30 chapters and 5 bookmarks.
  std::vector<ReadingBook> shelf;
  for (int i = 0; i < 500; ++i) {
    ReadingBook book = varied[1];
    book.id = "book" + std::to_string(i);
    book.title = "Book " + std::to_string(i);
    shelf.push_back(std::move(book));
  }
  EXPECT_EQ(readingLibraryText(shelf), dumpedLibrary(shelf));

  // A record within the readers' bounds reads back as written.
  const auto reread = Json::parse(readingLibraryText(varied));
  ASSERT_EQ(reread.size(), varied.size());
  EXPECT_EQ(ReadingBook::fromJson(reread[1]).toJson(), varied[1].toJson());
}

TEST(ReadingLibraryText, TextThatIsNotUtf8FailsAsTheDumpDoes) {
  for (const std::string bad :
       {"\xff", "a\xc3", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe4\xb8", "ok\x80"}) {
    ReadingBook book;
    book.title = bad;
    std::string dumpError, writerError;
    try {
      (void)dumpedLibrary({book});
    } catch (const Json::type_error& error) {
      dumpError = error.what();
    }
    try {
      (void)readingLibraryText({book});
    } catch (const Json::type_error& error) {
      writerError = error.what();
    }
    EXPECT_FALSE(dumpError.empty());
    EXPECT_EQ(writerError, dumpError);
  }
}

// Local times read as the system's zone rules say, also next to a daylight-saving change (where a
// wall-clock time has no instant or two).
TEST(ReadingBookJson, LocalTimesFollowTheZoneRulesAroundChanges) {
  const char* previous = std::getenv("TZ");
  const std::string saved = previous ? previous : "";
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // Central Europe, no zone files needed
  tzset();
  for (const auto& [text, fields] : std::vector<std::pair<const char*, std::array<int, 6>>>{
           {"2024-01-15T12:00:00.000", {2024, 1, 15, 12, 0, 0}},
           {"2024-07-01T08:30:15.250", {2024, 7, 1, 8, 30, 15}},
           {"2024-03-31T02:30:00.000", {2024, 3, 31, 2, 30, 0}},
           {"2024-03-30T23:59:59.000", {2024, 3, 30, 23, 59, 59}},
           {"2024-10-27T02:30:00.000", {2024, 10, 27, 2, 30, 0}},
           {"2024-10-28T01:00:00.000", {2024, 10, 28, 1, 0, 0}}}) {
    std::tm local{};
    local.tm_year = fields[0] - 1900;
    local.tm_mon = fields[1] - 1;
    local.tm_mday = fields[2];
    local.tm_hour = fields[3];
    local.tm_min = fields[4];
    local.tm_sec = fields[5];
    local.tm_isdst = -1;
    const int64_t expected = int64_t(std::mktime(&local));
    const auto parsed = ReadingTime::parse(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->microsSinceEpoch / 1'000'000, expected) << text;
    EXPECT_FALSE(parsed->utc);
  }
  EXPECT_EQ(ReadingTime::parse("2024-07-01T08:30:15.250")->toIso8601(), "2024-07-01T08:30:15.250");
  if (previous) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(ReadingBookModel, ProgressFormatAndNote) {
  EXPECT_EQ(readingProgressFraction(0, 0, 1, 0), 0);
  EXPECT_EQ(readingProgressFraction(4, 9, 1, 0), 0.75);
  EXPECT_EQ(readingProgressFraction(2, 1, 10, 5), 0.75);
  EXPECT_EQ(readingBookFormatFromFileName("Book.AZW3"), ReadingBookFormat::mobi);
  EXPECT_EQ(readingBookFormatFromFileName("notes.txt"), std::nullopt);
  EXPECT_EQ(readingBookFormatFromFileName("pdf"), std::nullopt);
  ReadingThought t;
  t.content = t.quote = "same";
  EXPECT_FALSE(t.hasNote());
  t.content = "   ";
  EXPECT_FALSE(t.hasNote());
  t.content = "mine";
  EXPECT_TRUE(t.hasNote());
  t.note = false;
  EXPECT_FALSE(t.hasNote());
}

TEST(ReadingMerge, BookmarksOnePerPageTombstonesAndDeletionTimes) {
  ReadingBook book;
  book.bookmarks = {bookmark("x", 1, 1, "2024-01-01T10:00:00Z"),
                    bookmark("y", 1, 1, "2024-01-01T11:00:00Z"),
                    bookmark("dead", 2, 2, "2024-01-01T12:00:00Z"),
                    bookmark("same-instant", 3, 7, "2024-01-01T10:00:00Z"),
                    bookmark("later", 3, 8, "2024-01-01T10:00:00.000001Z")};
  book.deletedBookmarkIds = {"dead"};
  book.bookmarkDeletionTimes = {{"3:7", at("2024-01-01T10:00:00Z")},
                                {"3:8", at("2024-01-01T10:00:00Z")}};
  const auto merged = mergeReadingBookBookmarkState(book, book);
  std::vector<std::string> ids;
  for (const auto& b : merged.bookmarks) ids.push_back(b.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"later", "y"}));
  EXPECT_EQ(mergeReadingBookBookmarkState(merged, merged).toJson(), merged.toJson());

  // Equal creation times: the greater id wins from either side.
  const auto a = bookmark("a", 0, 0, "2024-01-01T00:00:00Z"),
             b = bookmark("b", 0, 0, "2024-01-01T00:00:00Z");
  EXPECT_EQ(mergeReadingBookmarks({a}, {b}, {}, {}).at(0).id, "b");
  EXPECT_EQ(mergeReadingBookmarks({b}, {a}, {}, {}).at(0).id, "b");
  // The later deletion time of a page wins.
  const auto times = mergeReadingBookmarkDeletionTimes(
      {{"10:0", at("2024-01-01T10:00:00Z")}},
      {{"10:0", at("2024-01-01T11:00:00Z")}, {"2:0", at("2024-01-01T09:00:00Z")}});
  EXPECT_EQ(times.at("10:0"), at("2024-01-01T11:00:00Z"));
  EXPECT_EQ(times.begin()->first, "10:0");
}

struct ThoughtCase {
  const char* name;
  ReadingThought first, second;
  const char* winnerContent;
};

TEST(ReadingMerge, ThoughtsNewestWinsAndUnhighlightedWinsATie) {
  const ThoughtCase cases[] = {
      {"later update wins", thought("t", "2024-01-01T00:00:00Z", "2024-01-02T00:00:00Z", true),
       thought("t", "2024-01-01T00:00:00Z", "2024-01-03T00:00:00Z", false), "n"},
      {"createdAt stands in for updatedAt",
       thought("t", "2024-01-05T00:00:00Z", std::nullopt, false),
       thought("t", "2024-01-01T00:00:00Z", "2024-01-03T00:00:00Z", true), "n"},
      {"tie: unhighlighted second replaces highlighted first",
       thought("t", "2024-01-01T00:00:00Z", std::nullopt, true),
       thought("t", "2024-01-01T00:00:00Z", std::nullopt, false), "n"},
      {"tie: highlighted second never replaces",
       thought("t", "2024-01-01T00:00:00Z", std::nullopt, false),
       thought("t", "2024-01-01T00:00:00Z", std::nullopt, true), "n"},
  };
  for (const auto& c : cases) {
    const auto merged = mergeReadingThoughts({c.first}, {c.second}, {});
    ASSERT_EQ(merged.size(), 1u) << c.name;
    EXPECT_EQ(merged[0].content, c.winnerContent) << c.name;
  }
  EXPECT_TRUE(
      mergeReadingThoughts({thought("t", "2030-01-01T00:00:00Z", std::nullopt, true)}, {}, {"t"})
          .empty());
  EXPECT_TRUE(mergeReadingThoughts({}, {}, {}).empty());
}

TEST(ReadingShelfSort, NaturalNamesAndOrders) {
  struct Case {
    const char* left;
    const char* right;
    int sign;
  };
  const Case cases[] = {
      {"Book 2", "Book 10", -1},
      {"Chapter 9", "chapter 10", -1},
      {"a1", "a01", 0},
      {"abc", "abc1", -1},
      {"1abc", "abc", -1},
      {" Title ", "title", 0},
      {"x99999999999999999999", "x100", 1},  // too long for 64 bits: compared as text
      {"a１", "a2", 1}};                     // full-width digits are not digits
  for (const auto& c : cases) {
    const int result = compareReadingNames(QString::fromUtf8(c.left), QString::fromUtf8(c.right));
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.left << " vs " << c.right;
  }
  const auto t = at("2024-01-01T00:00:00Z");
  EXPECT_LT(compareReadingShelfEntries(ReadingShelfSort::createdDescending, t, "a", t, "b"), 0);
  EXPECT_GT(compareReadingShelfEntries(ReadingShelfSort::nameDescending, t, "a", t, "b"), 0);
  EXPECT_GT(
      compareReadingShelfEntries(ReadingShelfSort::createdDescending, t, "a", t.plusMicros(1), "b"),
      0);
}

}  // namespace
}  // namespace korvale::app::reading
