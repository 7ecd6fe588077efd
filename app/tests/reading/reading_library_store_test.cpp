#include "reading_library_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "ebook_parser.hpp"
#include "import_error_message.hpp"
#include "mobi_book_writer.hpp"
#include "test_epub_builder.hpp"

extern char** environ;

namespace korvale::app::reading {
namespace {

using testing::buildEpub;

// A clock that moves one second per reading, so every change gets its own time.
struct SteppingClock {
  std::shared_ptr<std::atomic<int64_t>> micros =
      std::make_shared<std::atomic<int64_t>>(1'700'000'000'000'000);
  ReadingTime operator()() const {
    return ReadingTime::fromMicros(micros->fetch_add(1'000'000), true);
  }
};

ReadingLibraryStore::Options clocked(SteppingClock clock = {}) {
  ReadingLibraryStore::Options options;
  options.clock = clock;
  return options;
}

ReadingBook shelfBook(std::string id, std::string title, int chapters = 3) {
  ReadingBook book;
  book.id = std::move(id);
  book.title = std::move(title);
  for (int i = 0; i < chapters; ++i)
    book.chapters.push_back({"c" + std::to_string(i), "chapters/c.html", 0});
  return book;
}

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeText(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

class ReadingLibraryStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  SteppingClock clock;
  ReadingLibraryStore store{dir.path(), clocked(clock)};

  std::vector<std::string> shelfIds() {
    std::vector<std::string> ids;
    for (const auto& book : store.loadBooks().result()) ids.push_back(book.id);
    return ids;
  }
};

TEST_F(ReadingLibraryStoreTest, ShelfReadingAndOrder) {
  EXPECT_TRUE(store.loadBooks().result().empty());
  writeText(store.libraryFile(), "null");
  EXPECT_TRUE(store.loadBooks().result().empty());
  // Non-objects are skipped; records without id or chapters are invisible and dropped by the next
  // write.
  writeText(store.libraryFile(), R"([1, {"id": "", "chapters": [{}]}, {"id": "nochapters"},
    {"id": "b10", "title": "Book 10", "chapters": [{}]}, {"id": "b2", "title": "Book 2", "chapters": [{}]},
    {"id": "z", "title": "Zed", "pinned": true, "chapters": [{}]},
    {"id": "s2", "title": "Same", "chapters": [{}]}, {"id": "s1", "title": "Same", "chapters": [{}]}])");
  EXPECT_EQ(shelfIds(), (std::vector<std::string>{"z", "b2", "b10", "s1", "s2"}));
  store.saveProgress(shelfBook("b2", "Book 2"), 0, 0, 1).waitForFinished();
  const auto stored = Json::parse(fileBytes(store.libraryFile()).toStdString());
  EXPECT_EQ(stored.size(), 5u);
  EXPECT_EQ(stored[0]["id"], "b2");  // the saved book stands first
  writeText(store.libraryFile(), "{not json");
  EXPECT_ANY_THROW(store.loadBooks().result());
  EXPECT_ANY_THROW(store.saveProgress(shelfBook("x", "x"), 0, 0, 1).waitForFinished());
}

// Saves keep the texts of the records they do not change; the file must still be exactly the
// indented JSON of its records, and read afresh (not from memory) hold every change.
TEST_F(ReadingLibraryStoreTest, SavedFileIsTheIndentedJsonOfItsRecordsAfterEveryChange) {
  for (const char* id : {"a", "b", "c"}) store.updateBook(shelfBook(id, id)).waitForFinished();
  const auto fileIsItsOwnDump = [&] {
    const QByteArray bytes = fileBytes(store.libraryFile());
    return Json::parse(bytes.toStdString()).dump(2) == bytes.toStdString();
  };
  const auto readAfresh = [&](const std::string& id) {
    // A new modification time makes the next read parse the file.
    const QByteArray path = QFile::encodeName(store.libraryFile());
    const timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000 + clock.micros->load() % 1000, 0}};
    ::utimensat(AT_FDCWD, path.constData(), times, 0);
    return store.loadBook(id).result();
  };
  store.saveProgress(shelfBook("b", "b"), 2, 4, 9).waitForFinished();
  EXPECT_TRUE(fileIsItsOwnDump());
  store.setBookmark(shelfBook("c", "c"), true, 1, 1).waitForFinished();
  store.saveProgress(shelfBook("a", "a"), 1, 0, 2).waitForFinished();
  EXPECT_TRUE(fileIsItsOwnDump());
  store.deleteBook(shelfBook("b", "b")).waitForFinished();
  EXPECT_TRUE(fileIsItsOwnDump());
  EXPECT_FALSE(readAfresh("b"));
  const auto a = readAfresh("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->progressChapterIndex, 1);
  EXPECT_EQ(a->progressPageCount, 2);
  const auto c = readAfresh("c");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->bookmarks.size(), 1u);
  // Saves after a fresh read (no remembered texts) and after that again (remembered ones).
  store.saveProgress(*c, 2, 0, 1).waitForFinished();
  store.saveProgress(*a, 0, 1, 2).waitForFinished();
  EXPECT_TRUE(fileIsItsOwnDump());
  EXPECT_EQ(readAfresh("c")->progressChapterIndex, 2);
  EXPECT_EQ(readAfresh("a")->progressPageIndex, 1);
}

