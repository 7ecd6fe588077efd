// The e-book shelf on disk: library.json with every book record, one folder per book (chapter
// files, resources, cover) and the imported sources. Every read-modify-write of one library file
// runs on that file's serial lane (shared by all stores in the process); reads see the old or the
// new file because a save becomes visible in one rename. Operations run off the calling thread and
// give QFutures; their errors (std::system_error for disk errors, EbookFormatError for bad books,
// ReadingRecordTypeError or nlohmann's parse error for a damaged library file) travel in them.
#pragma once

#include <QFuture>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "durable_file.hpp"
#include "parsed_library_cache.hpp"
#include "pdf_book_conversion.hpp"
#include "pdf_cover.hpp"
#include "reading_book.hpp"

namespace korvale::app::reading {

struct PersonalWordbookUnit {
  std::string pdf;  // file name of the unit's study PDF beside catalog.json; empty when none
};
struct PersonalWordbook {
  QString catalogPath;  // the wordbook's catalog.json
  std::string id;
  std::string title;
  std::vector<PersonalWordbookUnit> units;
};

struct ReadingLibraryStoreOptions {
  std::function<ReadingTime()> clock = readingNow;
  PdfBookConverter convertPdf = convertPdfBook;
  std::function<std::optional<QByteArray>(const QString& pdfPath)> renderPdfCover =
      reading::renderPdfCover;
  const DurableWriteCalls* writeCalls = &DurableWriteCalls::system();
};

class ReadingLibraryStore {
 public:
  using Options = ReadingLibraryStoreOptions;

  // No root: "reading_library" in the documents folder, sources under the application data folder.
  explicit ReadingLibraryStore(std::optional<QString> rootDirectory = std::nullopt,
                               Options options = Options());
  virtual ~ReadingLibraryStore() = default;

  QString root() const;
  QString libraryFile() const;

  QFuture<std::vector<ReadingBook>> loadBooks() const;
  QFuture<std::optional<ReadingBook>> loadBook(std::string id) const;
  // The chapter's HTML file; the index is clamped to the book's chapters. No disk access.
  static QString chapterFile(const ReadingBook& book, int64_t chapterIndex);
  QFuture<void> deleteBook(ReadingBook book);
  QFuture<void> removeGroupFromShelf(QString groupName);
  QFuture<ReadingBook> refreshChapterMetadata(ReadingBook book);
  // The book's cover image (cover.bin in its folder; an empty file counts as none). A PDF book's is
  // rendered on first demand, one at a time per library, and requests for one book while its
  // cover is made share that result; none when the PDF gives none (tried again next time).
  QFuture<std::optional<QString>> coverFile(ReadingBook book) const;

  // Reading state (the periodical reader's store extends these six).
  virtual QFuture<ReadingBook> updateBook(ReadingBook book);
  virtual QFuture<void> saveProgress(ReadingBook book, int64_t chapterIndex, int64_t pageIndex,
                                     int64_t pageCount);
  virtual QFuture<ReadingBook> saveReadingPreferences(ReadingBook book,
                                                      ReadingPreferences preferences);
  virtual QFuture<ReadingBook> setBookmark(ReadingBook book, bool bookmarked, int64_t chapterIndex,
                                           int64_t pageIndex);
  virtual QFuture<ReadingBook> deleteBookmark(ReadingBook book, std::string bookmarkId);
  virtual QFuture<ReadingBook> deleteThought(ReadingBook book, std::string thoughtId,
                                             bool highlightOnly = false, bool noteOnly = false);
  QFuture<void> applySyncedBookState(std::string bookId,
                                     std::function<ReadingBook(const ReadingBook&)> merge);

  // Local reading time per book (not synced), in whole milliseconds.
  QFuture<void> saveLocalReadingDuration(std::string bookId,
                                         std::chrono::duration<double, std::milli> duration);
  QFuture<std::chrono::milliseconds> loadLocalReadingDuration(std::string bookId) const;

  // Import: EPUB, MOBI, AZW, AZW3 are unpacked into the book folder; a PDF is registered.
  QFuture<ReadingBook> importBook(QString fileName, std::optional<QString> filePath,
                                  std::optional<QByteArray> bytes = std::nullopt,
                                  std::optional<QString> groupName = std::nullopt);
  // Converts the PDF to MOBI in a private temporary folder ("korvale-pdf-mobi-", removed on every
  // way out) and imports the result; none when the conversion was stopped.
  QFuture<std::optional<ReadingBook>> importPdfAsMobi(
      QString fileName, PdfConversionProgress progress, ConversionCancelled cancelled,
      std::optional<QString> filePath, std::optional<QByteArray> bytes = std::nullopt,
      std::optional<QString> groupName = std::nullopt);
  QFuture<ReadingBook> registerPdf(QString path, QString groupName, QString title,
                                   bool regroupExisting = false);
  QFuture<void> registerWordbookPdfs(PersonalWordbook wordbook);
  QFuture<void> ensureCoreWordbookTitlePrefixes();

 protected:
  // Synchronous building blocks; the *Now ones run only inside a lane step.
  std::vector<ReadingBook> readBooks() const;
  std::vector<ReadingBook> readRecords() const;
  LibraryRecords readRecordsWithTexts() const;
  std::optional<ReadingBook> readBook(const std::string& id) const;
  // `knownTexts`: empty, or per book its record text when unchanged since it was written (else
  // null).
  void writeLibrary(std::vector<ReadingBook> books,
                    std::vector<std::shared_ptr<const std::string>> knownTexts = {}) const;
  ReadingBook saveBookNow(const ReadingBook& book) const;
  template <typename F>
  auto mutateLibrary(F action) const;
  ReadingTime now() const { return _options.clock(); }

 private:
  // Imports a folder's books one by one on its own worker thread, through the synchronous steps.
  friend class ReadingDirectoryImporter;
  QString sourceFolder(ReadingBookFormat format) const;
  QString bookFolder(const std::string& id) const;
  ReadingBook importBookNow(const QString& fileName, const std::optional<QString>& filePath,
                            std::optional<QByteArray> bytes,
                            const std::optional<QString>& groupName);
  std::optional<ReadingBook> importPdfAsMobiNow(const QString& fileName,
                                                const PdfConversionProgress& progress,
                                                const ConversionCancelled& cancelled,
                                                const std::optional<QString>& filePath,
                                                std::optional<QByteArray> bytes,
                                                const std::optional<QString>& groupName);
  ReadingBook registerPdfNow(const QString& path, const QString& groupName, const QString& title,
                             bool regroupExisting);
  ReadingBook deleteBookmarksOfPageNow(ReadingBook current, int64_t chapterIndex, int64_t pageIndex,
                                       const std::vector<ReadingBookmark>& extra) const;
  QString statisticsFile() const;
  Json readStatistics() const;
  void writeStatistics(const Json& durations) const;
  QFuture<void> deleteLocalReadingDuration(std::string bookId);
  std::optional<QString> generatePdfCover(const ReadingBook& book, const QString& coverPath) const;

  struct PendingCovers;
  std::optional<QString> _rootDirectory;
  Options _options;
  std::shared_ptr<PendingCovers> _pendingCovers;
};

}  // namespace korvale::app::reading
