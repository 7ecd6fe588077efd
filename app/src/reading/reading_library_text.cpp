#include "reading_library_text.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace korvale::app::reading {
namespace {

// Length of the UTF-8 sequence starting at text[i] when it is well formed (shortest form, no
// surrogates, at most U+10FFFF), otherwise 0.
size_t utf8SequenceLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t at) { return at < text.size() ? uint8_t(text[at]) : uint8_t(0); };
  const auto continuation = [&](size_t at) { return (byte(at) & 0xC0) == 0x80; };
  const uint8_t lead = byte(i);
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(i + 1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const uint8_t second = byte(i + 1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F)) return 0;
    return continuation(i + 1) && continuation(i + 2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const uint8_t second = byte(i + 1);
    if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) return 0;
    return continuation(i + 1) && continuation(i + 2) && continuation(i + 3) ? 4 : 0;
  }
  return 0;
}

// A pretty-printing writer with the layout of nlohmann's dump(2): every member and element on its
// own line, "key": value, empty lists as [].
class LibraryTextWriter {
 public:
  // `depth`: the number of lists and objects the text starts inside of.
  explicit LibraryTextWriter(std::string& out, size_t depth = 0)
      : _out(out), _first(depth, false) {}

  void openObject() { open('{'); }
  void closeObject() { close('}'); }
  void openArray() { open('['); }
  void closeArray() { close(']'); }
  void emptyArray() { _out += "[]"; }

  // Starts the next member of the open object.
  void key(std::string_view name) {
    nextLine();
    string(name);
    _out += ": ";
  }
  // Starts the next element of the open array.
  void element() { nextLine(); }

  void string(std::string_view text) {
    _out += '"';
    size_t plainFrom = 0;
    for (size_t i = 0; i < text.size();) {
      const auto c = uint8_t(text[i]);
      if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
        ++i;
        continue;
      }
      _out.append(text, plainFrom, i - plainFrom);
      if (c >= 0x80) {
        const size_t length = utf8SequenceLength(text, i);
        if (length == 0) {
          // Not UTF-8: the JSON dump's own error, with its message.
          (void)Json(std::string(text)).dump();
          throw std::invalid_argument("reading record text is not UTF-8");
        }
        _out.append(text, i, length);
        i += length;
      } else {
        escape(char(c));
        ++i;
      }
      plainFrom = i;
    }
    _out.append(text, plainFrom, text.size() - plainFrom);
    _out += '"';
  }
  void integer(int64_t value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    _out.append(buffer, end);
  }
  void real(double value) {
    if (!std::isfinite(value)) {
      _out += "null";
      return;
    }
    // The JSON library's own shortest round-trip form ("18.0", "1.78", "1e+20").
    char buffer[64];
    const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
    _out.append(buffer, size_t(end - buffer));
  }
  void boolean(bool value) { _out += value ? "true" : "false"; }

 private:
  void open(char bracket) {
    _out += bracket;
    _first.push_back(true);
  }
  void close(char bracket) {
    _first.pop_back();
    _out += '\n';
    indent();
    _out += bracket;
  }
  void nextLine() {
    _out += _first.back() ? "\n" : ",\n";
    _first.back() = false;
    indent();
  }
  void indent() {
    static constexpr std::string_view spaces = "                                ";
    const size_t width = 2 * _first.size();
    if (width <= spaces.size()) {
      _out.append(spaces.data(), width);
    } else {
      _out.append(width, ' ');
    }
  }
  void escape(char c) {
    switch (c) {
      case '"':
        _out += "\\\"";
        return;
      case '\\':
        _out += "\\\\";
        return;
      case '\b':
        _out += "\\b";
        return;
      case '\t':
        _out += "\\t";
        return;
      case '\n':
        _out += "\\n";
        return;
      case '\f':
        _out += "\\f";
        return;
      case '\r':
        _out += "\\r";
        return;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        _out += "\\u00";
        _out += hex[uint8_t(c) >> 4];
        _out += hex[uint8_t(c) & 0xF];
      }
    }
  }

  std::string& _out;
  std::vector<bool> _first;
};