TEST_F(ReadingLibraryStoreTest, ChapterFileClampsTheIndex) {
  ReadingBook book = shelfBook("b", "B");
  book.directoryPath = "/books/b";
  book.chapters = {{"a", "chapters/chapter_0000.html", 0},
                   {"b", "chapters/chapter_0001.html", 0},
                   {"c", "chapters/chapter_0002.html", 0}};
  EXPECT_EQ(ReadingLibraryStore::chapterFile(book, 99), "/books/b/chapters/chapter_0002.html");
  EXPECT_EQ(ReadingLibraryStore::chapterFile(book, -1), "/books/b/chapters/chapter_0000.html");
}

TEST_F(ReadingLibraryStoreTest, ConcurrentSavesFromTwoStoresOnOneRootAllLand) {
  ReadingLibraryStore second(dir.path(), clocked(clock));
  QTemporaryDir otherRoot;
  ReadingLibraryStore elsewhere(otherRoot.path(), clocked(clock));
  std::vector<QFuture<void>> saves;
  for (int i = 0; i < 60; ++i) {
    auto& target = i % 2 ? store : second;
    saves.push_back(target.saveProgress(shelfBook("book" + std::to_string(i), "t"), 0, 0, 1));
    saves.push_back(elsewhere.saveProgress(shelfBook("other" + std::to_string(i), "t"), 0, 0, 1));
  }
  for (auto& save : saves) save.waitForFinished();
  EXPECT_EQ(store.loadBooks().result().size(), 60u);
  EXPECT_EQ(elsewhere.loadBooks().result().size(), 60u);
  // Two saves of one book: the later wins, with both bookmark states merged.
  ReadingBook a = shelfBook("same", "first");
  a.bookmarks = {{"m1", 0, 1, ReadingTime::fromMicros(1, true)}};
  ReadingBook b = shelfBook("same", "second");
  b.bookmarks = {{"m2", 0, 2, ReadingTime::fromMicros(2, true)}};
  auto first = store.updateBook(a);
  auto later = second.updateBook(b);
  first.waitForFinished();
  const auto saved = later.result();
  EXPECT_EQ(saved.title, "second");
  EXPECT_EQ(saved.bookmarks.size(), 2u);
}

