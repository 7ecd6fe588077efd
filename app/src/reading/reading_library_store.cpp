#include "reading_library_store.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "ebook_parser.hpp"
#include "library_write_queue.hpp"
#include "parsed_library_cache.hpp"
#include "reading_library_text.hpp"
#include "reading_merge.hpp"
#include "reading_shelf_sort.hpp"

namespace korvale::app::reading {
namespace {

QString fromStd(const std::string& text) {
  return QString::fromStdString(text);
}

QByteArray readWholeFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    const int error =
        file.error() == QFileDevice::OpenError && !QFileInfo::exists(path) ? ENOENT : EACCES;
    throw std::system_error(error, std::generic_category(), ("cannot read " + path).toStdString());
  }
  return file.readAll();
}

bool compareBooksForShelf(const ReadingBook& a, const ReadingBook& b) {
  if (a.pinned != b.pinned) return a.pinned;
  if (int c = compareReadingNames(fromStd(a.title), fromStd(b.title)); c != 0) return c < 0;
  if (int c = compareReadingNames(fromStd(a.sourceFileName), fromStd(b.sourceFileName)); c != 0)
    return c < 0;
  return a.id < b.id;
}

// The shelf order with each book's name tokens computed once, not once per comparison.
void sortForShelf(std::vector<ReadingBook>& books) {
  struct Keyed {
    ReadingNameKey title, source;
    ReadingBook* book;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(books.size());
  for (auto& book : books)
    keyed.push_back(
        {ReadingNameKey(fromStd(book.title)), ReadingNameKey(fromStd(book.sourceFileName)), &book});
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.book->pinned != b.book->pinned) return a.book->pinned;
    if (int c = a.title.compare(b.title); c != 0) return c < 0;
    if (int c = a.source.compare(b.source); c != 0) return c < 0;
    return a.book->id < b.book->id;
  });
  std::vector<ReadingBook> sorted;
  sorted.reserve(books.size());
  for (auto& entry : keyed) sorted.push_back(std::move(*entry.book));
  books = std::move(sorted);
}

std::string bookIdOf(const QByteArray& sha1Hex) {
  return sha1Hex.left(16).toStdString();
}

QString safeFileName(const QString& name) {
  static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]+"));
  QString safe = name;
  safe.replace(unsafe, QStringLiteral("_"));
  return safe.isEmpty() ? QStringLiteral("ebook") : safe;
}

QString sourceFileNameFor(const QString& fileName, ReadingBookFormat format) {
  const QFileInfo info(fileName);
  const QString extension = info.suffix().toLower();
  static const QStringList bookExtensions{QStringLiteral("epub"), QStringLiteral("mobi"),
                                          QStringLiteral("azw"), QStringLiteral("azw3")};
  const QString base = fileName.contains(u'.') ? info.completeBaseName() : info.fileName();
  if (fileName.contains(u'.') && bookExtensions.contains(extension))
    return safeFileName(base) + u'.' + extension;
  return safeFileName(base) + u'.' + fromStd(storageKey(format));
}

// The resource key as a path inside the book folder (POSIX-normalised), or empty when it is
// absolute, a drive path, or climbs out of the folder.
QString safeRelativePath(const std::string& key) {
  const QString path = fromStd(key).replace(u'\\', u'/').trimmed();
  if (path.startsWith(u'/')) return {};
  if (path.size() >= 2 && path[1] == u':' && path[0].isLetter()) return {};
  QStringList kept;
  for (const QString& segment : path.split(u'/')) {
    if (segment.isEmpty() || segment == QStringLiteral(".")) continue;
    if (segment == QStringLiteral("..")) {
      if (kept.isEmpty()) return {};
      kept.removeLast();
      continue;
    }
    kept.append(segment);
  }
  return kept.join(u'/');
}

QString chapterFileName(size_t index) {
  return QStringLiteral("chapters/chapter_%1.html").arg(qulonglong(index), 4, 10, QChar(u'0'));
}

