#include "reading_book.hpp"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "reading_merge.hpp"

namespace korvale::app::reading {
namespace {

template <typename E, size_t N>
std::string keyOf(E value, const std::array<const char*, N>& names) {
  return names.at(size_t(value));
}
template <typename E, size_t N>
E valueOf(std::string_view key, const std::array<const char*, N>& names, E fallback) {
  for (size_t i = 0; i < N; ++i) {
    if (key == names[i]) return E(i);
  }
  return fallback;
}

constexpr std::array<const char*, 3> kFormats{"epub", "mobi", "pdf"};
constexpr std::array<const char*, 4> kPageTurnModes{"realistic", "simple", "vertical", "none"};
constexpr std::array<const char*, 4> kLockDurations{"followSystem", "fiveMinutes", "thirtyMinutes",
                                                    "alwaysOn"};
constexpr std::array<const char*, 3> kHighlightStyles{"background", "underline", "wavy"};
constexpr std::array<const char*, 5> kHighlightColors{"red", "purple", "blue", "green", "yellow"};

// Records are mostly read in the order they were written, so the search for a member starts after
// the one found last in the same object (keys are unique: where it starts changes nothing else).
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  thread_local const Json* lastObject = nullptr;
  thread_local size_t next = 0;
  const auto* members = object.get_ref<const Json::object_t&>().data();
  const size_t count = object.size();
  const size_t start = lastObject == &object && next < count ? next : 0;
  for (size_t step = 0; step < count; ++step) {
    const size_t index = (start + step) % count;
    if (members[index].first == key) {
      lastObject = &object;
      next = index + 1;
      return &members[index].second;
    }
  }
  return nullptr;
}

int64_t truncateToInteger(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2e18) return INT64_MAX;
  if (value <= -9.2e18) return INT64_MIN;
  return int64_t(value);
}

// Any present, non-null value as text: numbers in decimal, other values in their JSON form.
std::string textOf(const Json* value, std::string fallback) {
  if (!value || value->is_null()) return fallback;
  if (value->is_string()) return value->get<std::string>();
  if (value->is_number_float()) {
    const double number = value->get<double>();
    if (number == std::floor(number) && std::abs(number) < 1e15)
      return std::to_string(int64_t(number)) + ".0";
  }
  return value->dump();
}

int64_t integerOf(const Json* value, const char* key, int64_t fallback) {
  if (!value || value->is_null()) return fallback;
  if (value->is_number_integer()) return value->get<int64_t>();
  if (value->is_number_unsigned())
    return int64_t(std::min<uint64_t>(value->get<uint64_t>(), INT64_MAX));
  if (value->is_number_float()) return truncateToInteger(value->get<double>());
  throw ReadingRecordTypeError(std::string("reading record field ") + key + " is not a number");
}

const Json& listOf(const Json* value, const char* key) {
  static const Json empty = Json::array();
  if (!value || value->is_null()) return empty;
  if (!value->is_array())
    throw ReadingRecordTypeError(std::string("reading record field ") + key + " is not a list");
  return *value;
}

ReadingTime timeOf(const Json* value) {
  if (!value || value->is_null()) return ReadingTime::epoch();
  return ReadingTime::parse(textOf(value, "")).value_or(ReadingTime::epoch());
}

std::optional<ReadingTime> optionalTimeOf(const Json* value) {
  if (!value || value->is_null()) return std::nullopt;
  return ReadingTime::parse(textOf(value, ""));
}

std::vector<int64_t> pathOf(const Json* value) {
  std::vector<int64_t> path;
  if (!value || !value->is_array()) return path;
  for (const auto& entry : *value) {
    if (entry.is_number()) path.push_back(integerOf(&entry, "path", 0));
  }
  return path;
}

std::vector<std::string> textEntries(const Json* value, const char* key) {
  std::vector<std::string> texts;
  for (const auto& entry : listOf(value, key)) {
    if (entry.is_string() && !entry.get_ref<const std::string&>().empty())
      texts.push_back(entry.get<std::string>());
  }
  return texts;
}

std::string trimmed(const std::string& text) {
  return QString::fromStdString(text).trimmed().toStdString();
}