TEST_F(ReadingLibraryStoreTest, FailedSaveStepKeepsTheOldFileAndLeavesNoTemporary) {
  store.saveProgress(shelfBook("kept", "Kept"), 0, 0, 1).waitForFinished();
  const QByteArray before = fileBytes(store.libraryFile());
  struct Step {
    const char* name;
    DurableWriteCalls calls;
  };
  const Step steps[] = {
      {"write",
       {[](int, const void*, size_t) -> ssize_t { return errno = ENOSPC, -1; }, &::fsync,
        &::rename}},
      {"short write then failure",
       {[](int fd, const void* data, size_t size) -> ssize_t {
          static thread_local bool wrote = false;
          if (!wrote) return wrote = true, ::write(fd, data, std::min<size_t>(size, 7));
          return wrote = false, errno = EIO, -1;
        },
        &::fsync, &::rename}},
      {"flush", {&::write, [](int) { return errno = EIO, -1; }, &::rename}},
      {"rename", {&::write, &::fsync, [](const char*, const char*) { return errno = EACCES, -1; }}},
  };
  for (const auto& step : steps) {
    ReadingLibraryStore::Options options = clocked(clock);
    options.writeCalls = &step.calls;
    ReadingLibraryStore failing(dir.path(), options);
    EXPECT_THROW(failing.saveProgress(shelfBook("new", "New"), 0, 0, 1).waitForFinished(),
                 std::system_error)
        << step.name;
    EXPECT_EQ(fileBytes(store.libraryFile()), before) << step.name;
    EXPECT_FALSE(QFileInfo::exists(store.libraryFile() + ".tmp")) << step.name;
    // The lane goes on after the failure.
    EXPECT_NO_THROW(store.loadBooks().result()) << step.name;
  }
  // A full disk keeps its error code for the user's message.
  DurableWriteCalls full{[](int, const void*, size_t) -> ssize_t { return errno = ENOSPC, -1; },
                         &::fsync, &::rename};
  ReadingLibraryStore::Options options;
  options.writeCalls = &full;
  try {
    ReadingLibraryStore(dir.path(), options)
        .saveProgress(shelfBook("n", "N"), 0, 0, 1)
        .waitForFinished();
    FAIL();
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), ENOSPC);
  }
}

TEST_F(ReadingLibraryStoreTest, ProgressPreferencesAndGroups) {
  ReadingBook book = shelfBook("b", "Stored title");
  book.groupName = "g";
  store.saveProgress(book, 0, 0, 1).waitForFinished();
  ReadingBook stale = book;
  stale.title = "Local edit";
  store.saveProgress(stale, 9, 5, 0).waitForFinished();
  auto stored = *store.loadBook("b").result();
  EXPECT_EQ(stored.title, "Stored title");
  EXPECT_EQ(stored.progressChapterIndex, 2);
  EXPECT_EQ(stored.progressPageIndex, 0);
  EXPECT_EQ(stored.progressPageCount, 1);
  ReadingPreferences preferences;
  preferences.fontSize = 22;
  EXPECT_EQ(store.saveReadingPreferences(book, preferences).result().readingPreferences.fontSize,
            22);

  EXPECT_THROW(store.removeGroupFromShelf("   ").waitForFinished(), std::invalid_argument);
  store.saveProgress(shelfBook("other", "O"), 0, 0, 1).waitForFinished();
  store.removeGroupFromShelf(" g ").waitForFinished();
  EXPECT_EQ(shelfIds(), (std::vector<std::string>{"other"}));
}