void writeTexts(LibraryTextWriter& w, const std::vector<std::string>& texts) {
  w.openArray();
  for (const auto& text : texts) {
    w.element();
    w.string(text);
  }
  w.closeArray();
}

void writeIntegers(LibraryTextWriter& w, const std::vector<int64_t>& values) {
  w.openArray();
  for (const int64_t value : values) {
    w.element();
    w.integer(value);
  }
  w.closeArray();
}

void writeChapter(LibraryTextWriter& w, const ReadingChapter& chapter) {
  w.openObject();
  w.key("title");
  w.string(chapter.title);
  w.key("fileName");
  w.string(chapter.fileName);
  w.key("level");
  w.integer(chapter.level);
  w.closeObject();
}

void writeBookmark(LibraryTextWriter& w, const ReadingBookmark& bookmark) {
  w.openObject();
  w.key("id");
  w.string(bookmark.id);
  w.key("chapterIndex");
  w.integer(bookmark.chapterIndex);
  w.key("pageIndex");
  w.integer(bookmark.pageIndex);
  w.key("createdAt");
  w.string(bookmark.createdAt.toIso8601());
  w.closeObject();
}

void writeThought(LibraryTextWriter& w, const ReadingThought& thought) {
  w.openObject();
  w.key("id");
  w.string(thought.id);
  w.key("chapterIndex");
  w.integer(thought.chapterIndex);
  w.key("pageIndex");
  w.integer(thought.pageIndex);
  w.key("content");
  w.string(thought.content);
  if (thought.note) {
    w.key("note");
    w.boolean(*thought.note);
  }
  w.key("createdAt");
  w.string(thought.createdAt.toIso8601());
  if (thought.updatedAt) {
    w.key("updatedAt");
    w.string(thought.updatedAt->toIso8601());
  }
  if (!thought.quote.empty()) {
    w.key("quote");
    w.string(thought.quote);
  }
  if (thought.highlighted) {
    w.key("highlighted");
    w.boolean(true);
    w.key("highlightStyle");
    w.string(storageKey(thought.highlightStyle));
    w.key("highlightColor");
    w.string(storageKey(thought.highlightColor));
  }
  const auto selectionEnd = [&](const char* pathKey, const std::vector<int64_t>& path,
                                const char* offsetKey, int64_t offset) {
    if (path.empty()) return;
    w.key(pathKey);
    writeIntegers(w, path);
    w.key(offsetKey);
    w.integer(offset);
  };
  selectionEnd("selectionStartPath", thought.selectionStartPath, "selectionStartOffset",
               thought.selectionStartOffset);
  selectionEnd("selectionEndPath", thought.selectionEndPath, "selectionEndOffset",
               thought.selectionEndOffset);
  w.closeObject();
}

void writePreferences(LibraryTextWriter& w, const ReadingPreferences& p) {
  w.openObject();
  const auto real = [&](const char* name, double value) {
    w.key(name);
    w.real(value);
  };
  const auto boolean = [&](const char* name, bool value) {
    w.key(name);
    w.boolean(value);
  };
  const auto integer = [&](const char* name, int64_t value) {
    w.key(name);
    w.integer(value);
  };
  real("fontSize", p.fontSize);
  real("lineHeight", p.lineHeight);
  real("horizontalMargin", p.horizontalMargin);
  boolean("justifyText", p.justifyText);
  boolean("firstLineIndent", p.firstLineIndent);
  real("brightness", p.brightness);
  boolean("brightnessAdjusted", p.brightnessAdjusted);
  boolean("followSystemBrightness", p.followSystemBrightness);
  boolean("eyeCareEnabled", p.eyeCareEnabled);
  boolean("autoReadingEnabled", p.autoReadingEnabled);
  w.key("pageTurnMode");
  w.string(storageKey(p.pageTurnMode));
  boolean("volumeKeyPageTurnEnabled", p.volumeKeyPageTurnEnabled);
  boolean("leftTapNextPageEnabled", p.leftTapNextPageEnabled);
  w.key("lockScreenDuration");
  w.string(storageKey(p.lockScreenDuration));
  boolean("worldMessageEnabled", p.worldMessageEnabled);
  boolean("readingRewardMessageEnabled", p.readingRewardMessageEnabled);
  boolean("chapterEndMessageEnabled", p.chapterEndMessageEnabled);
  boolean("fullscreenReadingEnabled", p.fullscreenReadingEnabled);
  integer("themeIndex", p.themeIndex);
  integer("backgroundIndex", p.backgroundIndex);
  integer("fontFamilyIndex", p.fontFamilyIndex);
  w.closeObject();
}