double preferenceDouble(const Json* value, double fallback) {
  if (value && value->is_number()) return value->get<double>();
  const QString text = value && value->is_string()
                           ? QString::fromStdString(value->get<std::string>())
                       : value && !value->is_null() ? QString::fromStdString(value->dump())
                                                    : QString();
  bool ok = false;
  const double number = text.trimmed().toDouble(&ok);
  return ok && std::isfinite(number) ? number : fallback;
}

int64_t preferenceInt(const Json* value) {
  if (value && value->is_number()) return integerOf(value, "preference", 0);
  const QString text =
      value && value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString();
  bool ok = false;
  const qlonglong number = text.trimmed().toLongLong(&ok, 10);
  return ok ? number : 0;
}

bool preferenceBool(const Json* value, bool fallback) {
  return value && value->is_boolean() ? value->get<bool>() : fallback;
}

std::string preferenceKey(const Json* value) {
  return value && value->is_string()  ? value->get<std::string>()
         : value && !value->is_null() ? value->dump()
                                      : "";
}

}  // namespace

std::string storageKey(ReadingBookFormat value) {
  return keyOf(value, kFormats);
}
std::string storageKey(ReadingPageTurnMode value) {
  return keyOf(value, kPageTurnModes);
}
std::string storageKey(ReadingLockScreenDuration value) {
  return keyOf(value, kLockDurations);
}
std::string storageKey(ReadingHighlightStyle value) {
  return keyOf(value, kHighlightStyles);
}
std::string storageKey(ReadingHighlightColor value) {
  return keyOf(value, kHighlightColors);
}
ReadingBookFormat readingBookFormatFromKey(std::string_view key) {
  return valueOf(key, kFormats, ReadingBookFormat::epub);
}
ReadingPageTurnMode readingPageTurnModeFromKey(std::string_view key) {
  return valueOf(key, kPageTurnModes, ReadingPageTurnMode::realistic);
}
ReadingLockScreenDuration readingLockScreenDurationFromKey(std::string_view key) {
  return valueOf(key, kLockDurations, ReadingLockScreenDuration::fiveMinutes);
}
ReadingHighlightStyle readingHighlightStyleFromKey(std::string_view key) {
  return valueOf(key, kHighlightStyles, ReadingHighlightStyle::underline);
}
ReadingHighlightColor readingHighlightColorFromKey(std::string_view key) {
  return valueOf(key, kHighlightColors, ReadingHighlightColor::blue);
}

std::optional<ReadingBookFormat> readingBookFormatFromFileName(const QString& fileName) {
  const QString name = fileName.toLower();
  if (name.endsWith(QStringLiteral(".pdf"))) return ReadingBookFormat::pdf;
  if (name.endsWith(QStringLiteral(".epub"))) return ReadingBookFormat::epub;
  if (name.endsWith(QStringLiteral(".mobi")) || name.endsWith(QStringLiteral(".azw")) ||
      name.endsWith(QStringLiteral(".azw3")))
    return ReadingBookFormat::mobi;
  return std::nullopt;
}

Json ReadingChapter::toJson() const {
  return Json{{"title", title}, {"fileName", fileName}, {"level", level}};
}

ReadingChapter ReadingChapter::fromJson(const Json& object) {
  ReadingChapter chapter;
  chapter.title = textOf(member(object, "title"), "正文");
  chapter.fileName = textOf(member(object, "fileName"), "");
  chapter.level = integerOf(member(object, "level"), "level", 0);
  return chapter;
}

Json ReadingBookmark::toJson() const {
  return Json{{"id", id},
              {"chapterIndex", chapterIndex},
              {"pageIndex", pageIndex},
              {"createdAt", createdAt.toIso8601()}};
}

ReadingBookmark ReadingBookmark::fromJson(const Json& object) {
  ReadingBookmark bookmark;
  bookmark.id = textOf(member(object, "id"), "");
  bookmark.chapterIndex = integerOf(member(object, "chapterIndex"), "chapterIndex", 0);
  bookmark.pageIndex = integerOf(member(object, "pageIndex"), "pageIndex", 0);
  bookmark.createdAt = timeOf(member(object, "createdAt"));
  return bookmark;
}

