#include <gtest/gtest.h>

#include "ebook_parser.hpp"
#include "mobi_format.hpp"
#include "test_mobi_builder.hpp"

namespace korvale::app::reading {
namespace {

using testing::buildMobi;
using testing::MobiLayout;

std::string formatError(const QByteArray& bytes, const QString& name = "b.mobi") {
  try {
    parseEbookBytes(bytes, name, true);
  } catch (const EbookFormatError& error) {
    return error.what();
  }
  return "parsed";
}

TEST(MobiRecords, PalmDocDecompression) {
  struct Case {
    QByteArray input;
    QByteArray output;
  };
  const Case cases[] = {
      {QByteArray("\x03"
                  "abc",
                  4),
       "abc"},
      {QByteArray("\xC1"), " A"},
      {QByteArray("abcd\x80\x1A"), "abcdbcdbc"},  // the copy reads bytes it has just written
      {QByteArray("\x80"), ""},                   // a pair cut short stops decoding
      {QByteArray("a\x80\x20"), "a"},             // a distance beyond the output copies nothing
      {QByteArray("\x08"
                  "ab",
                  3),
       "ab"},  // a literal run cut short by the end
  };
  for (const auto& c : cases)
    EXPECT_EQ(mobi::decompressPalmDoc(c.input), c.output) << c.input.toHex().toStdString();
}

TEST(MobiRecords, TrailingEntries) {
  QByteArray record(200, 'x');
  record[198] = char(0x81);
  record[199] = char(0x02);
  EXPECT_EQ(mobi::recordTextEnd(record, 0b10), 200 - 130);
  QByteArray multibyte("abcdefg\x02");
  EXPECT_EQ(mobi::recordTextEnd(multibyte, 0b1), 8 - 3);
  // A size without its terminating high bit within four bytes, or larger than the record.
  EXPECT_EQ(mobi::recordTextEnd(QByteArray(16, '\x01'), 0b10), std::nullopt);
  EXPECT_EQ(mobi::recordTextEnd(QByteArray("ab\xFF"), 0b10), std::nullopt);
  EXPECT_EQ(mobi::recordTextEnd(QByteArray("\x83", 1), 0b11), std::nullopt);
  EXPECT_THROW(mobi::recordTextEnd(QByteArray("\x81", 1), 0b11), EbookFormatError);
}

TEST(MobiReader, PalmDocBookWithTrailingEntriesAndArtwork) {
  // Two PalmDOC records, each followed by a 2-byte trailing entry and a multibyte-overlap byte.
  const auto stored = [](const QByteArray& text) {
    QByteArray record;
    for (char c : text) record.append(c);  // literal bytes 0x09-0x7F are PalmDOC as they are
    record.append('\x00');                 // multibyte overlap: this 1 byte is dropped
    record.append("\x01\x82");             // then a trailing entry of 2 bytes (size byte 0x82 = 2)
    return record;
  };
  QByteArray png(64, '\0');
  png[0] = char(0x89);
  QByteArray webp(64, 'R');
  MobiLayout layout;
  layout.compression = 2;
  layout.extraFlags = 0b11;
  layout.textRecords = {
      stored("<html><head><style>p{}</style></head><body><h1>First</h1><p>one "),
      stored(
          "<img recindex=\"00002\"/></p><mbp:pagebreak/><h2>Second</h2><p>two</p></body></html>")};
  layout.images = {png, webp};
  layout.coverIndex = 1;
  layout.title = "Palm Title";
  const auto book = parseEbookBytes(buildMobi(layout), "x.azw", true);
  EXPECT_EQ(book.title, "Palm Title");
  EXPECT_EQ(book.format, ReadingBookFormat::mobi);
  ASSERT_EQ(book.chapters.size(), 2u);
  EXPECT_EQ(book.chapters[0].title, "First");
  EXPECT_EQ(book.chapters[1].title, "Second");
  EXPECT_NE(book.chapters[0].html.find("src=\"../recindex/2.webp\""), std::string::npos)
      << book.chapters[0].html;
  EXPECT_NE(book.chapters[0].html.find("<style>p{}</style>"), std::string::npos);
  ASSERT_EQ(book.resources.size(), 2u);
  EXPECT_EQ(book.resources[0].first, "recindex/1.png");
  ASSERT_TRUE(book.coverBytes);
  EXPECT_EQ(*book.coverBytes, webp);
  // Without artwork nothing is rewritten and there is no cover.
  const auto plain = parseEbookBytes(buildMobi(layout), "x.mobi", false);
  EXPECT_FALSE(plain.coverBytes);
  EXPECT_EQ(plain.chapters[0].html.find("src="), std::string::npos);
}

TEST(MobiReader, PlainTextChapters) {
  MobiLayout headed;
  headed.textRecords = {
      "Preface lost.\nChapter 1. The start\n\nA line.\nChapter 2: Middle\ntext\nCHAPTER III - "
      "End\nfin"};
  const auto book = parseEbookBytes(buildMobi(headed), "b.mobi");
  ASSERT_EQ(book.chapters.size(), 3u) << book.chapters[0].html;
  EXPECT_EQ(book.chapters[0].title, "第 1 章");
  EXPECT_EQ(book.chapters[0].html.find("Preface"), std::string::npos);
  EXPECT_NE(book.chapters[0].html.find("<p>Chapter 1. The start</p>\n<p>A line.</p>"),
            std::string::npos);

  MobiLayout long_;
  long_.textRecords = {QByteArray(20000, 'a')};
  const auto chunks = parseEbookBytes(buildMobi(long_), "b.mobi");
  ASSERT_EQ(chunks.chapters.size(), 3u);
  EXPECT_EQ(chunks.chapters[2].title, "第 3 章");

  // Not a PDB at all: printable runs of 28 bytes and more become the text.
  const QByteArray loose =
      "\x01\x02" + QByteArray("This plain text is long enough to be kept as a book.") + "\x01";
  EXPECT_EQ(parseEbookBytes(loose, "b.mobi").chapters.at(0).title, "正文");
  EXPECT_EQ(formatError("\x01\x02short"), "MOBI 中没有提取到可阅读正文");
}

TEST(MobiReader, RefusedBooks) {
  MobiLayout encrypted;
  encrypted.encryption = 2;
  encrypted.textRecords = {"<p>secret text that is long enough</p>"};
  EXPECT_EQ(formatError(buildMobi(encrypted)), "此电子书受加密保护，请导入未加密的版本");

  // 10 MiB of text records whose trailing-entry sizes do not fit: refused, never decoded.
  MobiLayout broken;
  broken.extraFlags = 0b10;
  for (int i = 0; i < 2560; ++i) broken.textRecords.push_back(QByteArray(4096, '\x01'));
  EXPECT_EQ(formatError(buildMobi(broken)), mobi::kMobiRecordLengthInvalid);

  // A record table pointing past the end of the file never reaches libmobi, which would size a
  // buffer of gigabytes from it: the file is read as loose text instead.
  QByteArray pastTheEnd = buildMobi(encrypted);
  testing::putU32(pastTheEnd, 78 + 8, 0xFFFFFF00);
  const auto loose = parseEbookBytes(pastTheEnd, "b.mobi");
  EXPECT_NE(loose.chapters.at(0).html.find("secret text"), std::string::npos);

  MobiLayout empty;
  empty.textRecords = {"<html><body><p>   </p></body></html>"};
  EXPECT_EQ(formatError(buildMobi(empty)), "电子书中没有可阅读正文");
}

}  // namespace
}  // namespace korvale::app::reading