template <typename T, typename Write>
void writeList(LibraryTextWriter& w, const std::vector<T>& items, Write write) {
  if (items.empty()) return w.emptyArray();
  w.openArray();
  for (const auto& item : items) {
    w.element();
    write(w, item);
  }
  w.closeArray();
}

void writeBook(LibraryTextWriter& w, const ReadingBook& book) {
  w.openObject();
  const auto text = [&](const char* name, std::string_view value) {
    w.key(name);
    w.string(value);
  };
  const auto integer = [&](const char* name, int64_t value) {
    w.key(name);
    w.integer(value);
  };
  text("id", book.id);
  text("title", book.title);
  text("format", storageKey(book.format));
  text("sourceFileName", book.sourceFileName);
  text("sourceFilePath", book.sourceFilePath);
  text("directoryPath", book.directoryPath);
  w.key("chapters");
  writeList(w, book.chapters, writeChapter);
  text("importedAt", book.importedAt.toIso8601());
  text("updatedAt", book.updatedAt.toIso8601());
  integer("progressChapterIndex", book.progressChapterIndex);
  integer("progressPageIndex", book.progressPageIndex);
  integer("progressPageCount", book.progressPageCount);
  w.key("pinned");
  w.boolean(book.pinned);
  text("groupName", book.groupName);
  w.key("bookmarks");
  writeList(w, book.bookmarks, writeBookmark);
  if (!book.deletedBookmarkIds.empty()) {
    w.key("deletedBookmarkIds");
    writeTexts(w, book.deletedBookmarkIds);
  }
  if (!book.bookmarkDeletionTimes.empty()) {
    w.key("bookmarkDeletionTimes");
    w.openObject();
    for (const auto& [page, time] : book.bookmarkDeletionTimes)
      text(page.c_str(), time.toIso8601());
    w.closeObject();
  }
  w.key("thoughts");
  writeList(w, book.thoughts, writeThought);
  if (!book.deletedThoughtIds.empty()) {
    w.key("deletedThoughtIds");
    writeTexts(w, book.deletedThoughtIds);
  }
  w.key("readingPreferences");
  writePreferences(w, book.readingPreferences);
  integer("chapterMetadataVersion", book.chapterMetadataVersion);
  w.closeObject();
}

}  // namespace

std::string readingRecordText(const ReadingBook& book) {
  std::string out;
  LibraryTextWriter w(out, 1);
  writeBook(w, book);
  return out;
}

std::string readingLibraryTextOf(const std::vector<std::string_view>& recordTexts) {
  if (recordTexts.empty()) return "[]";
  size_t size = 3;
  for (const auto& text : recordTexts) size += text.size() + 4;
  std::string out;
  out.reserve(size);
  out += '[';
  for (size_t i = 0; i < recordTexts.size(); ++i) {
    out += i == 0 ? "\n  " : ",\n  ";
    out += recordTexts[i];
  }
  out += "\n]";
  return out;
}

std::string readingLibraryText(const std::vector<ReadingBook>& books) {
  std::vector<std::string> texts;
  texts.reserve(books.size());
  for (const auto& book : books) texts.push_back(readingRecordText(book));
  return readingLibraryTextOf(std::vector<std::string_view>(texts.begin(), texts.end()));
}

}  // namespace korvale::app::reading