bool ReadingThought::hasNote() const {
  if (note) return *note;
  return !trimmed(content).empty() && content != quote;
}

Json ReadingThought::toJson() const {
  Json object{
      {"id", id}, {"chapterIndex", chapterIndex}, {"pageIndex", pageIndex}, {"content", content}};
  if (note) object["note"] = *note;
  object["createdAt"] = createdAt.toIso8601();
  if (updatedAt) object["updatedAt"] = updatedAt->toIso8601();
  if (!quote.empty()) object["quote"] = quote;
  if (highlighted) {
    object["highlighted"] = true;
    object["highlightStyle"] = storageKey(highlightStyle);
    object["highlightColor"] = storageKey(highlightColor);
  }
  if (!selectionStartPath.empty()) {
    object["selectionStartPath"] = selectionStartPath;
    object["selectionStartOffset"] = selectionStartOffset;
  }
  if (!selectionEndPath.empty()) {
    object["selectionEndPath"] = selectionEndPath;
    object["selectionEndOffset"] = selectionEndOffset;
  }
  return object;
}

ReadingThought ReadingThought::fromJson(const Json& object) {
  ReadingThought thought;
  thought.id = textOf(member(object, "id"), "");
  thought.chapterIndex = integerOf(member(object, "chapterIndex"), "chapterIndex", 0);
  thought.pageIndex = integerOf(member(object, "pageIndex"), "pageIndex", 0);
  thought.content = textOf(member(object, "content"), "");
  if (const Json* note = member(object, "note"); note && note->is_boolean())
    thought.note = note->get<bool>();
  thought.createdAt = timeOf(member(object, "createdAt"));
  thought.updatedAt = optionalTimeOf(member(object, "updatedAt"));
  thought.quote = textOf(member(object, "quote"), "");
  const Json* highlighted = member(object, "highlighted");
  thought.highlighted = highlighted && highlighted->is_boolean() && highlighted->get<bool>();
  thought.highlightStyle =
      readingHighlightStyleFromKey(textOf(member(object, "highlightStyle"), ""));
  thought.highlightColor =
      readingHighlightColorFromKey(textOf(member(object, "highlightColor"), ""));
  thought.selectionStartPath = pathOf(member(object, "selectionStartPath"));
  thought.selectionStartOffset =
      integerOf(member(object, "selectionStartOffset"), "selectionStartOffset", 0);
  thought.selectionEndPath = pathOf(member(object, "selectionEndPath"));
  thought.selectionEndOffset =
      integerOf(member(object, "selectionEndOffset"), "selectionEndOffset", 0);
  return thought;
}

Json ReadingPreferences::toJson() const {
  return Json{{"fontSize", fontSize},
              {"lineHeight", lineHeight},
              {"horizontalMargin", horizontalMargin},
              {"justifyText", justifyText},
              {"firstLineIndent", firstLineIndent},
              {"brightness", brightness},
              {"brightnessAdjusted", brightnessAdjusted},
              {"followSystemBrightness", followSystemBrightness},
              {"eyeCareEnabled", eyeCareEnabled},
              {"autoReadingEnabled", autoReadingEnabled},
              {"pageTurnMode", storageKey(pageTurnMode)},
              {"volumeKeyPageTurnEnabled", volumeKeyPageTurnEnabled},
              {"leftTapNextPageEnabled", leftTapNextPageEnabled},
              {"lockScreenDuration", storageKey(lockScreenDuration)},
              {"worldMessageEnabled", worldMessageEnabled},
              {"readingRewardMessageEnabled", readingRewardMessageEnabled},
              {"chapterEndMessageEnabled", chapterEndMessageEnabled},
              {"fullscreenReadingEnabled", fullscreenReadingEnabled},
              {"themeIndex", themeIndex},
              {"backgroundIndex", backgroundIndex},
              {"fontFamilyIndex", fontFamilyIndex}};
}