TEST_F(ReadingLibraryStoreTest, BookmarkOperations) {
  const ReadingBook book = shelfBook("b", "B");
  auto marked = store.setBookmark(book, true, 1, 2).result();
  ASSERT_EQ(marked.bookmarks.size(), 1u);
  const QByteArray afterMark = fileBytes(store.libraryFile());
  EXPECT_EQ(store.setBookmark(book, true, 1, 2).result().bookmarks.size(), 1u);
  EXPECT_EQ(fileBytes(store.libraryFile()), afterMark);  // already marked: nothing written

  // Removing an unmarked page without a deletion time still records one.
  auto cleared = store.setBookmark(book, false, 0, 0).result();
  EXPECT_TRUE(cleared.bookmarkDeletionTimes.contains("0:0"));

  // Deleting by id removes every bookmark of the page and records all ids.
  ReadingBook caller = marked;
  caller.bookmarks.push_back({"extra", 1, 2, marked.bookmarks[0].createdAt.plusMicros(5)});
  auto deleted = store.deleteBookmark(caller, marked.bookmarks[0].id).result();
  EXPECT_TRUE(deleted.bookmarks.empty());
  EXPECT_EQ(deleted.deletedBookmarkIds.size(), 2u);
  const QByteArray afterDelete = fileBytes(store.libraryFile());
  store.deleteBookmark(caller, marked.bookmarks[0].id).waitForFinished();
  EXPECT_EQ(fileBytes(store.libraryFile()), afterDelete);

  // A deletion time in the device clock's future: the new bookmark is made 1 µs after it and
  // survives.
  ReadingBook future = *store.loadBook("b").result();
  future.bookmarkDeletionTimes["3:3"] = ReadingTime::fromMicros(4'000'000'000'000'000, true);
  store.updateBook(future).waitForFinished();
  auto again = store.setBookmark(future, true, 3, 3).result();
  ASSERT_EQ(again.bookmarks.size(), 1u);
  EXPECT_EQ(again.bookmarks[0].createdAt.microsSinceEpoch, 4'000'000'000'000'001);
}

TEST_F(ReadingLibraryStoreTest, ThoughtDeletionAndSyncedState) {
  ReadingBook book = shelfBook("b", "B");
  ReadingThought noted;
  noted.id = "noted";
  noted.content = "my note";
  noted.highlighted = true;
  ReadingThought plain = noted;
  plain.id = "plain";
  plain.content = "";
  book.thoughts = {noted, plain};
  store.updateBook(book).waitForFinished();
  auto kept = store.deleteThought(book, "noted", true).result();
  ASSERT_EQ(kept.thoughts.size(), 2u);
  EXPECT_FALSE(kept.thoughts[0].highlighted);
  auto gone = store.deleteThought(book, "plain", true).result();
  EXPECT_EQ(gone.thoughts.size(), 1u);
  EXPECT_EQ(gone.deletedThoughtIds, (std::vector<std::string>{"plain"}));
  ReadingBook withHighlight = gone;
  withHighlight.thoughts[0].highlighted = true;
  withHighlight.thoughts[0].updatedAt = ReadingTime::fromMicros(4'000'000'000'000'000, true);
  store.updateBook(withHighlight).waitForFinished();
  auto noteless = store.deleteThought(withHighlight, "noted", false, true).result();
  EXPECT_EQ(noteless.thoughts[0].content, "");
  EXPECT_EQ(noteless.thoughts[0].note, false);

  const QByteArray before = fileBytes(store.libraryFile());
  store.applySyncedBookState("b", [](const ReadingBook& stored) { return stored; })
      .waitForFinished();
  store.applySyncedBookState("missing", [](const ReadingBook& stored) { return stored; })
      .waitForFinished();
  EXPECT_EQ(fileBytes(store.libraryFile()), before);
}

TEST_F(ReadingLibraryStoreTest, LocalReadingDurations) {
  using namespace std::chrono;
  const QString file = QDir(store.root()).filePath("local-reading-statistics.json");
  writeText(file, "[1, 2]");
  EXPECT_EQ(store.loadLocalReadingDuration("b").result(), milliseconds(0));
  store.saveLocalReadingDuration("b", duration<double, std::milli>(1.9)).waitForFinished();
  store.saveLocalReadingDuration("neg", seconds(-5)).waitForFinished();
  EXPECT_EQ(store.loadLocalReadingDuration("b").result(), milliseconds(1));
  EXPECT_EQ(store.loadLocalReadingDuration("neg").result(), milliseconds(0));
  EXPECT_EQ(Json::parse(fileBytes(file).toStdString())["version"], 1);
  EXPECT_FALSE(QFileInfo::exists(file + ".tmp"));
  const QByteArray before = fileBytes(file);
  store.deleteBook(shelfBook("never", "N")).waitForFinished();
  EXPECT_EQ(fileBytes(file), before);
}

TEST_F(ReadingLibraryStoreTest, ImportAndReimportKeepReadingState) {
  const QByteArray epub =
      buildEpub("Psalms",
                {{"Text/one.xhtml", "One", "<p>1</p><img src=\"../Images/a.png\"/>"},
                 {"Text/two.xhtml", "Two", "<p>2</p>"}},
                {{"OEBPS/Images/a.png", "png"}});
  auto book = store.importBook(QString::fromUtf8("我的书.epub"), std::nullopt, epub).result();
  EXPECT_EQ(book.title, "Psalms");
  EXPECT_EQ(book.chapters.size(), 2u);
  EXPECT_EQ(book.chapters[1].fileName, "chapters/chapter_0001.html");
  EXPECT_EQ(QFileInfo(QString::fromStdString(book.sourceFilePath)).fileName(), "_.epub");
  EXPECT_TRUE(
      QFileInfo::exists(QString::fromStdString(book.directoryPath) + "/OEBPS/Images/a.png"));
  EXPECT_TRUE(
      fileBytes(ReadingLibraryStore::chapterFile(book, 0)).contains("../OEBPS/Images/a.png"));

  store.saveProgress(book, 1, 3, 5).waitForFinished();
  book = store.setBookmark(book, true, 1, 3).result();
  ReadingBook renamed = book;
  renamed.title = "My title";
  store.updateBook(renamed).waitForFinished();
  const auto updatedAt = store.loadBook(book.id).result()->updatedAt;

  auto again = store.importBook("other name.epub", std::nullopt, epub).result();
  EXPECT_EQ(store.loadBooks().result().size(), 1u);
  EXPECT_EQ(again.title, "My title");
  EXPECT_EQ(again.progressChapterIndex, 1);
  EXPECT_EQ(again.bookmarks.size(), 1u);
  EXPECT_EQ(again.updatedAt, updatedAt);
  auto grouped = store.importBook("x.epub", std::nullopt, epub, QString(" Bible ")).result();
  EXPECT_EQ(grouped.groupName, "Bible");
  EXPECT_GT(grouped.updatedAt, updatedAt);

  store.deleteBook(grouped).waitForFinished();
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(grouped.directoryPath)));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(grouped.sourceFilePath)));
}

