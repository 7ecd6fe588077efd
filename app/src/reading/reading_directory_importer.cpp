#include "reading_directory_importer.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "ebook_parser.hpp"
#include "import_error_message.hpp"
#include "library_write_queue.hpp"

namespace korvale::app::reading {
namespace {

struct FoundBooks {
  std::vector<QString> paths;
  int64_t unreadableDirectoryCount = 0;
};

enum class EntryKind { folder, file, other };

EntryKind kindOf(const QByteArray& path, const dirent& entry) {
  if (entry.d_type == DT_DIR) return EntryKind::folder;
  if (entry.d_type == DT_REG) return EntryKind::file;
  if (entry.d_type != DT_UNKNOWN) return EntryKind::other;  // links, devices, sockets
  struct stat info {};
  if (::lstat(path.constData(), &info) != 0) return EntryKind::other;
  if (S_ISDIR(info.st_mode)) return EntryKind::folder;
  return S_ISREG(info.st_mode) ? EntryKind::file : EntryKind::other;
}

[[noreturn]] void failListing(int error, const QByteArray& folder) {
  throw std::system_error(error, std::generic_category(),
                          "cannot list " + QFile::decodeName(folder).toStdString());
}

// Lists one folder as a stream: subfolders go onto the stack, books into `found`. False when the
// folder could not be listed (the error in errno).
bool listFolder(const QByteArray& folder, std::vector<QByteArray>& stack, FoundBooks& found,
                const ConversionCancelled& cancelled) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.constData()), ::closedir);
  if (!listing) return false;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (!entry) return errno == 0;
    if (cancelled && cancelled()) return true;
    const QByteArray name(entry->d_name);
    if (name.startsWith('.')) continue;  // hidden, and ".", ".."
    const QByteArray path = folder + '/' + name;
    switch (kindOf(path, *entry)) {
      case EntryKind::folder:
        stack.push_back(path);
        break;
      case EntryKind::file:
        if (readingBookFormatFromFileName(QFile::decodeName(name)))
          found.paths.push_back(QFile::decodeName(path));
        break;
      case EntryKind::other:
        break;
    }
  }
}

FoundBooks findBooks(const QString& root, const ConversionCancelled& cancelled) {
  FoundBooks found;
  const QByteArray rootPath = QFile::encodeName(QDir::cleanPath(root));
  std::vector<QByteArray> stack{rootPath};
  while (!stack.empty() && !(cancelled && cancelled())) {
    const QByteArray folder = std::move(stack.back());
    stack.pop_back();
    if (listFolder(folder, stack, found, cancelled)) continue;
    const int error = errno;
    if (folder == rootPath) failListing(error, folder);
    ++found.unreadableDirectoryCount;
  }
  // Lower-case full paths compared code unit by code unit.
  std::vector<std::pair<QString, QString>> keyed;
  for (auto& path : found.paths) keyed.emplace_back(path.toLower(), std::move(path));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  found.paths.clear();
  for (auto& [key, path] : keyed) found.paths.push_back(std::move(path));
  return found;
}

bool isPdfName(const QString& name) {
  return readingBookFormatFromFileName(name) == ReadingBookFormat::pdf;
}

bool isDiskFull(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error& systemError) {
    return systemError.code().value() == ENOSPC;
  } catch (...) {
    return false;
  }
}

}  // namespace

QFuture<ReadingDirectoryImportResult> ReadingDirectoryImporter::importDirectory(
    QString folder, ConversionQuestion askConversion, QString groupName,
    ConversionProgress conversionProgress, Progress progress, ConversionCancelled cancelled) {
  return runInBackground([this, folder, askConversion, groupName, conversionProgress, progress,
                          cancelled] {
    const auto stopAsked = [&] { return cancelled && cancelled(); };
    const auto report = [&](int64_t completed, int64_t total, const QString& name) {
      if (progress) progress({completed, total, name});
    };
    if (!QFileInfo(folder).isDir()) throw EbookFormatError("目录不存在，请重新选择。");
    ReadingDirectoryImportResult result;
    const QString trimmed = groupName.trimmed();
    result.groupName = trimmed.isEmpty() ? QStringLiteral("导入书籍") : trimmed;
    report(0, 0, QString());

    const FoundBooks found = findBooks(folder, cancelled);
    result.unreadableDirectoryCount = found.unreadableDirectoryCount;
    const auto pdfCount = std::count_if(found.paths.begin(), found.paths.end(),
                                        [](const QString& path) { return isPdfName(path); });
    std::optional<bool> convert = false;
    if (pdfCount > 0 && !stopAsked()) convert = askConversion ? askConversion(pdfCount) : false;

    bool diskFull = false;
    const int64_t total = int64_t(found.paths.size());
    for (int64_t done = 0; convert && done < total && !stopAsked(); ++done) {
      const QString& path = found.paths[size_t(done)];
      const QString name = QFileInfo(path).fileName();
      const bool converted = *convert && isPdfName(name);
      report(done, total, name);
      try {
        std::optional<ReadingBook> book;
        if (converted) {
          book = _store.importPdfAsMobiNow(
              name,
              [&](int page, int pageCount) {
                if (conversionProgress) conversionProgress(name, page, pageCount);
              },
              cancelled, path, std::nullopt, result.groupName);
          if (!book) break;  // the conversion was stopped
        } else {
          book = _store.importBookNow(name, path, std::nullopt, result.groupName);
        }
        result.importedBookIds.insert(book->id);
        if (book->format == ReadingBookFormat::pdf) result.referencesSourceFiles = true;
      } catch (...) {
        const auto error = std::current_exception();
        result.failures.push_back(
            {name, converted ? importErrorMessage(
                                   error, QStringLiteral("无法转换为 MOBI，可以按原 PDF 导入。"))
                             : importErrorMessage(error)});
        if (isDiskFull(error)) {
          diskFull = true;
          break;
        }
      }
      report(done + 1, total, name);
    }
    result.stopped = !convert || diskFull || stopAsked();
    return result;
  });
}

}  // namespace korvale::app::reading