ReadingPreferences ReadingPreferences::fromJson(const Json& value) {
  static const Json emptyObject = Json::object();
  const Json& object = value.is_object() ? value : emptyObject;
  ReadingPreferences p;
  p.fontSize = std::clamp(preferenceDouble(member(object, "fontSize"), 18), 16.0, 30.0);
  p.lineHeight = std::clamp(preferenceDouble(member(object, "lineHeight"), 1.78), 1.45, 2.15);
  p.horizontalMargin =
      std::clamp(preferenceDouble(member(object, "horizontalMargin"), 30), 18.0, 52.0);
  p.justifyText = preferenceBool(member(object, "justifyText"), true);
  p.firstLineIndent = preferenceBool(member(object, "firstLineIndent"), true);
  p.brightness = std::clamp(preferenceDouble(member(object, "brightness"), 1), 0.0, 1.0);
  p.brightnessAdjusted = preferenceBool(member(object, "brightnessAdjusted"), false);
  p.followSystemBrightness = preferenceBool(member(object, "followSystemBrightness"), true);
  p.eyeCareEnabled = preferenceBool(member(object, "eyeCareEnabled"), false);
  p.autoReadingEnabled = preferenceBool(member(object, "autoReadingEnabled"), false);
  p.pageTurnMode = readingPageTurnModeFromKey(preferenceKey(member(object, "pageTurnMode")));
  p.volumeKeyPageTurnEnabled = preferenceBool(member(object, "volumeKeyPageTurnEnabled"), true);
  p.leftTapNextPageEnabled = preferenceBool(member(object, "leftTapNextPageEnabled"), false);
  p.lockScreenDuration =
      readingLockScreenDurationFromKey(preferenceKey(member(object, "lockScreenDuration")));
  p.worldMessageEnabled = preferenceBool(member(object, "worldMessageEnabled"), true);
  p.readingRewardMessageEnabled =
      preferenceBool(member(object, "readingRewardMessageEnabled"), true);
  p.chapterEndMessageEnabled = preferenceBool(member(object, "chapterEndMessageEnabled"), true);
  p.fullscreenReadingEnabled = preferenceBool(member(object, "fullscreenReadingEnabled"), false);
  p.themeIndex = preferenceInt(member(object, "themeIndex"));
  p.backgroundIndex = preferenceInt(member(object, "backgroundIndex"));
  p.fontFamilyIndex = preferenceInt(member(object, "fontFamilyIndex"));
  return p;
}

std::string readingBookmarkPageKey(int64_t chapterIndex, int64_t pageIndex) {
  return std::to_string(chapterIndex) + ":" + std::to_string(pageIndex);
}

bool isReadingBookmarkPageKey(std::string_view key) {
  const auto colon = key.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == key.size()) return false;
  const auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(key.substr(0, colon)) && digits(key.substr(colon + 1));
}

BookmarkDeletionTimes readingBookmarkDeletionTimes(const Json& value) {
  BookmarkDeletionTimes times;
  if (!value.is_object()) return times;
  for (const auto& [key, time] : value.items()) {
    if (!isReadingBookmarkPageKey(key)) continue;
    if (auto parsed = ReadingTime::parse(textOf(&time, ""))) times[key] = *parsed;
  }
  return times;
}

double readingProgressFraction(int64_t chapterCount, int64_t chapterIndex, int64_t pageCount,
                               int64_t pageIndex) {
  if (chapterCount < 1) return 0;
  const double chapter = double(std::clamp<int64_t>(chapterIndex, 0, chapterCount - 1));
  const double share =
      pageCount > 1 ? double(std::clamp<int64_t>(pageIndex, 0, pageCount - 1)) / double(pageCount)
                    : 0;
  return std::clamp((chapter + share) / double(chapterCount), 0.0, 1.0);
}