TEST_F(ReadingLibraryStoreTest, ImportFailuresWriteNothing) {
  const auto message = [&](QString name, QByteArray bytes) -> std::string {
    try {
      store.importBook(name, std::nullopt, bytes).waitForFinished();
    } catch (const EbookFormatError& error) {
      return error.what();
    }
    return "no error";
  };
  EXPECT_EQ(message("a.epub", {}), "书籍文件为空");
  EXPECT_EQ(message("a.txt", "x"), "仅支持 EPUB 和 MOBI 书籍");
  EXPECT_EQ(message("a.pdf", "abc"), "PDF 文件格式无效");
  EXPECT_EQ(message("a.epub", testing::buildZip({{"x.txt", "x"}})), "EPUB 中没有找到 OPF 目录文件");
  EXPECT_FALSE(QFileInfo::exists(store.libraryFile()));
  EXPECT_FALSE(QFileInfo::exists(QDir(store.root()).filePath("books")));
}

TEST_F(ReadingLibraryStoreTest, HostileResourceNamesStayInsideTheBookFolder) {
  const QByteArray epub = buildEpub("T", {{"c.xhtml", "C", "<p>c</p>"}},
                                    {{"../evil.css", "e"},
                                     {"/abs.css", "e"},
                                     {"C:/x.css", "e"},
                                     {"a/../../b.css", "e"},
                                     {"OEBPS/a/../b.css", "kept"}});
  const auto book = store.importBook("t.epub", std::nullopt, epub).result();
  const QString folder = QString::fromStdString(book.directoryPath);
  EXPECT_EQ(fileBytes(folder + "/OEBPS/b.css"), "kept");
  for (const char* outside : {"/../evil.css", "/../b.css", "/../../evil.css"})
    EXPECT_FALSE(QFileInfo::exists(folder + outside)) << outside;
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/evil.css"));
}

QByteArray makePdf(const QString& path) {
  QPdfWriter writer(path);
  QPainter painter(&writer);
  painter.drawText(100, 100, path);  // distinct bytes, distinct book ids
  painter.end();
  return fileBytes(path);
}

