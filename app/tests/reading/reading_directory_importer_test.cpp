// Importing a folder tree on real temporary folders: what the walk keeps and skips, the order,
// failures beside successes, PDFs with and without conversion, stops, a full disk, and folders
// that cannot be listed.
#include "reading_directory_importer.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "ebook_parser.hpp"
#include "mobi_book_writer.hpp"
#include "test_epub_builder.hpp"

namespace korvale::app::reading {
namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

QByteArray epub(const std::string& title) {
  return testing::buildEpub(title, {{"c.xhtml", "C", "<p>" + title + "</p>"}});
}

void writePdf(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QPdfWriter writer(path);
  QPainter painter(&writer);
  painter.drawText(100, 100, path);  // distinct bytes, distinct books
}

// What a run reported, collected from the worker thread.
struct Reports {
  std::mutex mutex;
  std::vector<ReadingDirectoryImportProgress> progress;
  std::vector<int64_t> questions;

  ReadingDirectoryImporter::Progress onProgress() {
    return [this](const ReadingDirectoryImportProgress& report) {
      std::lock_guard lock(mutex);
      progress.push_back(report);
    };
  }
  ReadingDirectoryImporter::ConversionQuestion answering(std::optional<bool> answer) {
    return [this, answer](int64_t count) {
      std::lock_guard lock(mutex);
      questions.push_back(count);
      return answer;
    };
  }
  // The files in the order they were imported.
  std::vector<QString> started() {
    std::vector<QString> names;
    for (size_t i = 1; i < progress.size(); i += 2) names.push_back(progress[i].fileName);
    return names;
  }
};

class ReadingDirectoryImportTest : public ::testing::Test {
 protected:
  QTemporaryDir libraryRoot;
  QTemporaryDir books;
  ReadingLibraryStore store{libraryRoot.path()};
  ReadingDirectoryImporter importer{store};
  Reports reports;

  ReadingDirectoryImportResult run(std::optional<bool> answer = false, QString group = "",
                                   ConversionCancelled cancelled = {}) {
    return importer
        .importDirectory(books.path(), reports.answering(answer), group, {}, reports.onProgress(),
                         cancelled)
        .result();
  }
};

TEST_F(ReadingDirectoryImportTest, WalksTheTreeSkippingHiddenEntriesAndLinks) {
  writeFile(books.filePath("a/Z.epub"), epub("Z"));
  writeFile(books.filePath("a/b.EPUB"), epub("b"));
  writeFile(books.filePath("a/deeper/copy of b.epub"), epub("b"));  // the same book again
  writeFile(books.filePath(".hidden/h.epub"), epub("hidden"));
  writeFile(books.filePath("a/.book.epub"), epub("hidden file"));
  writeFile(books.filePath("notes.txt"), "not a book");
  writeFile(books.filePath("broken.epub"), "PK not really a zip");
  QTemporaryDir outside;
  writeFile(outside.filePath("linked/l.epub"), epub("linked folder"));
  writeFile(outside.filePath("f.epub"), epub("linked file"));
  ASSERT_EQ(::symlink(QFile::encodeName(outside.filePath("linked")).constData(),
                      QFile::encodeName(books.filePath("link to folder")).constData()),
            0);
  ASSERT_EQ(::symlink(QFile::encodeName(outside.filePath("f.epub")).constData(),
                      QFile::encodeName(books.filePath("link.epub")).constData()),
            0);

  const auto result = run(false, "  ");
  EXPECT_EQ(result.groupName, "导入书籍");
  EXPECT_EQ(reports.started(),
            (std::vector<QString>{"b.EPUB", "copy of b.epub", "Z.epub", "broken.epub"}));
  EXPECT_EQ(result.importedBookIds.size(), 2u);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].fileName, "broken.epub");
  EXPECT_FALSE(result.failures[0].message.isEmpty());
  EXPECT_FALSE(result.stopped);
  EXPECT_FALSE(result.referencesSourceFiles);
  EXPECT_EQ(result.unreadableDirectoryCount, 0);
  EXPECT_TRUE(reports.questions.empty());  // no PDF, no question
  // Progress: 0 of 0 first, then before and after each file.
  ASSERT_EQ(reports.progress.size(), 9u);
  EXPECT_EQ(reports.progress[0].total, 0);
  EXPECT_TRUE(reports.progress[0].fileName.isEmpty());
  EXPECT_EQ(reports.progress.back().completed, 4);
  EXPECT_EQ(reports.progress.back().total, 4);
  std::set<std::string> titles;
  for (const auto& book : store.loadBooks().result()) {
    titles.insert(book.title);
    EXPECT_EQ(book.groupName, "导入书籍");
  }
  EXPECT_EQ(titles, (std::set<std::string>{"Z", "b"}));
}

