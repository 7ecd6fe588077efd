// The records of the e-book shelf and their stored JSON object form (the elements of library.json).
// Reading is tolerant: unknown enumeration keys, bad times and stray list entries fall back or are
// dropped; a number field holding anything but a number (or a list field anything but a list)
// makes the record unreadable with ReadingRecordTypeError.
#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "reading_time.hpp"

namespace korvale::app::reading {

using Json = nlohmann::ordered_json;

class ReadingRecordTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ReadingBookFormat { epub, mobi, pdf };
enum class ReadingPageTurnMode { realistic, simple, vertical, none };
enum class ReadingLockScreenDuration { followSystem, fiveMinutes, thirtyMinutes, alwaysOn };
enum class ReadingHighlightStyle { background, underline, wavy };
enum class ReadingHighlightColor { red, purple, blue, green, yellow };

// Storage keys (each value's own name) and their readers with the fallbacks of the records.
std::string storageKey(ReadingBookFormat value);
std::string storageKey(ReadingPageTurnMode value);
std::string storageKey(ReadingLockScreenDuration value);
std::string storageKey(ReadingHighlightStyle value);
std::string storageKey(ReadingHighlightColor value);
ReadingBookFormat readingBookFormatFromKey(std::string_view key);
ReadingPageTurnMode readingPageTurnModeFromKey(std::string_view key);
ReadingLockScreenDuration readingLockScreenDurationFromKey(std::string_view key);
ReadingHighlightStyle readingHighlightStyleFromKey(std::string_view key);
ReadingHighlightColor readingHighlightColorFromKey(std::string_view key);

// The format of a file by its name (AZW and AZW3 are MOBI books); none for other files.
std::optional<ReadingBookFormat> readingBookFormatFromFileName(const QString& fileName);

struct ReadingChapter {
  std::string title = "正文";
  std::string fileName;
  int64_t level = 0;

  Json toJson() const;
  static ReadingChapter fromJson(const Json& object);
  bool operator==(const ReadingChapter&) const = default;
};

struct ReadingBookmark {
  std::string id;
  int64_t chapterIndex = 0;
  int64_t pageIndex = 0;
  ReadingTime createdAt = ReadingTime::epoch();

  Json toJson() const;
  static ReadingBookmark fromJson(const Json& object);
  bool operator==(const ReadingBookmark& other) const { return toJson() == other.toJson(); }
};

struct ReadingThought {
  std::string id;
  int64_t chapterIndex = 0;
  int64_t pageIndex = 0;
  std::string content;
  std::optional<bool> note;
  ReadingTime createdAt = ReadingTime::epoch();
  std::optional<ReadingTime> updatedAt;
  std::string quote;
  bool highlighted = false;
  ReadingHighlightStyle highlightStyle = ReadingHighlightStyle::underline;
  ReadingHighlightColor highlightColor = ReadingHighlightColor::blue;
  std::vector<int64_t> selectionStartPath;
  int64_t selectionStartOffset = 0;
  std::vector<int64_t> selectionEndPath;
  int64_t selectionEndOffset = 0;

  // The explicit flag when set; otherwise a non-blank content that differs from the quote.
  bool hasNote() const;
  Json toJson() const;
  static ReadingThought fromJson(const Json& object);
};

struct ReadingPreferences {
  double fontSize = 18;
  double lineHeight = 1.78;
  double horizontalMargin = 30;
  bool justifyText = true;
  bool firstLineIndent = true;
  double brightness = 1;
  bool brightnessAdjusted = false;
  bool followSystemBrightness = true;
  bool eyeCareEnabled = false;
  bool autoReadingEnabled = false;
  ReadingPageTurnMode pageTurnMode = ReadingPageTurnMode::realistic;
  bool volumeKeyPageTurnEnabled = true;
  bool leftTapNextPageEnabled = false;
  ReadingLockScreenDuration lockScreenDuration = ReadingLockScreenDuration::fiveMinutes;
  bool worldMessageEnabled = true;
  bool readingRewardMessageEnabled = true;
  bool chapterEndMessageEnabled = true;
  bool fullscreenReadingEnabled = false;
  int64_t themeIndex = 0;
  int64_t backgroundIndex = 0;
  int64_t fontFamilyIndex = 0;

  Json toJson() const;
  static ReadingPreferences fromJson(const Json& value);
};

// Page key of a bookmark's page: "chapter:page".
std::string readingBookmarkPageKey(int64_t chapterIndex, int64_t pageIndex);
bool isReadingBookmarkPageKey(std::string_view key);
// Page key to deletion time, ordered by key in code units.
using BookmarkDeletionTimes = std::map<std::string, ReadingTime>;
BookmarkDeletionTimes readingBookmarkDeletionTimes(const Json& value);

// Overall progress in 0..1; the last page of the last chapter stays below 1.
double readingProgressFraction(int64_t chapterCount, int64_t chapterIndex, int64_t pageCount,
                               int64_t pageIndex);

struct ReadingBook {
  std::string id;
  std::string title = "未命名书籍";
  ReadingBookFormat format = ReadingBookFormat::epub;
  std::string sourceFileName;
  std::string sourceFilePath;
  std::string directoryPath;
  std::vector<ReadingChapter> chapters;
  ReadingTime importedAt = ReadingTime::epoch();
  ReadingTime updatedAt = ReadingTime::epoch();
  int64_t progressChapterIndex = 0;
  int64_t progressPageIndex = 0;
  int64_t progressPageCount = 1;
  bool pinned = false;
  std::string groupName;
  std::vector<ReadingBookmark> bookmarks;
  std::vector<std::string> deletedBookmarkIds;
  BookmarkDeletionTimes bookmarkDeletionTimes;
  std::vector<ReadingThought> thoughts;
  std::vector<std::string> deletedThoughtIds;
  ReadingPreferences readingPreferences;
  int64_t chapterMetadataVersion = 0;

  double progress() const {
    return readingProgressFraction(int64_t(chapters.size()), progressChapterIndex,
                                   progressPageCount, progressPageIndex);
  }
  Json toJson() const;
  // Reads and normalises (the bookmark state merged with itself).
  static ReadingBook fromJson(const Json& object);
};

}  // namespace korvale::app::reading