TEST_F(ReadingLibraryStoreTest, PdfRegistrationAndWordbooks) {
  QTemporaryDir pdfs;
  const QString first = pdfs.filePath("a.pdf");
  makePdf(first);
  auto registered = store.importBook("a.pdf", first).result();
  EXPECT_EQ(registered.format, ReadingBookFormat::pdf);
  EXPECT_EQ(registered.chapters.at(0).title, "原版 PDF");
  EXPECT_EQ(QString::fromStdString(registered.sourceFilePath), first);
  QFile::copy(first, pdfs.filePath("moved.pdf"));
  auto moved = store.registerPdf(pdfs.filePath("moved.pdf"), "", "ignored").result();
  EXPECT_EQ(moved.id, registered.id);
  EXPECT_EQ(QString::fromStdString(moved.sourceFilePath), pdfs.filePath("moved.pdf"));
  EXPECT_EQ(moved.title, "a");
  try {
    store.registerPdf(pdfs.filePath("none.pdf"), "", "x").waitForFinished();
    FAIL();
  } catch (const EbookFormatError& error) {
    EXPECT_STREQ(error.what(), "PDF 文件不存在");
  }
  // Bytes without a path are kept under their SHA-1 name.
  auto fromBytes = store.importBook("a.pdf", std::nullopt, fileBytes(first)).result();
  EXPECT_TRUE(
      QFileInfo(QString::fromStdString(fromBytes.sourceFilePath)).fileName().endsWith(".pdf"));

  QTemporaryDir wordbook;
  for (const char* name : {"4000-Essential-Darurid-Words-3.pdf", "unit.pdf"})
    makePdf(wordbook.filePath(name));
  PersonalWordbook core{wordbook.filePath("catalog.json"),
                        "core4000",
                        "核心词",
                        {{"4000-Essential-Darurid-Words-3.pdf"}, {""}, {"unit.pdf"}, {"unit.pdf"}}};
  store.registerWordbookPdfs(core).waitForFinished();
  std::vector<std::string> titles;
  for (const auto& book : store.loadBooks().result()) titles.push_back(book.title);
  EXPECT_NE(std::find(titles.begin(), titles.end(), "3. 核心词 · 4000-Essential-Darurid-Words-3"),
            titles.end());
  EXPECT_NE(std::find(titles.begin(), titles.end(), "核心词 · unit"), titles.end());
  PersonalWordbook bad{wordbook.filePath("catalog.json"), "w", "W", {{"../x.pdf"}}};
  EXPECT_THROW(store.registerWordbookPdfs(bad).waitForFinished(), EbookFormatError);

  // A core-series book retitled by hand gets its volume back in front.
  for (auto book : store.loadBooks().result()) {
    if (book.sourceFileName.starts_with("4000-")) {
      book.title = "Words";
      store.updateBook(book).waitForFinished();
    }
  }
  store.ensureCoreWordbookTitlePrefixes().waitForFinished();
  bool found = false;
  for (const auto& book : store.loadBooks().result()) found |= book.title == "3. Words";
  EXPECT_TRUE(found);
}

QStringList pdfMobiFolders() {
  return QDir(QDir::tempPath()).entryList({"korvale-pdf-mobi-*"}, QDir::Dirs | QDir::Hidden);
}

TEST_F(ReadingLibraryStoreTest, PdfToMobiImportCleansItsTemporaryFolder) {
  const QStringList before = pdfMobiFolders();
  // Until the PDF layout exists the conversion refuses.
  try {
    store.importPdfAsMobi("a.pdf", {}, {}, std::nullopt, QByteArray("%PDF-1.4")).waitForFinished();
    FAIL();
  } catch (const EbookFormatError& error) {
    EXPECT_STREQ(error.what(), "PDF 转换暂不可用");
  }
  EXPECT_EQ(pdfMobiFolders(), before);

  // A converter that writes its book with the real MOBI writer, or stops.
  bool stop = false;
  ReadingLibraryStore::Options options = clocked(clock);
  options.convertPdf = [&](const std::optional<QByteArray>&, const PdfConversionProgress& progress,
                           const QString& output, const ConversionCancelled&,
                           const std::optional<QString>&, const QString& title) {
    EXPECT_TRUE(QFileInfo(output).absolutePath().contains("korvale-pdf-mobi-"));
    if (stop) return false;
    MobiBookWriter writer(QFileInfo(output).absolutePath(), title.toStdString());
    progress(1, 1);
    writer.startChapter("Page 1", 0);
    writer.write("<p>Converted text of the first page.</p>");
    writer.finish(output);
    return true;
  };
  ReadingLibraryStore converting(dir.path(), options);
  int pages = 0;
  auto book = converting
                  .importPdfAsMobi(
                      " .pdf", [&](int, int) { ++pages; }, [] { return false; }, std::nullopt,
                      QByteArray("%PDF-1.4"), QString("Scans"))
                  .result();
  ASSERT_TRUE(book);
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(book->format, ReadingBookFormat::mobi);
  EXPECT_EQ(book->sourceFileName, "_.mobi");
  EXPECT_EQ(book->chapters.at(0).title, "Page 1");
  EXPECT_EQ(book->groupName, "Scans");
  stop = true;
  EXPECT_FALSE(
      converting.importPdfAsMobi("b.pdf", {}, {}, std::nullopt, QByteArray("%PDF-1.4")).result());
  EXPECT_EQ(pdfMobiFolders(), before);
}