TEST_F(ReadingDirectoryImportTest, EmptyAndMissingFolders) {
  const auto empty = run();
  EXPECT_TRUE(empty.importedBookIds.empty());
  EXPECT_TRUE(empty.failures.empty());
  EXPECT_FALSE(empty.stopped);
  EXPECT_TRUE(reports.questions.empty());
  try {
    importer.importDirectory(books.filePath("gone"), {}, "", {}, {}, {}).waitForFinished();
    FAIL();
  } catch (const EbookFormatError& error) {
    EXPECT_STREQ(error.what(), "目录不存在，请重新选择。");
  }
}

TEST_F(ReadingDirectoryImportTest, PdfsByTheAnswerToTheConversionQuestion) {
  writePdf(books.filePath("one.pdf"));
  writePdf(books.filePath("sub/two.PDF"));
  writeFile(books.filePath("book.epub"), epub("e"));

  const auto dismissed = run(std::nullopt, "G");
  EXPECT_EQ(reports.questions, (std::vector<int64_t>{2}));
  EXPECT_TRUE(dismissed.stopped);
  EXPECT_TRUE(dismissed.importedBookIds.empty());
  EXPECT_FALSE(QFileInfo::exists(store.libraryFile()));

  const auto asPdf = run(false, "G");
  EXPECT_EQ(asPdf.importedBookIds.size(), 3u);
  EXPECT_TRUE(asPdf.referencesSourceFiles);
  EXPECT_FALSE(asPdf.stopped);

  // Converting: the conversion refuses until PDF layout exists, so each PDF fails with its
  // message and the EPUB is imported.
  const auto converted = run(true, "G");
  EXPECT_EQ(converted.importedBookIds.size(), 1u);
  ASSERT_EQ(converted.failures.size(), 2u);
  EXPECT_EQ(converted.failures[0].fileName, "one.pdf");
  EXPECT_FALSE(converted.referencesSourceFiles);
}

TEST_F(ReadingDirectoryImportTest, ConvertedPdfsBecomeMobiBooksAndAStoppedConversionEndsTheRun) {
  writePdf(books.filePath("a.pdf"));
  writePdf(books.filePath("b.pdf"));
  // The user stops during the second conversion, which then gives up.
  std::atomic<bool> stop = false;
  int converted = 0;
  ReadingLibraryStore::Options options;
  options.convertPdf = [&](const std::optional<QByteArray>&, const PdfConversionProgress& progress,
                           const QString& output, const ConversionCancelled&,
                           const std::optional<QString>&, const QString& title) {
    if (converted++ == 1) {
      stop = true;
      return false;
    }
    MobiBookWriter writer(QFileInfo(output).absolutePath(), title.toStdString());
    progress(1, 1);
    writer.startChapter("Page 1", 0);
    writer.write("<p>" + title.toStdString() + "</p>");
    writer.finish(output);
    return true;
  };
  ReadingLibraryStore converting(libraryRoot.path(), options);
  ReadingDirectoryImporter converter(converting);
  std::vector<QString> pages;
  const auto result =
      converter
          .importDirectory(
              books.path(), [](int64_t) { return true; }, "Scans",
              [&](const QString& name, int page, int count) {
                pages.push_back(name + QStringLiteral(" %1/%2").arg(page).arg(count));
              },
              {}, [&] { return stop.load(); })
          .result();
  EXPECT_EQ(converted, 2);
  EXPECT_EQ(result.importedBookIds.size(), 1u);
  EXPECT_TRUE(result.failures.empty());
  EXPECT_TRUE(result.stopped);
  EXPECT_FALSE(result.referencesSourceFiles);
  EXPECT_EQ(pages, (std::vector<QString>{"a.pdf 1/1"}));
  const auto shelf = converting.loadBooks().result();
  ASSERT_EQ(shelf.size(), 1u);
  EXPECT_EQ(shelf[0].format, ReadingBookFormat::mobi);
  EXPECT_EQ(shelf[0].groupName, "Scans");
}

