#include "mobi_book_writer.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ebook_parser.hpp"

namespace korvale::app::reading {
namespace {

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

uint32_t u32(const QByteArray& bytes, qsizetype at) {
  return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
         uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}

TEST(MobiBookWriter, TextRecordsEndOnCharacterBoundaries) {
  QTemporaryDir dir;
  {
    MobiBookWriter writer(dir.path(), "t");
    const int64_t head = writer.textRecordSizes().back();
    writer.write(std::string(4095 - head, 'a'));
    writer.write("中");
    EXPECT_EQ(writer.textRecordSizes(), (std::vector<int64_t>{4095, 3}));
  }
  {
    MobiBookWriter writer(dir.path(), "t");
    const int64_t head = writer.textRecordSizes().back();
    writer.write(std::string(4097 - head, 'a'));
    EXPECT_EQ(writer.textRecordSizes(), (std::vector<int64_t>{4096, 1}));
  }
}

TEST(MobiBookWriter, BooksReadBackChapterByChapter) {
  QTemporaryDir dir;
  QByteArray png(64, 'p');
  png[0] = char(0x89);
  QByteArray jpg(64, 'j');
  jpg[0] = char(0xFF);
  const QString output = dir.filePath("book.mobi");
  {
    MobiBookWriter writer(dir.path(), "诗篇 Psalms");
    EXPECT_EQ(writer.addImage("figure-a", png), 1);
    EXPECT_EQ(writer.addImage("page-2", png), 2);
    EXPECT_EQ(writer.addImage("cover", jpg, true), 3);
    EXPECT_EQ(writer.addImage("figure-a", png), 1);
    writer.startChapter("第一篇", 0, {{1, "Verse"}});
    writer.write(
        "<p>Blessed is the man.</p><div class=\"kv-pdf-figure\"><img recindex=\"1\"/></div>");
    writer.flushPage();
    writer.startChapter("Second <psalm>", 1);
    writer.write("<p>Why do the heathen rage?</p>");
    writer.finish(output);
    writer.close();
  }
  const QByteArray file = readFile(output);
  ASSERT_GT(file.size(), 0);
  EXPECT_EQ(file.mid(60, 8), "BOOKMOBI");
  EXPECT_EQ(file.left(11), QByteArray("__ Psalms\0\0",
                                      11));  // PDB name: one underscore per character outside ASCII
  const qsizetype record0 = u32(file, 78);
  EXPECT_EQ(file.mid(record0 + 248, 4), "EXTH");
  EXPECT_EQ(u32(file, record0 + 268), 2u);  // the third image
  EXPECT_TRUE(file.endsWith("\xE9\x8E\x0D\x0A"));

  const auto book = parseEbookBytes(file, "book.mobi", true);
  EXPECT_EQ(book.title, "诗篇 Psalms");
  ASSERT_EQ(book.chapters.size(), 2u);
  EXPECT_EQ(book.chapters[0].title, "第一篇");
  EXPECT_EQ(book.chapters[0].level, 0);
  EXPECT_EQ(book.chapters[1].title, "Second <psalm>");
  EXPECT_EQ(book.chapters[1].level, 1);
  EXPECT_NE(book.chapters[0].html.find("src=\"../recindex/1.png\""), std::string::npos);
  EXPECT_EQ(book.chapters[0].html.find("data-pdf-chapter"), std::string::npos);
  ASSERT_TRUE(book.coverBytes);
  EXPECT_EQ(*book.coverBytes, jpg);
  EXPECT_EQ(book.resources.size(), 3u);

  // The guide points at the contents page, 10 digits into the text.
  const qsizetype text = u32(file, 78 + 8);
  const qsizetype guide = file.indexOf("filepos=\"", text) + 9;
  const qlonglong contents = file.mid(guide, 10).toLongLong();
  EXPECT_EQ(file.mid(text + contents, 30), "<div id=\"korvale-pdf-contents\"");
}

TEST(MobiBookWriter, LimitsAreCheckedBeforeAnyOutput) {
  EXPECT_EQ(MobiBookWriter::layoutError(65535, 1000), std::nullopt);
  EXPECT_EQ(MobiBookWriter::layoutError(65536, 1000),
            "转换结果超过 MOBI 格式可容纳的记录数，请按 PDF 导入。");
  EXPECT_EQ(MobiBookWriter::layoutError(10, 4294967296ull),
            "转换结果超过 MOBI 格式可容纳的文件大小，请按 PDF 导入。");
  QTemporaryDir dir;
  MobiBookWriter writer(dir.path(), "many");
  writer.startChapter("c", 0);
  for (int i = 0; i < 65534; ++i) writer.addImage(std::to_string(i), QByteArray(1, 'x'));
  try {
    writer.finish(dir.filePath("out.mobi"));
    FAIL();
  } catch (const EbookFormatError& error) {
    EXPECT_STREQ(error.what(), "转换结果超过 MOBI 格式可容纳的记录数，请按 PDF 导入。");
  }
  EXPECT_FALSE(QFile::exists(dir.filePath("out.mobi")));
}

}  // namespace
}  // namespace korvale::app::reading