TEST(ImportErrorMessage, DiskErrorsByCodeAndReaderMessagesWhenShowable) {
  const auto message = [](auto error) {
    return importErrorMessage(std::make_exception_ptr(error)).toStdString();
  };
  const std::string fallback = kDefaultImportFailure.toStdString();
  EXPECT_EQ(message(std::system_error(28, std::generic_category())),
            "设备可用空间不足，请清理后重试。");
  EXPECT_EQ(message(std::system_error(2, std::generic_category())),
            "文件不存在或已移动，请重新选择。");
  EXPECT_EQ(message(std::system_error(13, std::generic_category())),
            "无法读取文件，请重新选择文件并检查访问权限。");
  struct Case {
    const char* text;
    bool shown;
  };
  const Case cases[] = {{"EPUB 中没有找到 OPF 目录文件", true},
                        {"  仅支持 EPUB 和 MOBI 书籍  ", true},
                        {"no Chinese here", false},
                        {"读取失败 FormatException", false},
                        {"读取失败 see https://example.org", false},
                        {"无法读取 /tmp/book.epub", false},
                        {"无法读取 C:\\books", false},
                        {"错误 ZIP_ER_CRC", false},
                        {"第一行\n第二行", false}};
  for (const auto& c : cases) {
    const std::string shown = message(EbookFormatError(c.text));
    EXPECT_EQ(shown, c.shown ? QString::fromUtf8(c.text).trimmed().toStdString() : fallback)
        << c.text;
  }
  EXPECT_EQ(message(std::runtime_error("书籍")), fallback);
  EXPECT_EQ(importErrorMessage(std::make_exception_ptr(std::runtime_error("x")),
                               "无法转换为 MOBI，可以按原 PDF 导入。"),
            "无法转换为 MOBI，可以按原 PDF 导入。");
}

// The child of the crash test: 100 rounds of an import and a progress save (200 library writes),
// printing each finished round, until it is killed.
TEST(ReadingLibraryCrashChild, ImportsAndSavesUntilKilled) {
  const char* root = std::getenv("KORVALE_READING_CRASH_ROOT");
  if (!root) GTEST_SKIP() << "runs only as the crash test's child";
  ReadingLibraryStore store(QString::fromUtf8(root));
  for (int i = 0; i < 100; ++i) {
    const QByteArray epub = buildEpub("Book " + std::to_string(i % 20),
                                      {{"c.xhtml", "C", "<p>" + std::to_string(i % 20) + "</p>"}});
    const auto book = store.importBook("b.epub", std::nullopt, epub).result();
    store.saveProgress(book, 0, i, 400).waitForFinished();
    std::printf("%d\n", i);
    std::fflush(stdout);
  }
}

TEST(ReadingLibraryCrash, KilledDuringImportsAndSavesNeverLeavesAnUnreadableLibrary) {
  for (const int killAfter : {2, 12}) {
    QTemporaryDir root;
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string rootVariable = "KORVALE_READING_CRASH_ROOT=" + root.path().toStdString();
    std::vector<char*> environment;
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    environment.push_back(const_cast<char*>(rootVariable.c_str()));
    environment.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char filter[] = "--gtest_filter=ReadingLibraryCrashChild.*";
    char* argv[] = {self, filter, nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self, &actions, nullptr, argv, environment.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    // Wait for the child's count of finished rounds, then kill it in the middle of the next.
    FILE* progress = fdopen(pipeFds[0], "r");
    char line[256];
    int done = -1;
    while (done < killAfter && std::fgets(line, sizeof line, progress))
      std::sscanf(line, "%d", &done);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    std::fclose(progress);
    ASSERT_GE(done, killAfter) << "the child stopped early";
    ReadingLibraryStore store(root.path());
    std::vector<ReadingBook> books;
    ASSERT_NO_THROW(books = store.loadBooks().result()) << "killed after " << killAfter;
    EXPECT_GE(books.size(), size_t(std::min(20, killAfter)));
  }
}

}  // namespace
}  // namespace korvale::app::reading