TEST_F(ReadingDirectoryImportTest, AStopRequestEndsTheRunAfterTheCurrentFile) {
  for (const char* name : {"1.epub", "2.epub", "3.epub"})
    writeFile(books.filePath(name), epub(name));
  std::atomic<bool> stop = false;
  const auto result = importer
                          .importDirectory(
                              books.path(), {}, "", {},
                              [&](const ReadingDirectoryImportProgress& report) {
                                if (report.completed == 1) stop = true;
                              },
                              [&] { return stop.load(); })
                          .result();
  EXPECT_EQ(result.importedBookIds.size(), 1u);
  EXPECT_TRUE(result.stopped);
}

TEST_F(ReadingDirectoryImportTest, AFullDiskStopsTheRunAfterItsFailure) {
  for (const char* name : {"1.epub", "2.epub"}) writeFile(books.filePath(name), epub(name));
  static const DurableWriteCalls full{
      [](int, const void*, size_t) -> ssize_t { return errno = ENOSPC, -1; }, &::fsync, &::rename};
  ReadingLibraryStore::Options options;
  options.writeCalls = &full;
  ReadingLibraryStore fullStore(libraryRoot.path(), options);
  ReadingDirectoryImporter fullImporter(fullStore);
  const auto result =
      fullImporter.importDirectory(books.path(), {}, "", {}, reports.onProgress(), {}).result();
  EXPECT_TRUE(result.importedBookIds.empty());
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].fileName, "1.epub");
  EXPECT_TRUE(result.stopped);
}

// Removes a tree whose paths may be longer than the system allows, one folder at a time.
void removeTree(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd >= 0) {
    if (DIR* listing = ::fdopendir(::dup(fd))) {
      std::vector<std::string> children;
      while (const dirent* entry = ::readdir(listing)) {
        const std::string child = entry->d_name;
        if (child != "." && child != "..") children.push_back(child);
      }
      ::closedir(listing);
      for (const auto& child : children) {
        ::fchmodat(fd, child.c_str(), 0700, 0);
        if (::unlinkat(fd, child.c_str(), 0) != 0) removeTree(fd, child.c_str());
      }
    }
    ::close(fd);
  }
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

TEST_F(ReadingDirectoryImportTest, FoldersThatCannotBeListedAreCountedAndTheWalkGoesOn) {
  writeFile(books.filePath("a.epub"), epub("a"));
  writeFile(books.filePath("z/z.epub"), epub("z"));
  // A folder so deep that its path is longer than any path the system opens: its listing fails
  // for every user, the superuser too.
  const std::string segment(200, 'd');
  int fd = ::open(QFile::encodeName(books.path()).constData(), O_RDONLY | O_DIRECTORY);
  for (int depth = 0; depth < 24; ++depth) {
    ASSERT_EQ(::mkdirat(fd, segment.c_str(), 0755), 0);
    const int next = ::openat(fd, segment.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  ::close(fd);
  int expectedUnreadable = 1;
  // Without the superuser's rights, a folder without permissions too.
  writeFile(books.filePath("locked/l.epub"), epub("locked"));
  const QByteArray locked = QFile::encodeName(books.filePath("locked"));
  ::chmod(locked.constData(), 0);
  if (::access(locked.constData(), R_OK) != 0) ++expectedUnreadable;

  const auto result = run();
  if (expectedUnreadable == 2) {
    // The chosen folder itself: its error ends the import.
    EXPECT_THROW(
        importer.importDirectory(books.filePath("locked"), {}, "", {}, {}, {}).waitForFinished(),
        std::system_error);
  }
  ::chmod(locked.constData(), 0755);
  EXPECT_EQ(result.unreadableDirectoryCount, expectedUnreadable);
  EXPECT_EQ(result.importedBookIds.size(), expectedUnreadable == 2 ? 2u : 3u);
  EXPECT_FALSE(result.stopped);
  const int root = ::open(QFile::encodeName(books.path()).constData(), O_RDONLY | O_DIRECTORY);
  removeTree(root, segment.c_str());
  ::close(root);
}

}  // namespace
}  // namespace korvale::app::reading