Json ReadingBook::toJson() const {
  Json object;
  object["id"] = id;
  object["title"] = title;
  object["format"] = storageKey(format);
  object["sourceFileName"] = sourceFileName;
  object["sourceFilePath"] = sourceFilePath;
  object["directoryPath"] = directoryPath;
  object["chapters"] = Json::array();
  for (const auto& chapter : chapters) object["chapters"].push_back(chapter.toJson());
  object["importedAt"] = importedAt.toIso8601();
  object["updatedAt"] = updatedAt.toIso8601();
  object["progressChapterIndex"] = progressChapterIndex;
  object["progressPageIndex"] = progressPageIndex;
  object["progressPageCount"] = progressPageCount;
  object["pinned"] = pinned;
  object["groupName"] = groupName;
  object["bookmarks"] = Json::array();
  for (const auto& bookmark : bookmarks) object["bookmarks"].push_back(bookmark.toJson());
  if (!deletedBookmarkIds.empty()) object["deletedBookmarkIds"] = deletedBookmarkIds;
  if (!bookmarkDeletionTimes.empty()) {
    Json times = Json::object();
    for (const auto& [key, time] : bookmarkDeletionTimes) times[key] = time.toIso8601();
    object["bookmarkDeletionTimes"] = std::move(times);
  }
  object["thoughts"] = Json::array();
  for (const auto& thought : thoughts) object["thoughts"].push_back(thought.toJson());
  if (!deletedThoughtIds.empty()) object["deletedThoughtIds"] = deletedThoughtIds;
  object["readingPreferences"] = readingPreferences.toJson();
  object["chapterMetadataVersion"] = chapterMetadataVersion;
  return object;
}

ReadingBook ReadingBook::fromJson(const Json& object) {
  ReadingBook book;
  book.id = textOf(member(object, "id"), "");
  book.title = textOf(member(object, "title"), "未命名书籍");
  book.format = readingBookFormatFromKey(textOf(member(object, "format"), "epub"));
  book.sourceFileName = textOf(member(object, "sourceFileName"), "");
  book.sourceFilePath = textOf(member(object, "sourceFilePath"), "");
  book.directoryPath = textOf(member(object, "directoryPath"), "");
  for (const auto& entry : listOf(member(object, "chapters"), "chapters")) {
    if (entry.is_object()) book.chapters.push_back(ReadingChapter::fromJson(entry));
  }
  book.importedAt = timeOf(member(object, "importedAt"));
  book.updatedAt = timeOf(member(object, "updatedAt"));
  book.progressChapterIndex =
      integerOf(member(object, "progressChapterIndex"), "progressChapterIndex", 0);
  book.progressPageIndex = integerOf(member(object, "progressPageIndex"), "progressPageIndex", 0);
  book.progressPageCount = integerOf(member(object, "progressPageCount"), "progressPageCount", 1);
  const Json* pinned = member(object, "pinned");
  book.pinned = pinned && pinned->is_boolean() && pinned->get<bool>();
  book.groupName = trimmed(textOf(member(object, "groupName"), ""));
  for (const auto& entry : listOf(member(object, "bookmarks"), "bookmarks")) {
    if (!entry.is_object()) continue;
    auto bookmark = ReadingBookmark::fromJson(entry);
    if (!bookmark.id.empty()) book.bookmarks.push_back(std::move(bookmark));
  }
  const auto deletedBookmarks =
      textEntries(member(object, "deletedBookmarkIds"), "deletedBookmarkIds");
  const std::set<std::string> sortedDeletedBookmarks(deletedBookmarks.begin(),
                                                     deletedBookmarks.end());
  book.deletedBookmarkIds.assign(sortedDeletedBookmarks.begin(), sortedDeletedBookmarks.end());
  std::set<std::string> seenThoughts;
  for (auto& id : textEntries(member(object, "deletedThoughtIds"), "deletedThoughtIds")) {
    if (seenThoughts.insert(id).second) book.deletedThoughtIds.push_back(std::move(id));
  }
  if (const Json* times = member(object, "bookmarkDeletionTimes"))
    book.bookmarkDeletionTimes = readingBookmarkDeletionTimes(*times);
  for (const auto& entry : listOf(member(object, "thoughts"), "thoughts")) {
    if (!entry.is_object()) continue;
    auto thought = ReadingThought::fromJson(entry);
    if (!thought.id.empty()) book.thoughts.push_back(std::move(thought));
  }
  const Json* preferences = member(object, "readingPreferences");
  book.readingPreferences =
      ReadingPreferences::fromJson(preferences ? *preferences : Json::object());
  book.chapterMetadataVersion =
      integerOf(member(object, "chapterMetadataVersion"), "chapterMetadataVersion", 0);
  return mergeReadingBookBookmarkState(book, book);
}

}  // namespace korvale::app::reading
