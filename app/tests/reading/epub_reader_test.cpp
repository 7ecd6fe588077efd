#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstring>

#include "ebook_parser.hpp"
#include "epub_archive.hpp"
#include "test_epub_builder.hpp"

namespace korvale::app::reading {
namespace {

using testing::buildEpub;
using testing::buildZip;
using testing::ZipEntry;

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string formatError(QByteArrayView bytes, const QString& name) {
  try {
    parseEbookBytes(bytes, name);
  } catch (const EbookFormatError& error) {
    return error.what();
  }
  return "parsed";
}

struct ExpectedChapter {
  size_t index;
  const char* title;
  int64_t level;
};

struct RealBook {
  const char* path;
  const char* title;
  size_t chapters;
  std::vector<ExpectedChapter> samples;
};

// Debian's EPUBs read in place: the EPUB 2 manual takes titles and levels from its NCX (whose
// navPoints close their <content/> themselves), the EPUB 3 guide's navigation links miss their
// files (they lack the ubuntu-packaging-guide/ folder), so its chapters keep their own headings.
TEST(EpubRealFiles, DebianBooksGiveTheirSpineChaptersTitlesAndLevels) {
  const RealBook books[] = {
      {"/usr/share/doc/live-manual/epub/live-manual.en.epub",
       "Live Systems Manual",
       47,
       {{0, "Table of Contents", 0},
        {2, "About", 1},
        {4, "1. About this manual", 2},
        {5, "About the Live Systems Project", 1}}},
      {"/usr/share/doc/ubuntu-packaging-guide-epub/ubuntu-packaging-guide.epub",
       "Ubuntu Packaging Guide",
       125,
       {{0, "Ubuntu Packaging Guide", 0},
        {1, "1. Introduction to Ubuntu Development", 0},
        {2, "2. Getting Set Up", 0}}},
  };
  for (const auto& expected : books) {
    const QByteArray bytes = readFile(expected.path);
    ASSERT_FALSE(bytes.isEmpty()) << expected.path << " (installed by scripts/bootstrap)";
    const auto book = parseEbookBytes(bytes, QFileInfo(expected.path).fileName());
    EXPECT_EQ(book.title, expected.title);
    EXPECT_EQ(book.format, ReadingBookFormat::epub);
    ASSERT_EQ(book.chapters.size(), expected.chapters) << expected.path;
    for (const auto& sample : expected.samples) {
      EXPECT_EQ(book.chapters[sample.index].title, sample.title)
          << expected.path << " #" << sample.index;
      EXPECT_EQ(book.chapters[sample.index].level, sample.level)
          << expected.path << " #" << sample.index;
    }
    for (const auto& chapter : book.chapters) {
      EXPECT_TRUE(
          chapter.html.starts_with("<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">"));
      EXPECT_TRUE(chapter.html.ends_with("</body>\n</html>\n"));
    }
    for (const auto& [path, data] : book.resources) {
      EXPECT_FALSE(path.starts_with("/") || path.starts_with("../") ||
                   path.find("/../") != std::string::npos)
          << path;
    }
  }
}

// The committed fixtures (fixtures/make-fixtures.sh): the KJV Psalms as EPUB 3 and EPUB 2 made by
// pandoc, and a PalmDOC MOBI with trailing entries written byte by byte.
TEST(BookFixtures, PsalmsReadAsTheirFormatsSay) {
  struct Fixture {
    const char* file;
    ReadingBookFormat format;
    std::vector<std::string> titles;
  };
  const Fixture fixtures[] = {
      {"kjv-psalms-epub3.epub",
       ReadingBookFormat::epub,
       {"The Psalms (King James Version)", "Psalm 1", "Psalm 2", "Psalm 3"}},
      {"kjv-psalms-epub2.epub",
       ReadingBookFormat::epub,
       {"The Psalms (King James Version)", "Psalm 1", "Psalm 2", "Psalm 3"}},
      {"psalms-palmdoc.mobi", ReadingBookFormat::mobi, {"Psalm 1", "Psalm 2"}},
  };
  for (const auto& fixture : fixtures) {
    const QString path = QStringLiteral(KORVALE_READING_FIXTURES "/") + fixture.file;
    const auto book = parseEbookBytes(readFile(path), fixture.file, true);
    EXPECT_EQ(book.format, fixture.format) << fixture.file;
    std::vector<std::string> titles;
    for (const auto& chapter : book.chapters) titles.push_back(chapter.title);
    EXPECT_EQ(titles, fixture.titles) << fixture.file;
  }
}

TEST(EpubReader, FormatChoiceAndStructuralErrors) {
  const QByteArray book = buildEpub("T", {{"c.xhtml", "C", "<p>x</p>"}});
  EXPECT_EQ(parseEbookBytes(book, "BOOK.EPUB").title, "T");
  EXPECT_EQ(formatError(book, "a.txt"), "仅支持 EPUB 和 MOBI 书籍");
  EXPECT_EQ(formatError(book, "a.pdf"), "PDF 使用原版页面阅读器");
  EXPECT_EQ(formatError(buildZip({{"x.txt", "x"}}), "a.epub"), "EPUB 中没有找到 OPF 目录文件");
  EXPECT_EQ(formatError(buildZip({{"a.opf", "  \n"}}), "a.epub"), "EPUB OPF 内容为空");
  EXPECT_EQ(formatError(buildZip({{"a.opf", "<package><spine/></package>"}}), "a.epub"),
            "EPUB 中没有可阅读的 HTML/XHTML 内容");
  EXPECT_NE(formatError("not a zip at all", "a.epub"), "parsed");
}

TEST(EpubReader, SpineManifestAndArchiveFallbacks) {
  const std::string container =
      "<container><rootfiles><rootfile full-path=\"OEBPS/content.opf\"/></rootfiles></container>";
  // No container: the first .opf entry gives the folder; a spine id in another case finds its item;
  // a duplicate spine entry and a blank chapter give no chapter, and made-up titles count only
  // chapters made.
  auto book = parseEbookBytes(
      buildZip(
          {{"OEBPS/content.opf",
            "<package><manifest><item id=\"chap1\" href=\"a.xhtml\" "
            "media-type=\"application/xhtml+xml\"/>"
            "<item id=\"blank\" href=\"b.xhtml\" media-type=\"application/xhtml+xml\"/>"
            "<item id=\"c\" href=\"c.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
            "<spine><itemref idref=\"Chap1\"/><itemref idref=\"chap1\"/><itemref idref=\"blank\"/>"
            "<itemref idref=\"c\"/></spine></package>"},
           {"OEBPS/a.xhtml", "<html><body><p>no heading</p></body></html>"},
           {"OEBPS/b.xhtml", "   "},
           {"OEBPS/c.xhtml", "<html><body><p>none either</p></body></html>"}}),
      "my book.epub");
  EXPECT_EQ(book.title, "my book");
  ASSERT_EQ(book.chapters.size(), 2u);
  EXPECT_EQ(book.chapters[0].title, "第 1 章");
  EXPECT_EQ(book.chapters[1].title, "第 2 章");

  // A spine of images falls back to the manifest's HTML items, then to the archive's files in
  // order.
  book = parseEbookBytes(
      buildZip(
          {{"META-INF/container.xml", container},
           {"OEBPS/content.opf",
            "<package><manifest><item id=\"i\" href=\"i.png\" media-type=\"image/png\"/></manifest>"
            "<spine><itemref idref=\"i\"/></spine></package>"},
           {"OEBPS/i.png", "png"},
           {"OEBPS/Z.html", "<h1>Zed</h1>"},
           {"OEBPS/b.htm", "<h2>Bee</h2>"}}),
      "x.epub");
  std::vector<std::string> titles;
  for (const auto& chapter : book.chapters) titles.push_back(chapter.title);
  // Code-unit order puts the container file and upper-case names first.
  EXPECT_EQ(titles, (std::vector<std::string>{"第 1 章", "Zed", "Bee"}));
}

TEST(EpubReader, LinksPointOneFolderDownAtTheResources) {
  const auto book = parseEbookBytes(
      buildZip(
          {{"META-INF/container.xml",
            "<container><rootfiles><rootfile "
            "full-path=\"OEBPS/content.opf\"/></rootfiles></container>"},
           {"OEBPS/content.opf",
            "<package><manifest><item id=\"c\" href=\"Text/ch1.xhtml\" "
            "media-type=\"application/xhtml+xml\"/>"
            "</manifest><spine><itemref idref=\"c\"/></spine></package>"},
           {"OEBPS/Text/ch1.xhtml",
            "<html><head><style>@font-face{src:url('../Fonts/f.otf')}</style></head><body>"
            "<img src=\"../Images/a%20b.jpg\"/><a href='#note1'>n</a><a href=\"mailto:x@y\">m</a>"
            "<img SRC = \"data:image/png;base64,AA\"/><a href=\"../../../up.html\">u</a>"
            "<a href=\"ch2.xhtml?x=1#f\">next</a></body></html>"}}),
      "x.epub");
  ASSERT_EQ(book.chapters.size(), 1u);
  const std::string& html = book.chapters[0].html;
  for (const char* expected :
       {"src=\"../OEBPS/Images/a b.jpg\"", "href='#note1'", "href=\"mailto:x@y\"",
        "SRC=\"data:image/png;base64,AA\"", "href=\"../../../up.html\"",
        "href=\"../OEBPS/Text/ch2.xhtml?x=1#f\"", "url('../OEBPS/Fonts/f.otf')"})
    EXPECT_NE(html.find(expected), std::string::npos) << expected << "\n" << html;
}

TEST(EpubReader, NavigationDocumentBeforeNcxAndTocChoice) {
  const std::string opf =
      "<package><manifest>"
      "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" "
      "media-type=\"application/xhtml+xml\"/>"
      "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
      "<item id=\"a\" href=\"Text/a.xhtml\" media-type=\"application/xhtml+xml\"/>"
      "<item id=\"b\" href=\"Text/b.xhtml\" media-type=\"application/xhtml+xml\"/>"
      "</manifest><spine toc=\"ncx\"><itemref idref=\"a\"/><itemref "
      "idref=\"b\"/></spine></package>";
  const auto book = parseEbookBytes(
      buildZip(
          {{"OEBPS/content.opf", opf},
           {"OEBPS/nav.xhtml",
            "<html><body><nav epub:type=\"landmarks\"><a href=\"Text/b.xhtml\">Landmark</a></nav>"
            "<nav role=\"navigation doc-toc\"><ol><li><a href=\"Text/a.xhtml#x\">From nav</a>"
            "<ol><li><a href=\"Text/a.xhtml#y\">Second link to "
            "a</a></li></ol></li></ol></nav></body></html>"},
           {"OEBPS/toc.ncx",
            "<ncx><navMap><navPoint><navLabel><text>NCX a</text></navLabel><content "
            "src=\"Text/a.xhtml\"/>"
            "<navPoint><navLabel><text>NCX b</text></navLabel><content "
            "src=\"Text/b.xhtml\"/></navPoint>"
            "</navPoint></navMap></ncx>"},
           {"OEBPS/Text/a.xhtml", "<h1>Own a</h1>"},
           {"OEBPS/Text/b.xhtml", "<h1>Own b</h1>"}}),
      "x.epub");
  ASSERT_EQ(book.chapters.size(), 2u);
  EXPECT_EQ(book.chapters[0].title, "From nav");
  EXPECT_EQ(book.chapters[0].level, 0);
  EXPECT_EQ(book.chapters[1].title, "NCX b");
  EXPECT_EQ(book.chapters[1].level, 1);
}

TEST(EpubReader, CoverChoice) {
  const auto cover = [](const std::string& manifest, const std::string& meta) {
    const auto book = parseEbookBytes(
        buildZip({{"content.opf",
                   "<package><metadata>" + meta + "</metadata><manifest>" + manifest +
                       "<item id=\"c\" href=\"c.xhtml\" media-type=\"application/xhtml+xml\"/>"
                       "</manifest><spine><itemref idref=\"c\"/></spine></package>"},
                  {"c.xhtml", "<p>c</p>"},
                  {"images/Cover.JPG", "by-name"},
                  {"img/front.png", "by-meta"}}),
        "x.epub");
    return book.coverBytes ? book.coverBytes->toStdString() : std::string("none");
  };
  const std::string byName = "<item id=\"n\" href=\"images/Cover.JPG\" media-type=\"image/jpeg\"/>";
  const std::string byMeta =
      "<item id=\"cover-img\" href=\"img/front.png\" media-type=\"image/png\"/>";
  EXPECT_EQ(cover(byName + byMeta, "<meta name=\"cover\" content=\"cover-img\"/>"), "by-meta");
  EXPECT_EQ(cover(byName + byMeta, ""), "by-name");
  EXPECT_EQ(cover(byMeta, ""), "none");
}

// ---- Hostile archives -------------------------------------------------------------------------

QByteArray randomBytes(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(42);
  generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
  return bytes;
}

// Rewrites the uncompressed size of `name` in the central directory, where the reader looks first.
void declareSize(QByteArray& zip, const std::string& name, uint32_t size) {
  for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
    const auto* header = reinterpret_cast<const uint8_t*>(zip.constData() + at);
    const uint16_t nameLength = uint16_t(header[28] | header[29] << 8);
    if (std::string(zip.constData() + at + 46, nameLength) != name) continue;
    for (int i = 0; i < 4; ++i) zip[at + 24 + i] = char(size >> (8 * i));
    return;
  }
  FAIL() << "no central entry " << name;
}

TEST(EpubReader, HostileArchivesAreRefusedBeforeTheyInflate) {
  const std::string kRefused = kEpubTooLargeOrDamaged;
  const std::vector<testing::EpubChapter> chapter{{"c.xhtml", "C", "<p>c</p>"}};
  const std::string noise = randomBytes(2 << 20).toStdString();

  // Declared total over 1 GiB: five entries of 2 MiB, each declared 250 MiB (125:1).
  std::vector<ZipEntry> five;
  for (int i = 0; i < 5; ++i) five.push_back({"OEBPS/part" + std::to_string(i), noise, true});
  QByteArray total = buildEpub("T", chapter, five);
  for (int i = 0; i < 5; ++i) declareSize(total, "OEBPS/part" + std::to_string(i), 250u << 20);

  // One entry over 256 MiB at 150:1.
  QByteArray large = buildEpub("T", chapter, {{"OEBPS/big", noise, true}});
  declareSize(large, "OEBPS/big", 300u << 20);

  // 10 MiB of zeros deflate far beyond 200:1.
  const QByteArray dense = buildEpub("T", chapter, {{"OEBPS/zeros", std::string(10 << 20, '\0')}});

  // An entry that inflates past its declared size.
  QByteArray lying =
      buildEpub("T", chapter, {{"OEBPS/noise", randomBytes(10 << 20).toStdString()}});
  declareSize(lying, "OEBPS/noise", 1u << 20);

  // A stored entry whose bytes no longer match their CRC.
  QByteArray corrupt =
      buildEpub("T", chapter, {{"OEBPS/noise", randomBytes(10 << 20).toStdString(), true}});
  const qsizetype inside = corrupt.indexOf("OEBPS/noise") + 64;
  corrupt[inside] = char(corrupt[inside] ^ 0x5a);

  const std::pair<const char*, QByteArray*> cases[] = {{"declared total", &total},
                                                       {"large entry", &large},
                                                       {"ratio", const_cast<QByteArray*>(&dense)},
                                                       {"inflates past size", &lying},
                                                       {"crc", &corrupt}};
  for (const auto& [name, bytes] : cases)
    EXPECT_EQ(formatError(*bytes, "x.epub"), kRefused) << name;
}

}  // namespace
}  // namespace korvale::app::reading
