// Imports every e-book of a folder tree (EPUB, MOBI, AZW, AZW3, PDF) into one shelf group through
// the store. Hidden files and folders (names starting with ".") are skipped with all they hold,
// links are never followed, a subfolder that cannot be listed is counted and the walk goes on, and
// one failing book does not stop the others; a full disk does. The run happens on a worker thread:
// the callbacks are called there (a screen hands them to its own thread).
#pragma once

#include <QFuture>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "reading_library_store.hpp"

namespace korvale::app::reading {

struct ReadingDirectoryImportProgress {
  int64_t completed = 0;
  int64_t total = 0;  // 0 while the folder is still being walked
  QString fileName;   // the current file's name without its folder; empty at the start
};

struct ReadingDirectoryImportFailure {
  QString fileName;
  QString message;
};

struct ReadingDirectoryImportResult {
  QString groupName;
  std::set<std::string> importedBookIds;
  std::vector<ReadingDirectoryImportFailure> failures;  // in import order
  int64_t unreadableDirectoryCount = 0;
  // Not every file was dealt with: the conversion question was dismissed, a stop was asked, or the
  // disk was full.
  bool stopped = false;
  // A PDF book was imported: it is read from its place in the folder.
  bool referencesSourceFiles = false;
};

class ReadingDirectoryImporter {
 public:
  // Given the number of PDF files found: true converts them to MOBI books, false imports them as
  // PDF books, none imports nothing.
  using ConversionQuestion = std::function<std::optional<bool>(int64_t pdfCount)>;
  using ConversionProgress = std::function<void(const QString& fileName, int page, int pageCount)>;
  using Progress = std::function<void(const ReadingDirectoryImportProgress&)>;

  explicit ReadingDirectoryImporter(ReadingLibraryStore& store) : _store(store) {}

  // Fails with EbookFormatError "目录不存在，请重新选择。" for a missing folder and with the
  // std::system_error of a folder that cannot be listed.
  QFuture<ReadingDirectoryImportResult> importDirectory(
      QString folder, ConversionQuestion askConversion, QString groupName,
      ConversionProgress conversionProgress, Progress progress, ConversionCancelled cancelled);

 private:
  ReadingLibraryStore& _store;
};

}  // namespace korvale::app::reading