const QRegularExpression& coreSeriesPattern() {
  static const QRegularExpression pattern(
      QStringLiteral("^4000-Essential-Darurid-Words-([1-6])\\.pdf$"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// The title with the volume in front, unless it already begins with that volume number.
QString titleWithVolume(const QString& title, const QString& volume) {
  const QString trimmed = title.trimmed();
  const QRegularExpression numbered(QStringLiteral("^") + QRegularExpression::escape(volume) +
                                    QStringLiteral("\\s*[.、．-]\\s*"));
  if (numbered.match(trimmed).hasMatch()) return title;
  return volume + QStringLiteral(". ") + trimmed;
}

}  // namespace

template <typename F>
auto ReadingLibraryStore::mutateLibrary(F action) const {
  return runOnLibraryLane(QFileInfo(libraryFile()).absoluteFilePath(), std::move(action));
}

// Cover generations in flight, by book id.
struct ReadingLibraryStore::PendingCovers {
  std::mutex mutex;
  std::map<std::string, QFuture<std::optional<QString>>> byBook;
};

ReadingLibraryStore::ReadingLibraryStore(std::optional<QString> rootDirectory, Options options)
    : _rootDirectory(std::move(rootDirectory)),
      _options(std::move(options)),
      _pendingCovers(std::make_shared<PendingCovers>()) {}

QString ReadingLibraryStore::root() const {
  const QString path =
      _rootDirectory ? QDir::cleanPath(QDir(*_rootDirectory).absolutePath())
                     : QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                           .filePath(QStringLiteral("reading_library"));
  createFolders(path);
  return path;
}

QString ReadingLibraryStore::libraryFile() const {
  return QDir(root()).filePath(QStringLiteral("library.json"));
}

QString ReadingLibraryStore::statisticsFile() const {
  return QDir(root()).filePath(QStringLiteral("local-reading-statistics.json"));
}

QString ReadingLibraryStore::bookFolder(const std::string& id) const {
  return QDir(root()).filePath(QStringLiteral("books/") + fromStd(id));
}

QString ReadingLibraryStore::sourceFolder(ReadingBookFormat format) const {
  const QString base =
      _rootDirectory ? root() : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  const QString folder =
      QDir(base).filePath(QStringLiteral("shared/电子书/") + fromStd(storageKey(format)));
  createFolders(folder);
  return folder;
}

std::vector<ReadingBook> ReadingLibraryStore::readBooks() const {
  auto books = readRecords();
  sortForShelf(books);
  return books;
}

// The visible records in file order; finding one book or rewriting the file needs no shelf order.
std::vector<ReadingBook> ReadingLibraryStore::readRecords() const {
  return readRecordsWithTexts().books;
}

LibraryRecords ReadingLibraryStore::readRecordsWithTexts() const {
  const QString path = libraryFile();
  const auto identity = LibraryFileIdentity::of(path);
  if (!identity) return {};
  if (auto cached = parsedLibraryCache().find(path, *identity)) return std::move(*cached);
  const QByteArray text = readWholeFile(path);
  const Json decoded = Json::parse(text.constData(), text.constData() + text.size());
  if (decoded.is_null()) return {};
  if (!decoded.is_array())
    throw ReadingRecordTypeError("library.json does not hold a list of books");
  LibraryRecords records;
  records.books.reserve(decoded.size());
  for (const auto& element : decoded) {
    if (!element.is_object()) continue;
    auto book = ReadingBook::fromJson(element);
    if (!book.id.empty() && !book.chapters.empty()) records.books.push_back(std::move(book));
  }
  // Remembered only when the file did not change while it was read.
  if (LibraryFileIdentity::of(path) == identity)
    parsedLibraryCache().store(path, *identity, records);
  return records;
}

// Of several records with one id, the first in shelf order counts.
std::optional<ReadingBook> ReadingLibraryStore::readBook(const std::string& id) const {
  std::optional<ReadingBook> found;
  for (auto& book : readRecords()) {
    if (book.id == id && (!found || compareBooksForShelf(book, *found))) found = std::move(book);
  }
  return found;
}

QFuture<std::vector<ReadingBook>> ReadingLibraryStore::loadBooks() const {
  return runInBackground([this] { return readBooks(); });
}

QFuture<std::optional<ReadingBook>> ReadingLibraryStore::loadBook(std::string id) const {
  return runInBackground([this, id = std::move(id)] { return readBook(id); });
}

QString ReadingLibraryStore::chapterFile(const ReadingBook& book, int64_t chapterIndex) {
  const int64_t last = std::max<int64_t>(0, int64_t(book.chapters.size()) - 1);
  const auto index = size_t(std::clamp<int64_t>(chapterIndex, 0, last));
  const QString fileName =
      book.chapters.empty() ? QString() : fromStd(book.chapters[index].fileName);
  return QDir(fromStd(book.directoryPath)).filePath(fileName);
}

void ReadingLibraryStore::writeLibrary(
    std::vector<ReadingBook> books,
    std::vector<std::shared_ptr<const std::string>> knownTexts) const {
  const QString path = libraryFile();
  createFolders(QFileInfo(path).absolutePath());
  knownTexts.resize(books.size());
  std::vector<std::string_view> texts;
  texts.reserve(books.size());
  for (size_t i = 0; i < books.size(); ++i) {
    if (!knownTexts[i])
      knownTexts[i] = std::make_shared<const std::string>(readingRecordText(books[i]));
    texts.push_back(*knownTexts[i]);
  }
  const std::string text = readingLibraryTextOf(texts);
  replaceFileDurably(path, QByteArrayView(text.data(), qsizetype(text.size())),
                     *_options.writeCalls);
  // What was written is what the next read would parse: remember it under the new file's identity.
  if (const auto identity = LibraryFileIdentity::of(path)) {
    LibraryRecords visible;
    visible.books.reserve(books.size());
    visible.texts.reserve(books.size());
    for (size_t i = 0; i < books.size(); ++i) {
      if (books[i].id.empty() || books[i].chapters.empty()) continue;
      visible.books.push_back(std::move(books[i]));
      visible.texts.push_back(std::move(knownTexts[i]));
    }
    parsedLibraryCache().store(path, *identity, std::move(visible));
  }
}

ReadingBook ReadingLibraryStore::saveBookNow(const ReadingBook& book) const {
  auto [books, texts] = readRecordsWithTexts();
  const ReadingBook* stored = nullptr;
  for (const auto& candidate : books) {
    if (candidate.id == book.id && (!stored || compareBooksForShelf(candidate, *stored)))
      stored = &candidate;
  }
  const ReadingBook record = stored ? mergeReadingBookBookmarkState(book, *stored) : book;
  std::vector<ReadingBook> written;
  std::vector<std::shared_ptr<const std::string>> writtenTexts;
  written.reserve(books.size() + 1);
  writtenTexts.reserve(books.size() + 1);
  written.push_back(record);
  writtenTexts.push_back(nullptr);
  // The other records go back unchanged, with their texts when this process wrote them.
  for (size_t i = 0; i < books.size(); ++i) {
    if (books[i].id == book.id) continue;
    written.push_back(std::move(books[i]));
    writtenTexts.push_back(texts.size() == books.size() ? std::move(texts[i]) : nullptr);
  }
  writeLibrary(std::move(written), std::move(writtenTexts));
  return record;
}

QFuture<void> ReadingLibraryStore::deleteBook(ReadingBook book) {
  return runInBackground([this, book = std::move(book)] {
    mutateLibrary([this, &book] {
      auto books = readBooks();
      std::erase_if(books, [&](const ReadingBook& stored) { return stored.id == book.id; });
      writeLibrary(std::move(books));
    }).waitForFinished();
    if (!book.directoryPath.empty()) {
      QDir folder(fromStd(book.directoryPath));
      if (folder.exists() && !folder.removeRecursively())
        throw std::system_error(EACCES, std::generic_category(), "cannot delete the book folder");
    }
    deleteLocalReadingDuration(book.id).waitForFinished();
  });
}

QFuture<void> ReadingLibraryStore::removeGroupFromShelf(QString groupName) {
  const std::string name = groupName.trimmed().toStdString();
  if (name.empty()) {
    return runInBackground([] { throw std::invalid_argument("groupName must not be empty"); });
  }
  return mutateLibrary([this, name] {
    auto books = readBooks();
    std::erase_if(books, [&](const ReadingBook& book) { return book.groupName == name; });
    writeLibrary(std::move(books));
  });
}

QFuture<ReadingBook> ReadingLibraryStore::refreshChapterMetadata(ReadingBook book) {
  return runInBackground([this, book = std::move(book)]() -> ReadingBook {
    if (book.chapterMetadataVersion >= 1 || book.format != ReadingBookFormat::epub) return book;
    const QString source = fromStd(book.sourceFilePath);
    if (!QFileInfo::exists(source)) return book;
    const ParsedEbook parsed = parseEbookBytes(readWholeFile(source), fromStd(book.sourceFileName));
    if (parsed.chapters.size() != book.chapters.size()) return book;
    ReadingBook refreshed = book;
    for (size_t i = 0; i < refreshed.chapters.size(); ++i) {
      refreshed.chapters[i].title = parsed.chapters[i].title;
      refreshed.chapters[i].level = parsed.chapters[i].level;
    }
    refreshed.chapterMetadataVersion = 1;
    mutateLibrary([this, &refreshed] { saveBookNow(refreshed); }).waitForFinished();
    return refreshed;
  });
}

// ---- Covers --------------------------------------------------------------------------------

namespace {
bool nonEmptyFile(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && info.size() > 0;
}
}  // namespace

QFuture<std::optional<QString>> ReadingLibraryStore::coverFile(ReadingBook book) const {
  const QString cover = QDir(fromStd(book.directoryPath)).filePath(QStringLiteral("cover.bin"));
  if (nonEmptyFile(cover)) return QtFuture::makeReadyFuture(std::optional<QString>(cover));
  if (book.format != ReadingBookFormat::pdf)
    return QtFuture::makeReadyFuture(std::optional<QString>());
  std::lock_guard lock(_pendingCovers->mutex);
  if (auto pending = _pendingCovers->byBook.find(book.id); pending != _pendingCovers->byBook.end())
    return pending->second;
  // One generation at a time per library: rendering a PDF is heavy and covers are not urgent.
  const QString lane = QDir(root()).filePath(QStringLiteral("cover generation"));
  auto generation = runOnLibraryLane(lane, [this, book, cover, pending = _pendingCovers] {
    std::optional<QString> result;
    try {
      result = generatePdfCover(book, cover);
    } catch (...) {
      // A damaged PDF or a full disk: no cover now; the next request tries again.
    }
    std::lock_guard finished(pending->mutex);
    pending->byBook.erase(book.id);
    return result;
  });
  _pendingCovers->byBook.emplace(book.id, generation);
  return generation;
}

std::optional<QString> ReadingLibraryStore::generatePdfCover(const ReadingBook& book,
                                                             const QString& coverPath) const {
  const QString temporary = coverPath + QStringLiteral(".tmp");
  const auto removeTemporary = qScopeGuard([&] { QFile::remove(temporary); });
  if (nonEmptyFile(coverPath)) return coverPath;  // made meanwhile by another request
  if (!QFileInfo(fromStd(book.sourceFilePath)).isFile()) return std::nullopt;
  const auto bytes = _options.renderPdfCover(fromStd(book.sourceFilePath));
  if (!bytes || bytes->isEmpty() || !QFileInfo(fromStd(book.directoryPath)).isDir())
    return std::nullopt;
  replaceFileDurably(coverPath, *bytes, *_options.writeCalls);
  return coverPath;
}

// ---- Reading state -------------------------------------------------------------------------

QFuture<ReadingBook> ReadingLibraryStore::updateBook(ReadingBook book) {
  return mutateLibrary([this, book = std::move(book)] {
    const ReadingBook current = readBook(book.id).value_or(book);
    const auto deletedThoughts = sortedUnion(current.deletedThoughtIds, book.deletedThoughtIds);
    ReadingBook updated = mergeReadingBookBookmarkState(book, current);
    updated.updatedAt = now();
    updated.deletedThoughtIds = deletedThoughts;
    updated.thoughts = mergeReadingThoughts(current.thoughts, book.thoughts, deletedThoughts);
    return saveBookNow(updated);
  });
}

QFuture<void> ReadingLibraryStore::saveProgress(ReadingBook book, int64_t chapterIndex,
                                                int64_t pageIndex, int64_t pageCount) {
  return mutateLibrary([this, book = std::move(book), chapterIndex, pageIndex, pageCount] {
    ReadingBook current = readBook(book.id).value_or(book);
    const int64_t count = std::max<int64_t>(1, pageCount);
    current.progressChapterIndex = std::clamp<int64_t>(
        chapterIndex, 0, std::max<int64_t>(0, int64_t(current.chapters.size()) - 1));
    current.progressPageIndex = std::clamp<int64_t>(pageIndex, 0, count - 1);
    current.progressPageCount = count;
    current.updatedAt = now();
    saveBookNow(current);
  });
}

QFuture<ReadingBook> ReadingLibraryStore::saveReadingPreferences(ReadingBook book,
                                                                 ReadingPreferences preferences) {
  return mutateLibrary([this, book = std::move(book), preferences] {
    ReadingBook current = readBook(book.id).value_or(book);
    current.readingPreferences = preferences;
    current.updatedAt = now();
    return saveBookNow(current);
  });
}

QFuture<ReadingBook> ReadingLibraryStore::setBookmark(ReadingBook book, bool bookmarked,
                                                      int64_t chapterIndex, int64_t pageIndex) {
  return mutateLibrary([this, book = std::move(book), bookmarked, chapterIndex, pageIndex] {
    ReadingBook current = readBook(book.id).value_or(book);
    const auto onPage = [&](const ReadingBookmark& b) {
      return b.chapterIndex == chapterIndex && b.pageIndex == pageIndex;
    };
    const bool marked = std::any_of(current.bookmarks.begin(), current.bookmarks.end(), onPage);
    const std::string page = readingBookmarkPageKey(chapterIndex, pageIndex);
    const auto deletion = current.bookmarkDeletionTimes.find(page);
    const bool hasDeletion = deletion != current.bookmarkDeletionTimes.end();
    if (bookmarked) {
      if (marked) return current;
      ReadingTime created = now();
      if (hasDeletion && !(created > deletion->second)) created = deletion->second.plusMicros(1);
      ReadingBookmark bookmark;
      bookmark.id = std::to_string(chapterIndex) + "_" + std::to_string(pageIndex) + "_" +
                    std::to_string(created.microsSinceEpoch);
      bookmark.chapterIndex = chapterIndex;
      bookmark.pageIndex = pageIndex;
      bookmark.createdAt = created;
      current.bookmarks.push_back(bookmark);
      current.updatedAt = created;
      return saveBookNow(current);
    }
    if (!marked && hasDeletion) {
      const auto& deleted = current.deletedBookmarkIds;
      const bool allCovered =
          std::all_of(book.bookmarks.begin(), book.bookmarks.end(), [&](const ReadingBookmark& b) {
            return !onPage(b) || std::binary_search(deleted.begin(), deleted.end(), b.id) ||
                   b.createdAt <= deletion->second;
          });
      if (allCovered) return current;
    }
    return deleteBookmarksOfPageNow(std::move(current), chapterIndex, pageIndex, book.bookmarks);
  });
}

QFuture<ReadingBook> ReadingLibraryStore::deleteBookmark(ReadingBook book, std::string bookmarkId) {
  return mutateLibrary([this, book = std::move(book), bookmarkId = std::move(bookmarkId)] {
    ReadingBook current = readBook(book.id).value_or(book);
    const auto& deleted = current.deletedBookmarkIds;
    if (std::find(deleted.begin(), deleted.end(), bookmarkId) != deleted.end()) return current;
    std::optional<ReadingBookmark> found;
    for (const auto& list : {std::cref(current.bookmarks), std::cref(book.bookmarks)}) {
      for (const auto& b : list.get()) {
        if (!found && b.id == bookmarkId) found = b;
      }
    }
    if (!found) return current;
    const auto deletion = current.bookmarkDeletionTimes.find(
        readingBookmarkPageKey(found->chapterIndex, found->pageIndex));
    if (deletion != current.bookmarkDeletionTimes.end() && found->createdAt <= deletion->second)
      return current;
    return deleteBookmarksOfPageNow(std::move(current), found->chapterIndex, found->pageIndex,
                                    book.bookmarks);
  });
}

ReadingBook ReadingLibraryStore::deleteBookmarksOfPageNow(
    ReadingBook current, int64_t chapterIndex, int64_t pageIndex,
    const std::vector<ReadingBookmark>& extra) const {
  const auto onPage = [&](const ReadingBookmark& b) {
    return b.chapterIndex == chapterIndex && b.pageIndex == pageIndex;
  };
  std::vector<ReadingBookmark> candidates;
  std::copy_if(current.bookmarks.begin(), current.bookmarks.end(), std::back_inserter(candidates),
               onPage);
  std::copy_if(extra.begin(), extra.end(), std::back_inserter(candidates), onPage);
  const std::string page = readingBookmarkPageKey(chapterIndex, pageIndex);
  ReadingTime deletedAt = now();
  const auto pushPast = [&](const ReadingTime& time) {
    if (!(time < deletedAt)) deletedAt = ReadingTime{time.microsSinceEpoch + 1, deletedAt.utc};
  };
  if (auto existing = current.bookmarkDeletionTimes.find(page);
      existing != current.bookmarkDeletionTimes.end())
    pushPast(existing->second);
  for (const auto& candidate : candidates) pushPast(candidate.createdAt);
  std::vector<std::string> ids;
  for (const auto& candidate : candidates) ids.push_back(candidate.id);
  current.deletedBookmarkIds = sortedUnion(current.deletedBookmarkIds, ids);
  current.bookmarkDeletionTimes[page] = deletedAt;
  std::erase_if(current.bookmarks, onPage);
  current.updatedAt = deletedAt;
  return saveBookNow(current);
}

QFuture<ReadingBook> ReadingLibraryStore::deleteThought(ReadingBook book, std::string thoughtId,
                                                        bool highlightOnly, bool noteOnly) {
  return mutateLibrary(
      [this, book = std::move(book), thoughtId = std::move(thoughtId), highlightOnly, noteOnly] {
        ReadingBook current = readBook(book.id).value_or(book);
        auto target = std::find_if(current.thoughts.begin(), current.thoughts.end(),
                                   [&](const ReadingThought& t) { return t.id == thoughtId; });
        if (target == current.thoughts.end()) return current;
        const bool keepNote = highlightOnly && target->hasNote();
        const bool keepHighlight = noteOnly && target->highlighted;
        ReadingTime changedAt = now();
        const ReadingTime last = target->updatedAt.value_or(target->createdAt);
        if (!(changedAt > last)) changedAt = ReadingTime{last.microsSinceEpoch + 1, changedAt.utc};
        if (keepNote) {
          target->highlighted = false;
          target->updatedAt = changedAt;
        } else if (keepHighlight) {
          target->content.clear();
          target->note = false;
          target->updatedAt = changedAt;
        } else {
          current.thoughts.erase(target);
          current.deletedThoughtIds = sortedUnion(current.deletedThoughtIds, {thoughtId});
        }
        current.updatedAt = changedAt;
        return saveBookNow(current);
      });
}

QFuture<void> ReadingLibraryStore::applySyncedBookState(
    std::string bookId, std::function<ReadingBook(const ReadingBook&)> merge) {
  return mutateLibrary([this, bookId = std::move(bookId), merge = std::move(merge)] {
    const auto stored = readBook(bookId);
    if (!stored) return;
    const ReadingBook merged = merge(*stored);
    if (merged.toJson().dump() != stored->toJson().dump()) saveBookNow(merged);
  });
}

// ---- Local reading time --------------------------------------------------------------------

Json ReadingLibraryStore::readStatistics() const {
  const QString path = statisticsFile();
  if (!QFileInfo::exists(path)) return Json::object();
  const QByteArray text = readWholeFile(path);
  Json decoded = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
  return decoded.is_object() ? decoded : Json::object();
}

void ReadingLibraryStore::writeStatistics(const Json& durations) const {
  const Json file{{"version", 1}, {"bookDurationsMs", durations}};
  // Every book's reading time lives in this one file: replaced durably so a crash loses none.
  replaceFileDurably(statisticsFile(), QByteArray::fromStdString(file.dump()),
                     *_options.writeCalls);
}

QFuture<void> ReadingLibraryStore::saveLocalReadingDuration(
    std::string bookId, std::chrono::duration<double, std::milli> duration) {
  if (bookId.empty()) return runInBackground([] {});
  const double millis = duration.count();
  const int64_t value = millis > 0 && std::isfinite(millis) ? int64_t(std::floor(millis)) : 0;
  return runOnLibraryLane(statisticsFile(), [this, bookId = std::move(bookId), value] {
    const Json stored = readStatistics();
    Json durations = stored.contains("bookDurationsMs") && stored["bookDurationsMs"].is_object()
                         ? stored["bookDurationsMs"]
                         : Json::object();
    durations[bookId] = value;
    writeStatistics(durations);
  });
}

QFuture<std::chrono::milliseconds> ReadingLibraryStore::loadLocalReadingDuration(
    std::string bookId) const {
  return runInBackground([this, bookId = std::move(bookId)] {
    if (bookId.empty()) return std::chrono::milliseconds(0);
    const Json stored = readStatistics();
    const auto durations = stored.find("bookDurationsMs");
    if (durations == stored.end() || !durations->is_object()) return std::chrono::milliseconds(0);
    const auto entry = durations->find(bookId);
    if (entry == durations->end()) return std::chrono::milliseconds(0);
    if (!entry->is_number()) throw ReadingRecordTypeError("reading duration is not a number");
    const double value = entry->get<double>();
    return std::chrono::milliseconds(value > 0 ? int64_t(value) : 0);
  });
}

QFuture<void> ReadingLibraryStore::deleteLocalReadingDuration(std::string bookId) {
  return runOnLibraryLane(statisticsFile(), [this, bookId = std::move(bookId)] {
    const Json stored = readStatistics();
    if (!stored.contains("bookDurationsMs") || !stored["bookDurationsMs"].is_object()) return;
    Json durations = stored["bookDurationsMs"];
    if (durations.erase(bookId) == 0) return;
    writeStatistics(durations);
  });
}

// ---- Import --------------------------------------------------------------------------------

QFuture<ReadingBook> ReadingLibraryStore::importBook(QString fileName,
                                                     std::optional<QString> filePath,
                                                     std::optional<QByteArray> bytes,
                                                     std::optional<QString> groupName) {
  return runInBackground([this, fileName, filePath, bytes = std::move(bytes), groupName]() mutable {
    return importBookNow(fileName, filePath, std::move(bytes), groupName);
  });
}

ReadingBook ReadingLibraryStore::importBookNow(const QString& fileName,
                                               const std::optional<QString>& filePath,
                                               std::optional<QByteArray> bytes,
                                               const std::optional<QString>& groupName) {
  if (readingBookFormatFromFileName(fileName) == ReadingBookFormat::pdf) {
    QString path;
    if (filePath) {
      path = *filePath;
    } else {
      if (!bytes || bytes->isEmpty()) throw EbookFormatError("书籍文件为空");
      const QByteArray digest = QCryptographicHash::hash(*bytes, QCryptographicHash::Sha1).toHex();
      path = QDir(sourceFolder(ReadingBookFormat::pdf))
                 .filePath(QString::fromLatin1(digest) + QStringLiteral(".pdf"));
      writeWholeFile(path, *bytes, true);
    }
    const QString title = QFileInfo(QString(fileName).replace(u'\\', u'/')).completeBaseName();
    return registerPdfNow(path, groupName.value_or(QString()), title, groupName.has_value());
  }
  if (!bytes) {
    if (!filePath) throw EbookFormatError("书籍文件为空");
    bytes = readWholeFile(*filePath);
  }
  if (bytes->isEmpty()) throw EbookFormatError("书籍文件为空");
  const ParsedEbook parsed = parseEbookBytes(*bytes, fileName, true);
  const ReadingTime importedAt = now();
  const std::string id =
      bookIdOf(QCryptographicHash::hash(*bytes, QCryptographicHash::Sha1).toHex());
  const auto stored = readBook(id);
  const QString folder = bookFolder(id);
  createFolders(folder);
  const QString sourceName =
      stored ? fromStd(stored->sourceFileName) : sourceFileNameFor(fileName, parsed.format);
  const QString sourceDirectory = QDir(sourceFolder(parsed.format)).filePath(fromStd(id));
  createFolders(sourceDirectory);
  const QString sourcePath = QDir(sourceDirectory).filePath(sourceName);
  writeWholeFile(sourcePath, *bytes);
  if (parsed.coverBytes)
    replaceFileDurably(QDir(folder).filePath(QStringLiteral("cover.bin")), *parsed.coverBytes);
  for (const auto& [key, resource] : parsed.resources) {
    const QString relative = safeRelativePath(key);
    if (relative.isEmpty()) continue;
    const QString path = QDir(folder).filePath(relative);
    createFolders(QFileInfo(path).absolutePath());
    writeWholeFile(path, resource);
  }
  std::vector<ReadingChapter> chapters;
  createFolders(QDir(folder).filePath(QStringLiteral("chapters")));
  for (size_t i = 0; i < parsed.chapters.size(); ++i) {
    const QString name = chapterFileName(i);
    writeWholeFile(QDir(folder).filePath(name), QByteArray::fromStdString(parsed.chapters[i].html));
    chapters.push_back({parsed.chapters[i].title, name.toStdString(), parsed.chapters[i].level});
  }
  const std::string group = groupName ? groupName->trimmed().toStdString() : std::string();
  ReadingBook record;
  record.id = id;
  record.title = parsed.title;
  record.format = parsed.format;
  record.sourceFileName = sourceName.toStdString();
  record.sourceFilePath = sourcePath.toStdString();
  record.directoryPath = folder.toStdString();
  record.chapters = chapters;
  record.importedAt = record.updatedAt = importedAt;
  record.groupName = group;
  record.chapterMetadataVersion = 1;
  return mutateLibrary([this, record, groupName, group] {
           auto existing = readBook(record.id);
           if (!existing) return saveBookNow(record);
           ReadingBook updated = *existing;
           updated.sourceFilePath = record.sourceFilePath;
           updated.chapters = record.chapters;
           updated.progressChapterIndex = std::clamp<int64_t>(existing->progressChapterIndex, 0,
                                                              int64_t(record.chapters.size()) - 1);
           updated.chapterMetadataVersion = 1;
           if (groupName) {
             if (group != existing->groupName) updated.updatedAt = now();
             updated.groupName = group;
           }
           return saveBookNow(updated);
         })
      .result();
}

QFuture<std::optional<ReadingBook>> ReadingLibraryStore::importPdfAsMobi(
    QString fileName, PdfConversionProgress progress, ConversionCancelled cancelled,
    std::optional<QString> filePath, std::optional<QByteArray> bytes,
    std::optional<QString> groupName) {
  return runInBackground([=, this]() mutable {
    return importPdfAsMobiNow(fileName, progress, cancelled, filePath, std::move(bytes), groupName);
  });
}

std::optional<ReadingBook> ReadingLibraryStore::importPdfAsMobiNow(
    const QString& fileName, const PdfConversionProgress& progress,
    const ConversionCancelled& cancelled, const std::optional<QString>& filePath,
    std::optional<QByteArray> bytes, const std::optional<QString>& groupName) {
  // Unique and private (0700), removed with everything in it however this ends.
  QTemporaryDir work(QDir(QDir::tempPath()).filePath(QStringLiteral("korvale-pdf-mobi-XXXXXX")));
  if (!work.isValid())
    throw std::system_error(EACCES, std::generic_category(), "cannot create a temporary folder");
  QString title = QFileInfo(QString(fileName).replace(u'\\', u'/')).completeBaseName().trimmed();
  if (title.isEmpty()) title = QStringLiteral("未命名书籍");
  const QString output = work.filePath(QStringLiteral("book.mobi"));
  const bool finished = _options.convertPdf(bytes, progress, output, cancelled, filePath, title);
  if (!finished || (cancelled && cancelled())) return std::nullopt;
  return importBookNow(title + QStringLiteral(".mobi"), output, std::nullopt, groupName);
}

QFuture<ReadingBook> ReadingLibraryStore::registerPdf(QString path, QString groupName,
                                                      QString title, bool regroupExisting) {
  return runInBackground([this, path, groupName, title, regroupExisting] {
    return registerPdfNow(path, groupName, title, regroupExisting);
  });
}

ReadingBook ReadingLibraryStore::registerPdfNow(const QString& path, const QString& groupName,
                                                const QString& title, bool regroupExisting) {
  if (!QFileInfo::exists(path)) throw EbookFormatError("PDF 文件不存在");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::system_error(EACCES, std::generic_category(), "cannot read PDF");
  if (!file.read(5).startsWith("%PDF-")) throw EbookFormatError("PDF 文件格式无效");
  file.seek(0);
  QCryptographicHash hash(QCryptographicHash::Sha1);
  hash.addData(&file);
  file.close();
  const std::string id = bookIdOf(hash.result().toHex());
  const QString folder = bookFolder(id);
  createFolders(folder);
  const std::string group = groupName.trimmed().toStdString();
  return mutateLibrary([this, id, folder, path, group, title, regroupExisting] {
           auto stored = readBook(id);
           if (!stored) {
             ReadingBook record;
             record.id = id;
             record.title = title.toStdString();
             record.format = ReadingBookFormat::pdf;
             record.sourceFileName = QFileInfo(path).fileName().toStdString();
             record.sourceFilePath = path.toStdString();
             record.directoryPath = folder.toStdString();
             record.chapters = {ReadingChapter{"原版 PDF", "", 0}};
             record.importedAt = record.updatedAt = now();
             record.groupName = group;
             record.chapterMetadataVersion = 1;
             return saveBookNow(record);
           }
           ReadingBook updated = *stored;
           updated.sourceFilePath = path.toStdString();
           if (regroupExisting) {
             if (group != stored->groupName) updated.updatedAt = now();
             updated.groupName = group;
           }
           return saveBookNow(updated);
         })
      .result();
}

QFuture<void> ReadingLibraryStore::registerWordbookPdfs(PersonalWordbook wordbook) {
  return runInBackground([this, wordbook = std::move(wordbook)] {
    std::vector<std::string> names;
    for (const auto& unit : wordbook.units) {
      if (!unit.pdf.empty() && std::find(names.begin(), names.end(), unit.pdf) == names.end())
        names.push_back(unit.pdf);
    }
    const QString folder = QFileInfo(wordbook.catalogPath).absolutePath();
    for (const auto& name : names) {
      const QString fileName = fromStd(name);
      if (fileName.section(u'/', -1) != fileName || fileName.contains(QStringLiteral("..")) ||
          fileName.contains(u'\\'))
        throw EbookFormatError("资料路径无效");
      QString title =
          fromStd(wordbook.title) + QStringLiteral(" · ") + QFileInfo(fileName).completeBaseName();
      if (wordbook.id == "core4000") {
        if (auto match = coreSeriesPattern().match(fileName); match.hasMatch())
          title = titleWithVolume(title, match.captured(1));
      }
      registerPdfNow(QDir(folder).filePath(fileName), fromStd(wordbook.title), title, false);
    }
  });
}

QFuture<void> ReadingLibraryStore::ensureCoreWordbookTitlePrefixes() {
  return mutateLibrary([this] {
    for (const auto& book : readBooks()) {
      if (book.format != ReadingBookFormat::pdf) continue;
      const auto match = coreSeriesPattern().match(fromStd(book.sourceFileName));
      if (!match.hasMatch()) continue;
      const QString title = titleWithVolume(fromStd(book.title), match.captured(1));
      if (title.toStdString() == book.title) continue;
      ReadingBook renamed = book;
      renamed.title = title.toStdString();
      renamed.updatedAt = now();
      saveBookNow(renamed);
    }
  });
}

}  // namespace korvale::app::reading
